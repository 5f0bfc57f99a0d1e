// Shared state of the AI, settings and account commands. For now it carries what the close
// protocol needs of it: the AI gate with its closing mark, the current generation and the
// count of running API operations, plus the credential store for API keys and the session
// token. Safe from any thread; the gate has its own lock, never held with another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/poisonable_mutex.h"
#include "settings/credential_store.h"

namespace tellora {

inline constexpr std::string_view kAiUnavailableMessage =
    "AI işlemi tamamlanamadı. Bağlantı ayarlarını kontrol edin.";

struct AiGate {
  std::optional<std::uint64_t> closing;  // the close epoch that is under way
  bool request_current = false;          // a generation is running
  std::uint32_t running_operations = 0;  // API operations in flight
};

class AiBackend {
 public:
  AiBackend(std::filesystem::path data_folder, std::shared_ptr<CredentialOperations> credentials);

  PoisonableMutex<AiGate>& gate() { return gate_; }
  const std::filesystem::path& data_folder() const { return data_folder_; }
  CredentialOperations& credentials() { return *credentials_; }

 private:
  std::filesystem::path data_folder_;
  std::shared_ptr<CredentialOperations> credentials_;
  PoisonableMutex<AiGate> gate_;
};

// Marks the AI gate closing for `epoch`; does nothing on a poisoned lock.
void mark_ai_closing(AiBackend& ai, std::uint64_t epoch);
// Clears the closing mark when it holds `epoch`; does nothing on a poisoned lock.
void resume_ai_after_close_abort(AiBackend& ai, std::uint64_t epoch);

}  // namespace tellora
