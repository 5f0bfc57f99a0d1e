/*
 * Reads, checks and replaces the settings file while keeping its backup and the credential entries
 * in step with it. A write starts with `load_settings_with_previous`, changes the loaded settings
 * and hands both to `commit_settings`, which compares the files with the loaded bytes before it
 * writes. Parsing runs in three stages: strict JSON, the exact record shape, then the field checks
 * that a commit applies too. The store carries the digest, the failed flag and the pending
 * deletions from one operation to the next, so a load must come before each commit.
 */
#include "settings/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/sha256.h"
#include "base/uuid.h"
#include "commands/file_access.h"
#include "commands/json_fields.h"
#include "settings/connection_rules.h"
#include "settings/maker_site.h"
#include "settings/strict_json.h"

namespace tellora {
namespace {

constexpr std::string_view kLockFileName = "settings.lock";

// Tests only the shape: `read_record` yields the fields in the order of the names given, and any
// mismatch gives nothing. Values such as the version number or the ids are judged later by
// `check_stored_settings`.
std::optional<StoredSettings> read_settings_value(const nlohmann::json& value) {
  auto fields = read_record(value, {"version", "profile", "connections"});
  if (!fields) return std::nullopt;
  const auto& version = *(*fields)[0];
  // The range is tested before the narrowing cast, since 257 would otherwise become 1 and pass as
  // the current version. An unsigned number beyond the signed range turns negative here and is
  // refused as well.
  if (!version.is_number_integer() || version.get<std::int64_t>() < 0 ||
      version.get<std::int64_t>() > 255) {
    return std::nullopt;
  }
  StoredSettings settings;
  settings.version = static_cast<std::uint8_t>(version.get<std::int64_t>());
  auto profile = read_record(*(*fields)[1], {"displayName"});
  if (!profile) return std::nullopt;
  auto name = text_of((*profile)[0]);
  if (name == nullptr) return std::nullopt;
  settings.profile.display_name = *name;
  const auto& connections = *(*fields)[2];
  if (!connections.is_array()) return std::nullopt;
  for (const auto& entry : connections) {
    auto connection = read_record(entry, {"id", "name", "provider", "baseUrl", "credentialRef"});
    if (!connection) return std::nullopt;
    // These pointers refer into `value` and are copied below; their order must match both the
    // field list above and the members of `StoredConnection`.
    std::array<const std::string*, 5> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      texts[i] = text_of((*connection)[i]);
      if (texts[i] == nullptr) return std::nullopt;
    }
    settings.connections.push_back({*texts[0], *texts[1], *texts[2], *texts[3], *texts[4]});
  }
  return settings;
}

// Holds the raw digest bytes, not hexadecimal text; it serves only for equality tests.
std::string digest_of(std::string_view bytes) {
  auto digest = sha256(bytes);
  return std::string(digest.begin(), digest.end());
}

// Marks the store failed and answers `message`.
Failure failed(SettingsStore& store, const Failure& failure) {
  store.mark_failed();
  return failure;
}

// The file must exist exactly when `expected` does, holding exactly those bytes.
Result<> verify_unchanged(SettingsStore& store, const std::filesystem::path& path,
                          const std::optional<std::string>& expected) {
  auto now = read_optional_settings_file(store, path);
  if (!now) return failed(store, now.failure());
  // Comparing the optionals also catches a file that appeared or vanished: a missing file differs
  // even from an empty one.
  if (now.value() != expected) return failed(store, fail(kSettingsNotSavedMessage));
  return {};
}

}  // namespace

// The credential entry's name stays out of the view; the page learns only `hasKey`. Without an
// account the `account` key is absent rather than null.
nlohmann::json SettingsView::to_json() const {
  nlohmann::json connections_json = nlohmann::json::array();
  for (const auto& connection : connections) {
    connections_json.push_back({{"id", connection.id},
                                {"name", connection.name},
                                {"provider", connection.provider},
                                {"baseUrl", connection.base_url},
                                {"hasKey", connection.has_key}});
  }
  nlohmann::json view = {{"version", 1},
                         {"profile", {{"displayName", display_name}}},
                         {"connections", connections_json}};
  if (account) view["account"] = {{"email", account->email}, {"expiresAt", account->expires_at}};
  return view;
}

SettingsStore::SettingsStore(const std::filesystem::path& folder,
                             std::shared_ptr<const CredentialOperations> credentials,
                             std::shared_ptr<const platform::Clock> clock,
                             platform::FileSystem& files, platform::FileDescriptor lock_file)
    : settings_path_(folder / "settings.json"),
      backup_path_(folder / "settings.json.previous"),
      account_path_(folder / "corvellan-account.json"),
      credentials_(std::move(credentials)),
      clock_(std::move(clock)),
      files_(&files),
      lock_file_(std::move(lock_file)) {}

// A successful deletion does not clear an earlier pending mark. That costs only a repeated
// attempt, because deleting a missing entry counts as success.
void SettingsStore::delete_credential(const std::string& entry) {
  if (!credentials().delete_entry(entry)) pending_deletions_.insert(entry);
}

Result<SettingsStore> SettingsStore::open(const std::filesystem::path& folder,
                                          std::shared_ptr<const CredentialOperations> credentials,
                                          std::shared_ptr<const platform::Clock> clock,
                                          platform::FileSystem& files) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  struct stat examined;
  // `lstat` does not follow links, so a folder that is itself a symbolic link is refused too.
  if (error || files.lstat(folder, &examined) != 0 || !S_ISDIR(examined.st_mode)) {
    return fail(kSettingsNotSavedMessage);
  }
  auto lock_path = folder / kLockFileName;
  // A missing lock file passes this test, as it does on the first start; a link or a directory in
  // its place is refused.
  if (files.lstat(lock_path, &examined) == 0 &&
      (S_ISLNK(examined.st_mode) || S_ISDIR(examined.st_mode))) {
    return fail(kSettingsNotSavedMessage);
  }
  auto lock = lock_file_exclusive(lock_path, files);
  // Tested before the missing descriptor, so that a second process gets its own message.
  if (lock.busy) return fail(kSettingsProfileBusyMessage);
  if (!lock.file) return fail(kSettingsNotSavedMessage);
  platform::FileDescriptor lock_file = std::move(lock.file);
  return SettingsStore(folder, std::move(credentials), std::move(clock), files,
                       std::move(lock_file));
}

// Keeps three outcomes apart: a failure, nothing for a missing file, and the bytes. It does not
// mark the store failed; callers that need that do it themselves.
Result<std::optional<std::string>> read_optional_settings_file(const SettingsStore& store,
                                                               const std::filesystem::path& path) {
  auto bytes = read_optional_file(path, kMaxSettingsBytes, store.files());
  if (!bytes) return fail(kSettingsUnreadableMessage);
  return bytes;
}

Result<> write_file_atomically(const SettingsStore& store, const std::filesystem::path& path,
                               std::string_view bytes) {
  if (!write_file_atomic(path, bytes, kPrivateFileMode, store.files()))
    return fail(kSettingsNotSavedMessage);
  return {};
}

// A missing file yields the default settings and no bytes. The first read accepts any file that
// parses; later ones must match the recorded digest, so a file deleted or edited in between fails
// the store.
Result<SettingsRead> load_settings(SettingsStore& store) {
  if (store.failed()) return fail(kSettingsUnreadableMessage);
  auto bytes = read_optional_settings_file(store, store.settings_path());
  if (!bytes) return failed(store, bytes.failure());
  SettingsRead read;
  std::optional<std::string> digest;
  if (bytes.value()) digest = digest_of(*bytes.value());
  if (!store.accounts_for(digest)) return failed(store, fail(kSettingsUnreadableMessage));
  if (bytes.value()) {
    auto parsed = parse_stored_settings(*bytes.value());
    if (!parsed) return failed(store, parsed.failure());
    read.settings = std::move(parsed).value();
    read.bytes = std::move(bytes).value();
  }
  // Recorded only after parsing succeeded, so a file that was refused never becomes the accepted
  // state.
  store.record_settings_file(std::move(digest));
  return read;
}

// An unreadable backup fails the store even if the main file is fine, because its credential
// entries would then be unknown to the next commit.
Result<LoadedSettings> load_settings_with_previous(SettingsStore& store) {
  auto current = load_settings(store);
  if (!current) return current.failure();
  auto backup = read_optional_settings_file(store, store.backup_path());
  if (!backup) return failed(store, backup.failure());
  LoadedSettings loaded{std::move(current.value().settings), std::move(current.value().bytes),
                        std::nullopt, std::nullopt};
  if (backup.value()) {
    auto previous = parse_stored_settings(*backup.value());
    if (!previous) return failed(store, previous.failure());
    loaded.previous = std::move(previous).value();
    loaded.previous_bytes = std::move(backup).value();
  }
  return loaded;
}

// `ordered_json` keeps the insertion order, so the order of these assignments is the order in the
// file. `dump` throws on text that is not valid UTF-8; `commit_settings` catches that.
std::string serialize_settings(const StoredSettings& settings) {
  nlohmann::ordered_json connections = nlohmann::ordered_json::array();
  for (const auto& c : settings.connections) {
    nlohmann::ordered_json entry;
    entry["id"] = c.id;
    entry["name"] = c.name;
    entry["provider"] = c.provider;
    entry["baseUrl"] = c.base_url;
    entry["credentialRef"] = c.credential_ref;
    connections.push_back(std::move(entry));
  }
  nlohmann::ordered_json file;
  file["version"] = settings.version;
  file["profile"]["displayName"] = settings.profile.display_name;
  file["connections"] = std::move(connections);
  return file.dump();
}

Result<SettingsView> commit_settings(SettingsStore& store, const StoredSettings& settings,
                                     const LoadedSettings& loaded) {
  // Failures up to the size test happen before any file is touched and leave the store usable.
  auto checked = check_stored_settings(settings);
  if (!checked) return checked.failure();
  std::string bytes;
  try {
    bytes = serialize_settings(checked.value());
  } catch (const nlohmann::json::exception&) {
    return fail(kSettingsNotSavedMessage);
  }
  // The reader applies the same limit, so a larger file could be written but never loaded again.
  if (bytes.size() > kMaxSettingsBytes) return fail(kSettingsNotSavedMessage);

  // Collected before writing, since the backup about to be replaced may hold the last mention of
  // an entry. If the backup names A and B, the current file A and the new one A and C, the
  // candidates are A and B, and only B is deleted.
  std::set<std::string> candidates = store.pending_deletions();
  for (const auto& c : loaded.current.connections) candidates.insert(c.credential_ref);
  if (loaded.previous) {
    for (const auto& c : loaded.previous->connections) candidates.insert(c.credential_ref);
  }

  if (auto same = verify_unchanged(store, store.settings_path(), loaded.current_bytes); !same) {
    return same.failure();
  }
  if (auto same = verify_unchanged(store, store.backup_path(), loaded.previous_bytes); !same) {
    return same.failure();
  }
  // Backs up the exact bytes read, not a new serialization. On a first save there is nothing to
  // back up, and an existing backup stays as it is.
  if (loaded.current_bytes) {
    auto backed_up = write_file_atomically(store, store.backup_path(), *loaded.current_bytes);
    if (!backed_up) return failed(store, backed_up.failure());
  }
  // Checked again because the main file could have changed while the backup was being written.
  if (auto same = verify_unchanged(store, store.settings_path(), loaded.current_bytes); !same) {
    return same.failure();
  }
  if (auto written = write_file_atomically(store, store.settings_path(), bytes); !written) {
    return failed(store, written.failure());
  }
  // Without this the next `load_settings` would take the store's own write for a foreign change
  // and fail.
  store.record_settings_file(digest_of(bytes));

  // The new file is in place: from here on the save has happened, whatever the clean-up.
  auto referenced = collect_referenced_credentials(store);
  if (!referenced) {
    store.mark_failed();
    store.replace_pending_deletions(std::move(candidates));
  } else {
    // Emptied before the loop, because `delete_credential` puts back each entry it could not
    // delete.
    store.replace_pending_deletions({});
    for (const auto& entry : candidates) {
      if (referenced.value().count(entry) == 0) store.delete_credential(entry);
    }
  }
  return build_settings_view(store, checked.value());
}

// Every stage's own message is replaced by the general one. The result is normalized and may
// differ from `bytes`, which is why loaders keep the raw bytes for later comparison.
Result<StoredSettings> parse_stored_settings(std::string_view bytes) {
  if (bytes.size() > kMaxSettingsBytes) return fail(kSettingsUnreadableMessage);
  auto value = parse_strict_json(bytes);
  if (!value) return fail(kSettingsUnreadableMessage);
  auto settings = read_settings_value(*value);
  if (!settings) return fail(kSettingsUnreadableMessage);
  auto checked = check_stored_settings(*settings);
  if (!checked) return fail(kSettingsUnreadableMessage);
  return checked;
}

// Builds a fresh copy from the normalized values and stops at the first failure. Exactly
// `kMaxConnections` connections pass; one more is refused.
Result<StoredSettings> check_stored_settings(const StoredSettings& settings) {
  if (settings.version != 1 || settings.connections.size() > kMaxConnections) {
    return fail(kSettingsUnreadableMessage);
  }
  StoredSettings checked;
  auto name = check_settings_text(settings.profile.display_name, true);
  if (!name) return name.failure();
  checked.profile.display_name = std::move(name).value();
  std::set<std::string> ids;
  std::set<std::string> refs;
  for (const auto& connection : settings.connections) {
    if (!is_connection_id(connection.id)) return fail(kConnectionIdInvalidMessage);
    if (!is_provider_id(connection.provider)) return fail(kProviderInvalidMessage);
    auto connection_name = check_settings_text(connection.name, false);
    if (!connection_name) return connection_name.failure();
    auto url = check_api_url(connection.base_url);
    if (!url) return url.failure();
    // The managed connection's id is reserved, and `insert` reports a repeated id or credential
    // entry, so no two connections share a key.
    if (connection.id == kManagedConnectionId || !is_api_key_ref(connection.credential_ref) ||
        !ids.insert(connection.id).second || !refs.insert(connection.credential_ref).second) {
      return fail(kSettingsUnreadableMessage);
    }
    checked.connections.push_back({connection.id, std::move(connection_name).value(),
                                   connection.provider, std::move(url).value(),
                                   connection.credential_ref});
  }
  return checked;
}

// Reads both files from disk again. A missing file names nothing, but an unreadable one fails the
// whole collection, so that no entry is deleted on partial knowledge. As the backup counts, a
// removed connection's key survives that save and goes with the next one.
Result<std::set<std::string>> collect_referenced_credentials(SettingsStore& store) {
  std::set<std::string> referenced;
  for (const auto& path : {store.settings_path(), store.backup_path()}) {
    auto bytes = read_optional_settings_file(store, path);
    if (!bytes) return bytes.failure();
    if (!bytes.value()) continue;
    auto settings = parse_stored_settings(*bytes.value());
    if (!settings) return settings.failure();
    for (const auto& c : settings.value().connections) referenced.insert(c.credential_ref);
  }
  return referenced;
}

void delete_unreferenced_credential(SettingsStore& store, const std::string& entry) {
  auto referenced = collect_referenced_credentials(store);
  // An entry still named, or one that cannot be decided, is left alone without being marked
  // pending.
  if (!referenced || referenced.value().count(entry) != 0) return;
  store.delete_credential(entry);
}

}  // namespace tellora
