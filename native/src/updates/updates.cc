#include "updates/updates.h"

namespace tellora {

nlohmann::ordered_json UpdateState::to_json() const {
  nlohmann::ordered_json record;
  record["version"] = version;
  record["status"] = status;
  record["automatic"] = automatic;
  record["message"] = message;
  record["canCheck"] = can_check;
  record["canInstall"] = can_install;
  return record;
}

UpdateBackend::UpdateBackend(const config::AppConfiguration& config)
    : state_{config.version, "unconfigured",
             false,          "Bu paket için imzalı güncelleme kanalı yapılandırılmadı.",
             false,          false} {}

UpdateState UpdateBackend::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void run_update_task() {}

Result<> mark_update_installing(UpdateBackend&, std::uint64_t) {
  return fail(kNoUpdateReadyMessage);
}

bool mark_update_failed(UpdateBackend&, std::uint64_t) { return false; }

std::optional<PendingUpdate> take_pending_update(UpdateBackend&, std::uint64_t) {
  return std::nullopt;
}

}  // namespace tellora
