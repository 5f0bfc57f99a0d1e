/*
 * Checks which service and entry names a CredentialStore accepts, which message each operation
 * answers on failure, and how secrets behave once stored. The name and failure tests use an
 * in-memory backend whose call count shows whether a refusal came before the platform was reached.
 * The operations() table lets those tests run set, get, get_optional and delete_entry through one
 * loop. The fixture tests at the end talk to a real Secret Service through two stores that share
 * one backend, and delete the entries they made in TearDown.
 */
#include "settings/credential_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

#include "config/app_configuration.h"
#include "platform/secret_service_backend.h"
#include "support/memory_secret_backend.h"

namespace tellora {
namespace {

using test_support::MemorySecretBackend;

const std::string kMainService(config::kIdentifier);
const std::string kBloggerService = kMainService + ".blogger";
const std::string kApiKeyEntry = "cred-0123456789abcdef0123456789abcdef";

// Throws on a refused name because an ASSERT cannot be used in a function that returns a value,
// and because the fixture calls it from member initialisers.
std::shared_ptr<CredentialStore> make_store(const std::string& service,
                                            std::shared_ptr<platform::SecretBackend> backend) {
  auto made = CredentialStore::create(service, std::move(backend));
  if (!made.ok()) throw std::logic_error("refused service name: " + service);
  return std::move(made).value();
}

// One operation of the store, reduced to its failure message (empty on success), with the
// message it must answer when the platform fails.
struct Operation {
  const char* name;
  std::function<std::string(const CredentialOperations&, std::string_view entry)> run;
  std::string_view platform_failure;
};

// Success becomes an empty string, so one string comparison covers both outcomes.
template <class T>
std::string message_of(const Result<T>& result) {
  return result ? std::string() : result.error();
}

// The two reads answer kKeyUnreadableMessage on a platform failure, the two writes
// kKeychainUnavailableMessage. A new store operation needs a row here to be covered by the refusal
// and failure loops.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> all = {
      {"set", [](auto& store, auto entry) { return message_of(store.set(entry, "secret")); },
       kKeychainUnavailableMessage},
      {"get", [](auto& store, auto entry) { return message_of(store.get(entry)); },
       kKeyUnreadableMessage},
      {"get_optional",
       [](auto& store, auto entry) { return message_of(store.get_optional(entry)); },
       kKeyUnreadableMessage},
      {"delete_entry",
       [](auto& store, auto entry) { return message_of(store.delete_entry(entry)); },
       kKeychainUnavailableMessage},
  };
  return all;
}

TEST(CredentialServiceIdTest, AcceptsOnlyPrefixedNamesOfTheAllowedCharacters) {
  const std::string prefix(config::kIdentifierPrefix);
  // The lengths in the table rest on this value: 27 + 173 = 200 is the longest accepted name and
  // 27 + 174 = 201 the first that is too long. If the prefix changes its length, those counts must
  // change with it.
  ASSERT_EQ(prefix.size(), 27u);
  struct Case {
    const char* label;
    std::string name;
    bool accepted;
  };
  // The prefix alone is already a valid name. The NUL row builds its character with std::string(1,
  // '\0'), since a plain literal would end at the NUL and test the bare prefix instead.
  const Case cases[] = {
      {"application identifier", kMainService, true},
      {"blogger service", kBloggerService, true},
      {"prefix alone (27)", prefix, true},
      {"200 characters", prefix + std::string(173, 'a'), true},
      {"all allowed characters", prefix + "AZaz09._-", true},
      {"26 characters", prefix.substr(0, 26), false},
      {"201 characters", prefix + std::string(174, 'a'), false},
      {"empty", "", false},
      {"another prefix", "com.example.tellora.other.preview", false},
      {"prefix in another case", "COM.example.tellora.vantor.preview", false},
      {"space", prefix + "pre view", false},
      {"slash", prefix + "a/b", false},
      {"colon", prefix + "a:b", false},
      {"non-ASCII letter", prefix + "önizleme", false},
      {"NUL", prefix + std::string(1, '\0'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string expected(c.accepted ? "" : kInvalidKeychainServiceIdMessage);
    EXPECT_EQ(message_of(check_keychain_service_id(c.name)), expected);

    // create must judge the name exactly as the free function does, and neither outcome may cause
    // a backend call.
    auto backend = std::make_shared<MemorySecretBackend>();
    EXPECT_EQ(message_of(CredentialStore::create(c.name, backend)), expected);
    EXPECT_EQ(backend->call_count(), 0u);
  }
}

TEST(CredentialEntryNameTest, RefusesOtherFormsBeforeThePlatformIsTouched) {
  const std::string hex32 = "0123456789abcdef0123456789abcdef";
  // Each form is a near miss of "cred-" or "tellora-session-" followed by 32 lower-case hex
  // digits: one digit too few or too many, an upper-case digit, a "g", a dash in place of a digit,
  // a missing separator, or white space at either end.
  const std::string refused[] = {
      "cred-0123456789ABCDEF0123456789ABCDEF",
      "cred-0123456789abcdef0123456789abcdeF",
      "cred-" + hex32.substr(0, 31),
      "cred-" + hex32 + "0",
      "tellora-session-" + hex32.substr(0, 31),
      "tellora-session-" + hex32 + "a",
      "tellora-session-0123456789ABCDEF0123456789ABCDEF",
      "key-" + hex32,
      "Cred-" + hex32,
      "cred" + hex32,
      "tellora-session" + hex32,
      "corvellan-session-" + hex32,
      "cred-0123456789abcdef0123456789abcdeg",
      "cred-0123456789abcdef-123456789abcdef",
      " cred-" + hex32,
      "cred-" + hex32 + "\n",
      "cred-",
      "",
  };
  auto backend = std::make_shared<MemorySecretBackend>();
  auto store = make_store(kMainService, backend);
  for (const auto& entry : refused) {
    for (const auto& op : operations()) {
      SCOPED_TRACE(std::string(op.name) + " of \"" + entry + "\"");
      // A malformed name gets the same message from all four operations. The reads therefore
      // answer differently here than on a platform failure, where they say kKeyUnreadableMessage.
      EXPECT_EQ(op.run(*store, entry), kKeychainUnavailableMessage);
    }
  }
  EXPECT_EQ(backend->call_count(), 0u);
}

TEST(CredentialEntryNameTest, AcceptsBothForms) {
  auto backend = std::make_shared<MemorySecretBackend>();
  auto store = make_store(kMainService, backend);
  for (const std::string& entry :
       {kApiKeyEntry, std::string("cred-00000000000000000000000000000000"),
        std::string("tellora-session-ffffffffffffffffffffffffffffffff")}) {
    SCOPED_TRACE(entry);
    ASSERT_TRUE(store->set(entry, "secret").ok());
    EXPECT_EQ(backend->stored(kMainService, entry), "secret");
  }
}

TEST(CredentialPlatformFailureTest, EachOperationAnswersItsOwnMessage) {
  for (const auto& op : operations()) {
    SCOPED_TRACE(op.name);
    auto backend = std::make_shared<MemorySecretBackend>();
    auto store = make_store(kMainService, backend);
    // The entry is stored before the failure is armed; otherwise this set would use up the failure
    // meant for the operation under test.
    ASSERT_TRUE(store->set(kApiKeyEntry, "stored before").ok());
    backend->fail_next_call();
    EXPECT_EQ(op.run(*store, kApiKeyEntry), op.platform_failure);
    // A failed set must not have overwritten the value, nor a failed delete removed it.
    EXPECT_EQ(backend->stored(kMainService, kApiKeyEntry), "stored before");
  }
}

// Against the session's real Secret Service (tools/with-test-session). Every entry is named
// afresh and removed again at the end.
class CredentialSecretServiceTest : public ::testing::Test {
 protected:
  // Appends 32 random hex digits to the prefix, which gives a valid entry name. The name is
  // recorded before it is returned, so TearDown removes the entry even when an assertion ends the
  // test early.
  std::string fresh_entry(std::string_view prefix) {
    static std::mt19937_64 engine{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string entry(prefix);
    for (int i = 0; i < 32; ++i) entry += kHex[engine() % 16];
    entries_.push_back(entry);
    return entry;
  }

  // Deletes under both services without asking where the entry was written. This works because
  // deleting a missing entry succeeds.
  void TearDown() override {
    for (const auto& entry : entries_) {
      EXPECT_TRUE(main_->delete_entry(entry).ok());
      EXPECT_TRUE(blogger_->delete_entry(entry).ok());
    }
  }

  // Must stay declared above the two stores, since their initialisers read it and members are
  // initialised in declaration order.
  std::shared_ptr<platform::SecretBackend> backend_ =
      std::make_shared<platform::SecretServiceBackend>();
  std::shared_ptr<CredentialStore> main_ = make_store(kMainService, backend_);
  std::shared_ptr<CredentialStore> blogger_ = make_store(kBloggerService, backend_);

 private:
  std::vector<std::string> entries_;
};

TEST_F(CredentialSecretServiceTest, SetGetOverwriteAndDelete) {
  for (const std::string_view prefix : {"cred-", "tellora-session-"}) {
    SCOPED_TRACE(prefix);
    const std::string entry = fresh_entry(prefix);
    ASSERT_TRUE(main_->set(entry, "first").ok());
    EXPECT_EQ(main_->get(entry).value(), "first");

    ASSERT_TRUE(main_->set(entry, "second").ok());
    EXPECT_EQ(main_->get(entry).value(), "second");
    EXPECT_EQ(main_->get_optional(entry).value(), "second");

    // After a delete, get_optional succeeds with an empty optional, so absence is not an error
    // there.
    ASSERT_TRUE(main_->delete_entry(entry).ok());
    auto after = main_->get_optional(entry);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after.value(), std::nullopt);
  }
}

TEST_F(CredentialSecretServiceTest, MissingEntry) {
  const std::string entry = fresh_entry("cred-");

  // For get a missing entry is an error, with the same message as a failed read; callers that must
  // tell the two apart need get_optional.
  auto got = main_->get(entry);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), kKeyUnreadableMessage);

  auto optional = main_->get_optional(entry);
  ASSERT_TRUE(optional.ok()) << optional.error();
  EXPECT_EQ(optional.value(), std::nullopt);

  EXPECT_TRUE(main_->delete_entry(entry).ok());
}

TEST_F(CredentialSecretServiceTest, SecretsComeBackExactly) {
  // The store neither trims nor re-encodes: outer spaces, a tab, multi-byte UTF-8 and 4096 bytes
  // must come back unchanged. Trimming a typed key happens earlier, when a draft is saved.
  const std::string secrets[] = {
      "tellora_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcdefgh",
      "Çok gizli şifre: ĞÜŞİÖÇ ığüşöç … ’ 🔑",
      " leading and trailing spaces \t",
      std::string(4096, 'k'),
  };
  for (const auto& secret : secrets) {
    const std::string entry = fresh_entry("cred-");
    ASSERT_TRUE(main_->set(entry, secret).ok());
    auto got = main_->get(entry);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value(), secret);
  }
}

// The service name is part of a credential's identity, so a write or delete under one service must
// not reach the same entry name under the other.
TEST_F(CredentialSecretServiceTest, SameEntryUnderTwoServicesIsTwoCredentials) {
  const std::string entry = fresh_entry("cred-");
  ASSERT_TRUE(main_->set(entry, "main secret").ok());
  EXPECT_EQ(blogger_->get_optional(entry).value(), std::nullopt);

  ASSERT_TRUE(blogger_->set(entry, "blogger secret").ok());
  EXPECT_EQ(main_->get(entry).value(), "main secret");
  EXPECT_EQ(blogger_->get(entry).value(), "blogger secret");

  ASSERT_TRUE(main_->delete_entry(entry).ok());
  EXPECT_EQ(main_->get_optional(entry).value(), std::nullopt);
  EXPECT_EQ(blogger_->get(entry).value(), "blogger secret");
}

}  // namespace
}  // namespace tellora
