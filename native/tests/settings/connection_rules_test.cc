/*
 * Checks the rules for connection drafts and the save, edit, remove and look-up calls built on
 * them. The single-field checks run from a JSON vector file and need no store. The other tests
 * share a fixture that opens a SettingsStore on a temporary folder with an in-memory secret
 * backend, pass drafts through save_connection_draft, and compare the answer with settings.json,
 * the loaded settings or the backend's call count.
 */
#include "settings/connection_rules.h"

#include <gtest/gtest.h>

#include "settings/account_file.h"
#include "support/memory_secret_backend.h"
#include "support/temp_folder.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

TEST(SettingsFieldVectors, BothSidesJudgeAlike) {
  for (const auto& c : test::read_vectors("settings-fields.json")) {
    std::string about = c["about"];
    std::string rule = c["rule"];
    std::string input = c["input"];
    if (rule == "connectionId") {
      EXPECT_EQ(is_connection_id(input), c["valid"].get<bool>()) << about;
      continue;
    }
    if (rule == "email") {
      EXPECT_EQ(is_valid_email(input), c["valid"].get<bool>()) << about;
      continue;
    }
    // Starting from a failure keeps a rule name that matches none of the three ifs from passing
    // unnoticed: "unknown rule" then meets the vector's expected value or message.
    Result<std::string> got = fail("unknown rule");
    if (rule == "settingsText") got = check_settings_text(input, c["allowEmpty"].get<bool>());
    if (rule == "apiUrl") got = check_api_url(input);
    if (rule == "apiKey") got = check_api_key(input);
    if (c.contains("normalized")) {
      ASSERT_TRUE(got) << about << ": " << got.error();
      EXPECT_EQ(got.value(), c["normalized"].get<std::string>()) << about;
    } else {
      EXPECT_EQ(test::message_of(got), c["message"].get<std::string>()) << about;
    }
  }
  // The check takes a JSON value, so a number is refused for its type even where empty text is
  // allowed.
  EXPECT_EQ(check_settings_text(5, true).error(), kFieldInvalidMessage);
}

class ConnectionDrafts : public ::testing::Test {
 protected:
  void SetUp() override {
    credentials = CredentialStore::create("com.example.tellora.vantor.preview", backend).value();
    store.emplace(
        SettingsStore::open(folder.path(), credentials, platform::system_clock()).value());
  }

  Result<SettingsView> save(nlohmann::json draft) { return save_connection_draft(*store, draft); }

  // An empty key leaves apiKey out of the draft altogether, which is how an edit keeps the stored
  // key.
  nlohmann::json draft(std::string name, std::string key = "k") {
    nlohmann::json d = {{"name", name}, {"provider", "openai"}, {"baseUrl", "https://a.example"}};
    if (!key.empty()) d["apiKey"] = key;
    return d;
  }

  // Members are destroyed in reverse order, so the store goes first and the folder it was opened
  // on goes last.
  test::TempFolder folder;
  std::shared_ptr<test_support::MemorySecretBackend> backend =
      std::make_shared<test_support::MemorySecretBackend>();
  std::shared_ptr<CredentialStore> credentials;
  std::optional<SettingsStore> store;
};

TEST_F(ConnectionDrafts, RefusalsInOrderAndNothingCreated) {
  struct Case {
    nlohmann::json draft;
    std::string_view message;
  };
  // The rows follow the order of the checks. The "gemini" row has no baseUrl or key, yet must hear
  // about its provider, so that is judged first. A key of three spaces counts as none, while an
  // unknown id without a key hears that the connection is missing.
  std::vector<Case> cases = {
      {nlohmann::json::array(), kDraftInvalidMessage},
      {{{"id", 5}}, kConnectionIdInvalidMessage},
      {{{"id", "tellora-account"}}, kManagedConnectionMessage},
      {{{"name", ""}}, kFieldTooLongMessage},
      {{{"name", "n"}, {"provider", "gemini"}}, kProviderInvalidMessage},
      {{{"name", "n"}, {"provider", "xai"}, {"baseUrl", 1}}, kApiUrlInvalidMessage},
      {{{"name", "n"}, {"provider", "xai"}, {"baseUrl", "https://a.example"}, {"apiKey", 1}},
       kApiKeyNotTextMessage},
      {{{"name", "n"}, {"provider", "xai"}, {"baseUrl", "https://a.example"}, {"apiKey", "   "}},
       kKeyRequiredMessage},
      {{{"id", "nope"}, {"name", "n"}, {"provider", "xai"}, {"baseUrl", "https://a.example"}},
       kEditedConnectionMissingMessage},
  };
  for (const auto& c : cases) EXPECT_EQ(test::message_of(save(c.draft)), c.message) << c.draft;
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.json"));
  EXPECT_EQ(backend->call_count(), 0u);
}

TEST_F(ConnectionDrafts, EditsKeepOrReplaceTheKeyAndTwentyIsTheLimit) {
  ASSERT_TRUE(save(draft("A", "k1")));
  auto first = load_settings(*store).value().settings.connections[0];
  auto renamed = draft("B", "");
  renamed["id"] = first.id;
  ASSERT_TRUE(save(renamed));
  EXPECT_EQ(load_settings(*store).value().settings.connections[0].credential_ref,
            first.credential_ref);
  // A kept key belongs to its address: changing baseUrl without sending the key again is refused.
  renamed["baseUrl"] = "https://other.example";
  EXPECT_EQ(save(renamed).error(), kReenterKeyMessage);

  // One connection exists already, so i = 1 to 19 brings the total to 20. A further new one is
  // refused, but an edit with a known id adds nothing and still passes.
  for (int i = 1; i < 20; ++i) ASSERT_TRUE(save(draft("C" + std::to_string(i))));
  EXPECT_EQ(save(draft("D")).error(), kTooManyConnectionsMessage);
  renamed["baseUrl"] = "https://a.example";
  renamed["name"] = "Still editable";
  EXPECT_TRUE(save(renamed));
}

TEST_F(ConnectionDrafts, AKeyThatDoesNotComeBackIsRemovedAndNothingSaved) {
  // The failure hits the first backend call of the save, and settings.json must not appear after
  // it.
  backend->fail_next_call();
  EXPECT_EQ(save(draft("A")).error(), kKeychainUnavailableMessage);
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.json"));
}

TEST_F(ConnectionDrafts, RemovalAndLookup) {
  EXPECT_EQ(remove_stored_connection(*store, "tellora-account").error(), kManagedConnectionMessage);
  EXPECT_EQ(remove_stored_connection(*store, "a_b").error(), kConnectionIdInvalidMessage);
  ASSERT_TRUE(save(draft("A", " sk ")));
  auto id = load_settings(*store).value().settings.connections[0].id;
  auto resolved = resolve_stored_connection(*store, id);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved.value().key, "sk");
  EXPECT_EQ(resolve_stored_connection(*store, "unknown").error(), kConnectionNotFoundMessage);
  EXPECT_EQ(resolve_stored_connection(*store, "tellora-account").error(), kSessionExpiredMessage);
  std::string before = test::read_bytes(folder / "settings.json");
  // Removing an id that is not stored succeeds and must leave the file byte for byte as it was.
  ASSERT_TRUE(remove_stored_connection(*store, "unknown"));
  EXPECT_EQ(test::read_bytes(folder / "settings.json"), before);
  ASSERT_TRUE(remove_stored_connection(*store, id));
  EXPECT_TRUE(load_settings(*store).value().settings.connections.empty());
}

}  // namespace
}  // namespace tellora
