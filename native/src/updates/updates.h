// Shared state of self-update: whether the build carries a signed update channel (fixed at
// start-up), the status and message the page shows, the automatic-check flag, the verified
// download waiting for installation and the close it is armed for. Checks are single-flight
// through a one-permit check lock that is only ever tried, never waited for.
//
// Thread safety: endpoint, key, preference path and version are fixed before the object is
// shared. The state sits behind a poisonable lock held only for copies and assignments (and
// the preference file's replacement); events go out after it is released, through the
// emitter the caller passes, which must not wait for the UI thread. A poisoned lock answers
// the generic failure and is never repaired.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/close_signal.h"
#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "config/app_configuration.h"
#include "platform/file_system.h"
#include "platform/http_client.h"
#include "platform/program_file.h"
#include "platform/runtime.h"
#include "platform/url.h"
#include "updates/update_manifest.h"

namespace tellora {

inline constexpr std::string_view kNoUpdateReadyMessage =
    "Kurulmaya hazır bir güncelleme bulunamadı.";
inline constexpr std::size_t kMaxManifestBytes = 256'000;
inline constexpr std::size_t kMaxInstallerBytes = std::size_t{1} << 28;

struct UpdateState {
  std::string version;
  std::string status;
  bool automatic = false;
  std::string message;
  bool can_check = false;
  bool can_install = false;

  // The page's record, keys in their fixed order.
  nlohmann::ordered_json to_json() const;
};

// The release a check found and verified, with the installer bytes; copies share the bytes.
struct VerifiedUpdate {
  UpdateDescription description;
  std::shared_ptr<const std::string> bytes;
};

// Sends "tellora:update-state" with the record to the main window, if there is one.
using UpdateEmitter = std::function<void(const nlohmann::ordered_json& state)>;

// Builds the HTTP client of one check run.
using UpdateClientFactory =
    std::function<std::shared_ptr<platform::HttpClient>(const platform::HttpClientOptions&)>;

// Limits of a check run; tests shorten them.
struct UpdateCheckLimits {
  std::chrono::milliseconds connect_timeout{8'000};
  std::chrono::milliseconds total_timeout{55'000};
  std::size_t manifest_bytes = kMaxManifestBytes;
  std::size_t installer_bytes = kMaxInstallerBytes;
};

struct UpdateBackendOptions {
  platform::HttpTestRouting routing;  // empty in the program users run
  // The end-to-end build's test updater block (JSON text, empty when none was given); absent
  // in the program users run, which keeps the built-in block.
  std::optional<std::string> test_updater;
  UpdateClientFactory client_factory;  // none: the libcurl client
  UpdateCheckLimits limits;
  // The file an install replaces and the restart runs; none: every install fails.
  std::shared_ptr<platform::ProgramFile> program;
};

class UpdateBackend;

// Held by a check run for its whole duration; gives the check lock's permit back when dropped.
class UpdateCheckPermit {
 public:
  UpdateCheckPermit(UpdateCheckPermit&& other) noexcept
      : held_(std::exchange(other.held_, nullptr)) {}
  UpdateCheckPermit& operator=(UpdateCheckPermit&&) = delete;
  ~UpdateCheckPermit() {
    if (held_ != nullptr) held_->store(false);
  }

 private:
  friend class UpdateBackend;
  explicit UpdateCheckPermit(std::atomic<bool>* held) : held_(held) {}
  std::atomic<bool>* held_;
};

class UpdateBackend {
 public:
  // What sits behind the state lock.
  struct Record {
    std::string status;
    std::string message;
    bool automatic = false;
    std::optional<VerifiedUpdate> verified;
    std::optional<std::uint64_t> armed_install;  // a close epoch
  };

  const std::optional<platform::Url>& endpoint() const { return endpoint_; }
  const std::string& public_key() const { return public_key_; }
  const std::filesystem::path& preference_path() const { return preference_path_; }
  const std::string& version() const { return version_; }
  const UpdateBackendOptions& options() const { return options_; }
  platform::ProgramFile* program() const { return options_.program.get(); }
  PoisonableMutex<Record>& state() { return state_; }

  // The check lock's one permit, or nothing when a run holds it. Never waits.
  std::optional<UpdateCheckPermit> try_check_permit();

  // The signal of the current close, which ends a check's transfers: fired by
  // mark_updates_closing, renewed after an abort.
  platform::CancelSource close_signal() const { return closing_.current(); }
  void mark_closing() const { closing_.fire(); }
  void resume_after_close_abort() const { closing_.renew(); }

 private:
  friend std::shared_ptr<UpdateBackend> init_update_controller(
      const config::AppConfiguration& config, const std::filesystem::path& data_folder,
      UpdateBackendOptions options);
  // The controller of the updater block in `plugin_settings`, its preference file in
  // `data_folder`.
  UpdateBackend(const nlohmann::ordered_json& plugin_settings, std::string version,
                const std::filesystem::path& data_folder, UpdateBackendOptions options);

  std::optional<platform::Url> endpoint_;
  std::string public_key_;  // the updater block's key text, when the endpoint was accepted
  std::filesystem::path preference_path_;
  std::string version_;
  UpdateBackendOptions options_;
  PoisonableMutex<Record> state_;
  std::atomic<bool> check_running_{false};
  CloseSignal closing_;
};

// The controller of the updater block `updater_settings` picks for this process.
std::shared_ptr<UpdateBackend> init_update_controller(const config::AppConfiguration& config,
                                                      const std::filesystem::path& data_folder,
                                                      UpdateBackendOptions options = {});

// The page's record of the current state; kUpdateFailedMessage on a poisoned lock.
Result<UpdateState> update_state_snapshot(UpdateBackend& updates);
// Sends a fresh snapshot; nothing when the lock is poisoned.
void emit_update_state(UpdateBackend& updates, const UpdateEmitter& emit);
// Replaces status and message together, then announces them.
Result<> set_update_status(UpdateBackend& updates, const UpdateEmitter& emit,
                           std::string_view status, std::string_view message);

// Arms the held update for the close with `epoch`; kNoUpdateReadyMessage when nothing is
// held, something is armed already or a check runs.
Result<> mark_update_installing(UpdateBackend& updates, std::uint64_t epoch,
                                const UpdateEmitter& emit);
// Disarms an install armed for `epoch` and announces the failure; any other epoch changes
// nothing.
void mark_update_failed(UpdateBackend& updates, std::uint64_t epoch, const UpdateEmitter& emit);
// The held update when it is armed for `epoch` (the bytes shared); the state stays.
std::optional<VerifiedUpdate> take_pending_update(UpdateBackend& updates, std::uint64_t epoch);

// The close protocol's hooks: a close ends a running check, whose download is only held in
// memory and is dropped with the process (the run ends "idle", saying that it stopped); an
// abort lets later checks run again.
void mark_updates_closing(const UpdateBackend& updates);
void resume_updates_after_close_abort(const UpdateBackend& updates);

// GETs `url` with only the two headers "accept: MEDIA_TYPE" and "accept-encoding: identity";
// the body of a 2xx answer of at most `limit` bytes, else kUpdateFailedMessage (also when
// `cancel` fires first).
platform::Task<Result<std::string>> fetch_update_resource(
    platform::HttpClient& client, const platform::Url& url, std::string_view media_type,
    std::size_t limit, std::optional<platform::CancelSource> cancel = std::nullopt);

// One check: the manifest, and for a newer release the signed installer from the same
// origin, held when it verifies. Answers the state at its end, or kUpdateFailedMessage when
// the state lock is poisoned. Does nothing while another run, a held update or an armed
// install exists, and nothing without an endpoint.
platform::Task<Result<UpdateState>> run_update_check(UpdateBackend& updates, UpdateEmitter emit);

// The page's check command after the window guard.
platform::Task<Result<UpdateState>> check_for_updates(UpdateBackend& updates, UpdateEmitter emit);

// Waits of the background task; false when the program is closing and the task should end.
class UpdateTaskClock {
 public:
  virtual ~UpdateTaskClock() = default;
  virtual platform::Task<bool> pause(std::chrono::seconds duration) = 0;
};
// Asio timers; never reports a close (the task ends with the run time).
std::shared_ptr<UpdateTaskClock> system_update_task_clock();

inline constexpr std::chrono::seconds kFirstUpdateCheckDelay{10};
inline constexpr std::chrono::seconds kUpdateCheckPause{14'400};

// The background checks: 10 s after it starts, then 14,400 s after each wake-up's work, a
// check whenever the automatic flag is on. Ends at once without an endpoint.
platform::Task<void> run_update_task(UpdateBackend& updates, UpdateEmitter emit,
                                     std::shared_ptr<UpdateTaskClock> clock);

// The preference command after the window guard: writes the file and the flag together
// under the state lock; an unconfigured build answers its state and writes nothing.
Result<UpdateState> write_update_preference(
    UpdateBackend& updates, const UpdateEmitter& emit, bool automatic,
    platform::FileSystem& files = platform::posix_file_system());

}  // namespace tellora
