// Shared state of self-update. This build carries no update endpoint and no key, so the
// state is "unconfigured" for the whole run: no check runs and nothing can be installed.
// What the close protocol and the update commands ask of it is answered accordingly.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/app_configuration.h"

namespace tellora {

inline constexpr std::string_view kNoUpdateReadyMessage =
    "Kurulmaya hazır bir güncelleme bulunamadı.";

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

// A verified download waiting for installation; none exists in an unconfigured build.
struct PendingUpdate {};

class UpdateBackend {
 public:
  explicit UpdateBackend(const config::AppConfiguration& config);

  UpdateState snapshot() const;

 private:
  mutable std::mutex mutex_;
  UpdateState state_;  // guarded by mutex_
};

// The background update task: ends at once without an endpoint.
void run_update_task();

// Arms the prepared update for a close; an unconfigured build has none to arm.
Result<> mark_update_installing(UpdateBackend& updates, std::uint64_t epoch);
// Disarms an install armed for `epoch`; answers whether the state changed (and the page
// must be told).
bool mark_update_failed(UpdateBackend& updates, std::uint64_t epoch);
std::optional<PendingUpdate> take_pending_update(UpdateBackend& updates, std::uint64_t epoch);

}  // namespace tellora
