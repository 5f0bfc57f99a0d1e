/*
 * Checks how settings and account files are parsed, and how a SettingsStore commits, refuses and
 * recovers. The parser tests feed bytes straight to parse_stored_settings and parse_account. The
 * fixture tests open a store on a temporary folder and drive it through calls such as
 * save_profile_value, commit_settings and settings_view, then look at the files, the secret
 * backend and store.failed(). A fixed clock decides when a session ends, and a faulty file system
 * makes a chosen rename or open fail. A failed store stays failed, so tests that go on after a
 * failure open a new one.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include "settings/account_file.h"
#include "settings/connection_rules.h"
#include "support/memory_secret_backend.h"
#include "support/temp_folder.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

using test::read_bytes;
using test::write_bytes;

constexpr std::string_view kService = "com.example.tellora.vantor.preview";

class FixedClock final : public platform::Clock {
 public:
  // Tests move this by hand, so a session's end can be hit to the second.
  std::int64_t now = 1'000'000;
  std::int64_t utc_seconds() const override { return now; }
  std::chrono::steady_clock::time_point monotonic() const override { return {}; }
};

// A file system whose chosen call fails once the test arms it: a rename onto a path that
// ends with `failing_target`, or every read of files whose name ends so.
class TargetedFaults : public platform::PosixFileSystem {
 public:
  std::string failing_rename;
  std::string failing_open;
  int open_skips = 0;  // opens of `failing_open` that still succeed
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // The whole last path component is compared, so "settings.json" does not also match
    // "settings.json.previous".
    if (!failing_rename.empty() && to.filename() == failing_rename) return eio();
    return PosixFileSystem::rename(from, to);
  }
  int open(const std::filesystem::path& path, int flags, mode_t mode) override {
    // The counter is touched only when the name matches, so opens of other files do not use it up.
    // With open_skips = 1 the first matching open passes (1 <= 0 is false), and the second and
    // later ones fail.
    if (!failing_open.empty() && path.filename() == failing_open && open_skips-- <= 0) return eio();
    return PosixFileSystem::open(path, flags, mode);
  }

 private:
  // Fails the way a POSIX call does: -1 with the reason in errno.
  static int eio() {
    errno = EIO;
    return -1;
  }
};

// Pastes the arguments into the JSON without escaping, so they must not contain quotes or
// backslashes.
std::string connection_json(std::string id, std::string ref, std::string name = "Bağlantı",
                            std::string url = "https://api.example.com/v1") {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","provider":"openai","baseUrl":")" + url +
         R"(","credentialRef":")" + ref + R"("})";
}

// The names have the accepted form, a prefix and 32 lower-case hex digits, so a row that uses them
// can fail only for another reason.
const std::string kRefA = "cred-" + std::string(32, 'a');
const std::string kRefB = "cred-" + std::string(32, 'b');
const std::string kRefC = "cred-" + std::string(32, 'c');
const std::string kSessionRef = "tellora-session-" + std::string(32, 'd');

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = CredentialStore::create(std::string(kService), backend);
    ASSERT_TRUE(made);
    credentials = made.value();
  }

  // Throws with the store's own message because ASSERT cannot be used in a function that returns a
  // value. The folder admits one open store at a time, so a test must let the first go before it
  // calls this again.
  SettingsStore open() {
    auto store = SettingsStore::open(folder.path(), credentials, clock, files);
    if (!store) throw std::runtime_error(store.error());
    return std::move(store).value();
  }

  // Looks into the backend directly, past the CredentialStore, and so shows what is really stored.
  std::optional<std::string> secret(const std::string& entry) {
    return backend->stored(kService, entry);
  }

  test::TempFolder folder;
  std::shared_ptr<test_support::MemorySecretBackend> backend =
      std::make_shared<test_support::MemorySecretBackend>();
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
  // Stores work on this very object: faults armed after open() still take effect in them.
  TargetedFaults files;
};

TEST(ParseStoredSettings, StrictReadingAsOneTable) {
  std::string profile = R"("profile":{"displayName":"Ayşe"})";
  std::string one = connection_json("a", kRefA);
  struct Case {
    std::string about;
    std::string bytes;
    bool readable;
  };
  // Ids and entry names all differ, so the count alone makes this list unreadable. The padding
  // keeps each name at 32 digits: i = 0 gives 31 "e" and "0", i = 20 gives 30 "e" and "20".
  std::string twenty_one = "[";
  for (int i = 0; i < 21; ++i) {
    std::string digits = std::to_string(i);
    twenty_one +=
        (i ? "," : "") +
        connection_json("c" + digits, "cred-" + std::string(32 - digits.size(), 'e') + digits);
  }
  twenty_one += "]";
  // Objects may have their keys in any order, and a record may also be an array with its values in
  // fixed order, but unknown, missing or repeated keys are refused. The version must be the
  // integer 1, so 1.0 fails too. The third row is used again below by its index, so new rows
  // belong after it.
  std::vector<Case> cases = {
      {"compact file", R"({"version":1,)" + profile + R"(,"connections":[)" + one + "]}", true},
      {"keys in another order, white space around",
       " \n{\"connections\":[]," + profile + R"(,"version":1})" + "\r\n\t", true},
      {"array form of every record",
       R"([1,["  Ayşe "],[["a","n","xai","https://x.example/",")" + kRefA + R"("]]])", true},
      {"version written 1.0", R"({"version":1.0,)" + profile + R"(,"connections":[]})", false},
      {"version 2", R"({"version":2,)" + profile + R"(,"connections":[]})", false},
      {"a key missing", R"({"version":1,"connections":[]})", false},
      {"an unknown key", R"({"version":1,)" + profile + R"(,"connections":[],"x":1})", false},
      {"a key twice", R"({"version":1,"version":1,)" + profile + R"(,"connections":[]})", false},
      {"a key twice in a connection",
       R"({"version":1,)" + profile +
           R"(,"connections":[{"id":"a","id":"a","name":"n","provider":"xai","baseUrl":"https://x.example","credentialRef":")" +
           kRefA + R"("}]})",
       false},
      {"text after the value", R"({"version":1,)" + profile + R"(,"connections":[]} x)", false},
      {"a byte order mark", "\xEF\xBB\xBF{\"version\":1," + profile + R"(,"connections":[]})",
       false},
      {"an array of the wrong length", R"([1,["Ayşe"]])", false},
      {"21 connections", R"({"version":1,)" + profile + R"(,"connections":)" + twenty_one + "}",
       false},
      {"the managed id",
       R"({"version":1,)" + profile + R"(,"connections":[)" +
           connection_json("tellora-account", kRefA) + "]}",
       false},
      {"two connections with one id",
       R"({"version":1,)" + profile + R"(,"connections":[)" + one + "," +
           connection_json("a", kRefB) + "]}",
       false},
      {"two connections with one entry",
       R"({"version":1,)" + profile + R"(,"connections":[)" + one + "," +
           connection_json("b", kRefA) + "]}",
       false},
      {"an entry name with upper-case digits",
       R"({"version":1,)" + profile + R"(,"connections":[)" +
           connection_json("a", "cred-" + std::string(32, 'A')) + "]}",
       false},
      {"a session entry for a key",
       R"({"version":1,)" + profile + R"(,"connections":[)" + connection_json("a", kSessionRef) +
           "]}",
       false},
      {"an http address elsewhere",
       R"({"version":1,)" + profile + R"(,"connections":[)" +
           connection_json("a", kRefA, "n", "http://x.example") + "]}",
       false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_stored_settings(c.bytes);
    EXPECT_EQ(parsed.ok(), c.readable) << c.about;
    // error() is read only when parsing did fail; a row wrongly accepted is already reported by
    // the line above.
    if (!c.readable && !parsed.ok()) {
      EXPECT_EQ(parsed.error(), kSettingsUnreadableMessage);
    }
  }
  // Parsing also normalises: the name loses its outer spaces and the address its trailing slash.
  auto normalized = parse_stored_settings(cases[2].bytes);
  ASSERT_TRUE(normalized);
  EXPECT_EQ(normalized.value().profile.display_name, "Ayşe");
  EXPECT_EQ(normalized.value().connections[0].base_url, "https://x.example");

  std::string big(1'500'001, ' ');
  big.replace(0, 2, "{}");
  EXPECT_FALSE(parse_stored_settings(big));
}

TEST(ParseAccount, StrictReadingAsOneTable) {
  // expires goes in unquoted, so rows can choose how the number is written, such as 5 against 5.0.
  auto file = [](std::string email, std::string expires, std::string ref) {
    return R"({"email":")" + email + R"(","expires_at":)" + expires + R"(,"credential_ref":")" +
           ref + R"("})";
  };
  struct Case {
    std::string about;
    std::string bytes;
    bool readable;
  };
  // An expiry must be an integer from 1 to 2^53 - 1, the largest value up to which a double holds
  // each integer exactly. The last row drops the opening brace with substr(1) because its own
  // prefix brings one.
  std::vector<Case> cases = {
      {"compact file", file("a@b", "5", kSessionRef), true},
      {"array form", R"(["a@b",5,")" + kSessionRef + R"("])", true},
      {"2^53 - 1", file("a@b", "9007199254740991", kSessionRef), true},
      {"2^53", file("a@b", "9007199254740992", kSessionRef), false},
      {"0", file("a@b", "0", kSessionRef), false},
      {"written 5.0", file("a@b", "5.0", kSessionRef), false},
      {"an api key entry", file("a@b", "5", kRefA), false},
      {"U+FEFF in the e-mail", file("a\xEF\xBB\xBF@b", "5", kSessionRef), false},
      {"an unknown key", R"({"x":1,)" + file("a@b", "5", kSessionRef).substr(1), false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_account(c.bytes).ok(), c.readable) << c.about;
  std::string padded = file("a@b", "5", kSessionRef);
  // Pads a valid file to 2'049 bytes, which is refused; with one space less it has 2'048 and is
  // read. The content stays valid, so only the size decides.
  padded += std::string(2'049 - padded.size(), ' ');
  EXPECT_FALSE(parse_account(padded));
  padded.pop_back();
  EXPECT_TRUE(parse_account(padded));
}

TEST_F(SettingsStoreTest, DefaultsWriteNothingAndASecondInstanceIsRefused) {
  auto store = open();
  auto view = settings_view(store);
  ASSERT_TRUE(view);
  // The view lists its keys alphabetically, unlike the file, which starts with version.
  EXPECT_EQ(view.value().to_json().dump(),
            R"({"connections":[],"profile":{"displayName":""},"version":1})");
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.json"));
  // The first store is still alive here and holds the folder, so a second open must be refused.
  auto second = SettingsStore::open(folder.path(), credentials, clock, files);
  EXPECT_EQ(second.error(), kSettingsProfileBusyMessage);
}

TEST_F(SettingsStoreTest, CommitWritesCompactFileAndBackupAndGuardsAgainstOutsideEdits) {
  auto store = open();
  ASSERT_TRUE(save_profile_value(store, {{"displayName", " Ayşe "}}));
  std::string first = read_bytes(folder / "settings.json");
  EXPECT_EQ(first, R"({"version":1,"profile":{"displayName":"Ayşe"},"connections":[]})");
  ASSERT_TRUE(save_connection_draft(store, {{"name", "Özel"},
                                            {"provider", "custom"},
                                            {"baseUrl", "http://localhost:11434/v1/"},
                                            {"apiKey", " key "}}));
  // The backup holds the exact bytes that settings.json had before the latest commit.
  EXPECT_EQ(read_bytes(folder / "settings.json.previous"), first);
  auto loaded = load_settings(store);
  ASSERT_TRUE(loaded);
  // A reference into loaded, so loaded must live as long as connection is used below.
  const auto& connection = loaded.value().settings.connections.at(0);
  EXPECT_EQ(connection.id.size(), 36u);
  EXPECT_EQ(connection.base_url, "http://localhost:11434/v1");
  EXPECT_EQ(secret(connection.credential_ref), "key");

  // Edited outside: refused from now on, and the edited bytes stay.
  std::string edited = read_bytes(folder / "settings.json") + " ";
  write_bytes(folder / "settings.json", edited);
  // The added space leaves the JSON valid. The refusal comes from the bytes differing from those
  // the store last knew, not from a parse error.
  EXPECT_EQ(settings_view(store).error(), kSettingsUnreadableMessage);
  // Putting the original bytes back does not help: the failure sticks to the store, and reads,
  // writes and look-ups stay refused.
  write_bytes(folder / "settings.json", edited.substr(0, edited.size() - 1));
  EXPECT_EQ(save_profile_value(store, {{"displayName", "B"}}).error(), kSettingsUnreadableMessage);
  EXPECT_EQ(resolve_stored_connection(store, connection.id).error(), kSettingsUnreadableMessage);
  EXPECT_TRUE(store.failed());
}

TEST_F(SettingsStoreTest, AFileDeletedOrCreatedAfterTheLoadFailsTheStore) {
  {
    // The inner scope ends this store before the folder is opened again; otherwise the second open
    // would find the folder busy.
    auto store = open();
    ASSERT_TRUE(save_profile_value(store, {{"displayName", "A"}}));
    std::filesystem::remove(folder / "settings.json");
    EXPECT_EQ(settings_view(store).error(), kSettingsUnreadableMessage);
  }
  std::filesystem::remove(folder / "settings.json.previous");
  auto store = open();
  // This view makes the store note that there is no file, so one that appears later counts as an
  // outside change even though its content is valid.
  ASSERT_TRUE(settings_view(store));
  write_bytes(folder / "settings.json",
              R"({"version":1,"profile":{"displayName":""},"connections":[]})");
  EXPECT_EQ(settings_view(store).error(), kSettingsUnreadableMessage);
}

TEST_F(SettingsStoreTest, ACorruptBackupFailsWritesButNotReads) {
  auto store = open();
  ASSERT_TRUE(save_profile_value(store, {{"displayName", "A"}}));
  // Views do not depend on the backup, but a commit reads it first and gives up before replacing
  // it, so the damaged bytes stay in place.
  write_bytes(folder / "settings.json.previous", "{");
  EXPECT_TRUE(settings_view(store));
  EXPECT_EQ(save_profile_value(store, {{"displayName", "B"}}).error(), kSettingsUnreadableMessage);
  EXPECT_TRUE(store.failed());
  EXPECT_EQ(read_bytes(folder / "settings.json.previous"), "{");
}

TEST_F(SettingsStoreTest, FailedWritesKeepTheFileAndFailTheStore) {
  for (std::string target : {"settings.json.previous", "settings.json"}) {
    // Each round needs its own folder and store, since the failed write leaves the store unusable.
    test::TempFolder other;
    auto store = SettingsStore::open(other.path(), credentials, clock, files).value();
    ASSERT_TRUE(save_profile_value(store, {{"displayName", "A"}}));
    std::string before = read_bytes(other / "settings.json");
    // Armed only after the first save, so there is an older file to protect. A commit that
    // replaced settings.json first and then failed on the backup would leave "B" in it and break
    // the byte comparison below.
    files.failing_rename = target;
    EXPECT_EQ(save_profile_value(store, {{"displayName", "B"}}).error(), kSettingsNotSavedMessage)
        << target;
    files.failing_rename.clear();
    EXPECT_TRUE(store.failed());
    EXPECT_EQ(read_bytes(other / "settings.json"), before);
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(other.path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
    }
  }
}

TEST_F(SettingsStoreTest, CommitChecksFieldsWithTheirOwnMessagesAndTooLargeSettings) {
  auto store = open();
  auto loaded = load_settings_with_previous(store).value();
  StoredSettings bad = loaded.current;
  // The values are id, name, provider, address and entry name, in that order. Each attempt has one
  // wrong field, so the message shows which check answered.
  bad.connections.push_back({"a_b", "n", "openai", "https://x.example", kRefA});
  EXPECT_EQ(commit_settings(store, bad, loaded).error(), kConnectionIdInvalidMessage);
  bad.connections.back() = {"a", "n", "other", "https://x.example", kRefA};
  EXPECT_EQ(commit_settings(store, bad, loaded).error(), kProviderInvalidMessage);
  bad.connections.back() = {"a", "n", "openai", "ftp://x", kRefA};
  EXPECT_EQ(commit_settings(store, bad, loaded).error(), kApiUrlInvalidMessage);
  // A refused field is the caller's error, not the store's: nothing was written and the same store
  // can take a corrected commit.
  EXPECT_FALSE(store.failed());
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.json"));
}

TEST_F(SettingsStoreTest, ReplacedKeysAreDeletedAfterTheFollowingCommitAndFailuresRetried) {
  auto store = open();
  ASSERT_TRUE(save_connection_draft(
      store,
      {{"name", "A"}, {"provider", "openai"}, {"baseUrl", "https://a.example"}, {"apiKey", "k1"}}));
  auto id = load_settings(store).value().settings.connections[0].id;
  auto old_ref = load_settings(store).value().settings.connections[0].credential_ref;
  // Sending a new key gives the connection a new entry name, while the old one is still named by
  // the file that has now become the backup.
  ASSERT_TRUE(save_connection_draft(store, {{"id", id},
                                            {"name", "A"},
                                            {"provider", "openai"},
                                            {"baseUrl", "https://b.example"},
                                            {"apiKey", "k2"}}));
  // The backup still names the old key.
  EXPECT_EQ(secret(old_ref), "k1");
  // The next commit pushes the old entry name out of the backup too, so its key is due for
  // deletion. That deletion takes the armed failure: the save still succeeds and the name waits in
  // pending_deletions.
  backend->fail_next_call();
  ASSERT_TRUE(save_profile_value(store, {{"displayName", "x"}}));
  EXPECT_EQ(secret(old_ref), "k1");
  EXPECT_EQ(store.pending_deletions().count(old_ref), 1u);
  // A later commit tries the waiting names again, and this time the key goes.
  ASSERT_TRUE(save_profile_value(store, {{"displayName", "y"}}));
  EXPECT_EQ(secret(old_ref), std::nullopt);
  EXPECT_TRUE(store.pending_deletions().empty());
}

TEST_F(SettingsStoreTest, AFailedCollectionAfterTheWriteStillAnswersTheNewView) {
  auto store = open();
  ASSERT_TRUE(save_connection_draft(
      store,
      {{"name", "A"}, {"provider", "openai"}, {"baseUrl", "https://a.example"}, {"apiKey", "k1"}}));
  auto ref = load_settings(store).value().settings.connections[0].credential_ref;
  auto id = load_settings(store).value().settings.connections[0].id;
  // The removal alone does not delete the key, because the backup still names its entry. The
  // commit below would make it deletable.
  ASSERT_TRUE(remove_stored_connection(store, id));
  // Loaded before the fault is armed, because this load reads the backup as well and would use up
  // the one open that may pass.
  auto loaded = load_settings_with_previous(store).value();
  StoredSettings next = loaded.current;
  next.profile.display_name = "Yeni";
  // The commit's own re-read of the backup passes; the collection after the write fails.
  files.failing_open = "settings.json.previous";
  files.open_skips = 1;
  auto view = commit_settings(store, next, loaded);
  files.failing_open.clear();
  // settings.json is already replaced when the collection fails, so the commit must report
  // success; an error would tell the caller that the change was lost.
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view.value().display_name, "Yeni");
  EXPECT_TRUE(read_bytes(folder / "settings.json").find("Yeni") != std::string::npos);
  // Success and a failed store go together here: the new name is on disk, but the next call needs
  // a freshly opened store. The key is kept, since nothing confirmed that it is unused.
  EXPECT_TRUE(store.failed());
  EXPECT_EQ(secret(ref), "k1");
  EXPECT_EQ(store.pending_deletions().count(ref), 1u);
}

TEST_F(SettingsStoreTest, AccountSessionStates) {
  auto store = open();
  EXPECT_FALSE(has_active_session(store));
  EXPECT_EQ(read_session_token(store).value(), std::nullopt);
  Account account{"a@b", clock->now + 10, kSessionRef};
  // Written after the store was opened and picked up without reopening, unlike an outside change
  // to settings.json, which fails the store.
  write_bytes(folder / "corvellan-account.json", serialize_account(account));
  ASSERT_TRUE(credentials->set(kSessionRef, "tellora_" + std::string(43, 'x')));
  EXPECT_TRUE(has_active_session(store));
  EXPECT_EQ(read_session_token(store).value(), "tellora_" + std::string(43, 'x'));
  auto view = settings_view(store).value();
  // The managed connection is added to the view from the account and is not stored in
  // settings.json.
  ASSERT_EQ(view.connections.size(), 1u);
  EXPECT_EQ(view.connections[0].id, "tellora-account");
  EXPECT_EQ(view.connections[0].base_url, "https://corvellan.example/v1");
  EXPECT_EQ(resolve_stored_connection(store, "tellora-account").value().key,
            "tellora_" + std::string(43, 'x'));

  // A session is active only while now is less than expires_at: it starts at 1'000'000 and ends at
  // 1'000'010 itself, not one second later.
  clock->now = account.expires_at;  // the exact second ends the session
  EXPECT_FALSE(has_active_session(store));
  EXPECT_EQ(read_session_token(store).value(), std::nullopt);
  view = settings_view(store).value();
  EXPECT_TRUE(view.connections.empty());
  // An expired account stays visible with its e-mail; only its connection disappears.
  EXPECT_EQ(view.account->email, "a@b");
  EXPECT_EQ(resolve_stored_connection(store, "tellora-account").error(), kSessionExpiredMessage);

  // A token of another product's form reads as none.
  clock->now = account.expires_at - 5;
  ASSERT_TRUE(credentials->set(kSessionRef, "vantora_" + std::string(43, 'x')));
  EXPECT_EQ(read_session_token(store).value(), std::nullopt);
  EXPECT_EQ(resolve_stored_connection(store, "tellora-account").error(),
            kSessionTokenUnreadableMessage);

  // Signing out removes both the account file and its secret, here even with a token that reads as
  // none.
  auto signed_out = sign_out_locally(store);
  ASSERT_TRUE(signed_out);
  EXPECT_FALSE(signed_out.value().account);
  EXPECT_FALSE(std::filesystem::exists(folder / "corvellan-account.json"));
  EXPECT_EQ(secret(kSessionRef), std::nullopt);

  // An unreadable account file is an error only for the token read. The session check says no and
  // the view still succeeds, without an account, so the other settings stay usable.
  write_bytes(folder / "corvellan-account.json", std::string(2'049, ' '));
  EXPECT_FALSE(has_active_session(store));
  EXPECT_EQ(read_session_token(store).error(), kSettingsUnreadableMessage);
  EXPECT_FALSE(settings_view(store).value().account);
}

TEST(IsValidEmail, BoundsAndForbiddenCharacters) {
  // 318 letters and "@b" make 320 bytes, the longest accepted address; one more letter makes 321.
  // The last check uses 0xFF, a byte that never occurs in valid UTF-8.
  std::string local(318, 'a');
  EXPECT_TRUE(is_valid_email(local + "@b"));
  EXPECT_FALSE(is_valid_email(local + "a@b"));
  EXPECT_FALSE(is_valid_email("a\xFF@b"));
}

}  // namespace
}  // namespace tellora
