// The settings store: the user's profile and up to 20 AI connections in "settings.json"
// (with its backup "settings.json.previous"), and the maker-service account session in
// "corvellan-account.json", all in the application data folder. "settings.lock" is held
// locked for the store's life, keeping a second process out. Secrets never enter these
// files: API keys and the session token live in the credential store, the files name only
// their entries.
//
// The store is strict about change: once it has read "settings.json" it only ever writes
// over the exact bytes it read or wrote itself. Any other change, and any failed read or
// write of the two settings files, puts it into a failed state for the rest of the run, so
// that a file it cannot account for is never overwritten. The account file is outside that
// guard.
//
// Not thread-safe: AiBackend keeps the one store behind its mutex (`AiBackend::settings`), and
// every operation runs on the blocking pool while that mutex is held. Every failure is one Turkish
// sentence below.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "settings/credential_store.h"

namespace tellora {

inline constexpr std::string_view kSettingsUnreadableMessage =
    "Bağlantı ayarları okunamadı. Mevcut dosya korundu; ayarlar değiştirilmedi.";
inline constexpr std::string_view kSettingsNotSavedMessage =
    "Bağlantı ayarları kaydedilemedi. Mevcut kayıtlar korundu.";
inline constexpr std::string_view kSettingsProfileBusyMessage =
    "Bu ayar profili başka bir süreçte açık.";

inline constexpr std::size_t kMaxSettingsBytes = 1'500'000;
inline constexpr std::size_t kMaxConnections = 20;

struct Profile {
  std::string display_name;
  bool operator==(const Profile&) const = default;
};

struct StoredConnection {
  std::string id;
  std::string name;
  std::string provider;
  std::string base_url;
  std::string credential_ref;
  bool operator==(const StoredConnection&) const = default;
};

struct StoredSettings {
  std::uint8_t version = 1;
  Profile profile;
  std::vector<StoredConnection> connections;
  bool operator==(const StoredSettings&) const = default;
};

// What a write reads first and hands to commit_settings.
struct LoadedSettings {
  StoredSettings current;
  std::optional<std::string> current_bytes;
  std::optional<StoredSettings> previous;
  std::optional<std::string> previous_bytes;
};

struct ConnectionSummary {
  std::string id;
  std::string name;
  std::string provider;
  std::string base_url;
  bool has_key = true;
};

struct AccountSummary {
  std::string email;
  std::int64_t expires_at = 0;
};

// The settings record every settings and account command answers.
struct SettingsView {
  std::string display_name;
  std::vector<ConnectionSummary> connections;
  std::optional<AccountSummary> account;

  // {"version": 1, "profile": {"displayName"}, "connections": [...], "account"?}.
  nlohmann::json to_json() const;
};

class SettingsStore {
 public:
  SettingsStore(SettingsStore&&) = default;
  SettingsStore& operator=(SettingsStore&&) = delete;

  // Creates the folder when missing, requires a plain directory and takes the exclusive
  // lock of "settings.lock" without waiting. Fails with kSettingsNotSavedMessage, or
  // kSettingsProfileBusyMessage when another process holds the lock.
  static Result<SettingsStore> open(const std::filesystem::path& folder,
                                    std::shared_ptr<const CredentialOperations> credentials,
                                    std::shared_ptr<const platform::Clock> clock,
                                    platform::FileSystem& files = platform::posix_file_system());

  const std::filesystem::path& settings_path() const { return settings_path_; }
  const std::filesystem::path& backup_path() const { return backup_path_; }
  const std::filesystem::path& account_path() const { return account_path_; }
  const CredentialOperations& credentials() const { return *credentials_; }
  const platform::Clock& clock() const { return *clock_; }
  platform::FileSystem& files() const { return *files_; }
  // The descriptor holding "settings.lock", for a restart to release.
  int lock_descriptor() const { return lock_file_.get(); }

  // The guard of "settings.json" and the credential entries still to delete. Like every
  // operation of the store, these run with the store's mutex held (`AiBackend::settings`,
  // the PoisonableMutex the one store lives in); the store has no lock of its own.

  // Whether the store failed for the rest of the run.
  bool failed() const { return failed_; }
  void mark_failed() { failed_ = true; }
  // Whether "settings.json" as found now (the SHA-256 of its bytes; nothing: no file) is what
  // the store last read or wrote, or the store never read it.
  bool accounts_for(const std::optional<std::string>& digest) const {
    return !loaded_ || digest_ == digest;
  }
  // "settings.json" was read or written with this digest (nothing: it was missing).
  void record_settings_file(std::optional<std::string> digest) {
    loaded_ = true;
    digest_ = std::move(digest);
  }
  // Entries whose deletion failed or could not be decided, for the next collection.
  const std::set<std::string>& pending_deletions() const { return pending_deletions_; }
  void replace_pending_deletions(std::set<std::string> entries) {
    pending_deletions_ = std::move(entries);
  }
  // Deletes the credential entry; one the credential store keeps stays pending.
  void delete_credential(const std::string& entry);

 private:
  SettingsStore(const std::filesystem::path& folder,
                std::shared_ptr<const CredentialOperations> credentials,
                std::shared_ptr<const platform::Clock> clock, platform::FileSystem& files,
                platform::FileDescriptor lock_file);

  std::filesystem::path settings_path_;
  std::filesystem::path backup_path_;
  std::filesystem::path account_path_;
  std::shared_ptr<const CredentialOperations> credentials_;
  std::shared_ptr<const platform::Clock> clock_;
  platform::FileSystem* files_;
  platform::FileDescriptor lock_file_;
  std::set<std::string> pending_deletions_;
  bool loaded_ = false;
  bool failed_ = false;
  std::optional<std::string> digest_;  // SHA-256 of "settings.json" as last read or written
};

struct SettingsRead {
  StoredSettings settings;
  std::optional<std::string> bytes;
};

Result<SettingsRead> load_settings(SettingsStore& store);
Result<LoadedSettings> load_settings_with_previous(SettingsStore& store);

// The 12 steps: check, serialize, re-read both files against what was loaded, back up,
// replace, record the digest, and delete credential entries no file names any more. Once
// the new file is in place the save has happened: a failed collection afterwards deletes
// nothing, keeps the candidates pending, marks the store failed and still answers the new
// view.
Result<SettingsView> commit_settings(SettingsStore& store, const StoredSettings& settings,
                                     const LoadedSettings& loaded);

// Strict reading of the settings format, then check_stored_settings; every failure is
// kSettingsUnreadableMessage.
Result<StoredSettings> parse_stored_settings(std::string_view bytes);
// The field checks (their own messages); answers the settings trimmed and normalized.
Result<StoredSettings> check_stored_settings(const StoredSettings& settings);
// Compact JSON with the keys in the file's order.
std::string serialize_settings(const StoredSettings& settings);

Result<std::optional<std::string>> read_optional_settings_file(const SettingsStore& store,
                                                               const std::filesystem::path& path);
Result<> write_file_atomically(const SettingsStore& store, const std::filesystem::path& path,
                               std::string_view bytes);

Result<std::set<std::string>> collect_referenced_credentials(SettingsStore& store);
void delete_unreferenced_credential(SettingsStore& store, const std::string& entry);

}  // namespace tellora
