// The `generate` and `list_models` commands: after the trusted-window guard, the AI network
// work of one connection, framed by the AI gate, the registry of running API
// operations, the settings generation, the time limits and, for the metered gateway, the
// lookup of what became of an unclear operation. Each answers the result envelope; only the
// guard's refusal is the command's own error.
//
// Tasks of the run time; the connection is resolved on the blocking pool. Every way out
// releases the AI slot, the registration and the cancel handles (RAII).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/result.h"
#include "platform/invocation.h"
#include "platform/runtime.h"
#include "services/ai_backend.h"
#include "services/ai_clock.h"
#include "settings/connection_rules.h"

namespace tellora {

inline constexpr std::string_view kCancelledBeforeStartMessage =
    "AI isteği iptal edildi. Üretim başlatılmadı.";
inline constexpr std::string_view kCatalogTimeoutMessage =
    "Model kataloğu yüklenirken API isteği zaman aşımına uğradı. Metin üretimi başlatılmadı.";
inline constexpr std::string_view kBudgetUsedByCatalogMessage =
    "Model kataloğu yüklenirken API isteği zaman aşımına uğradı.";
inline constexpr std::string_view kCatalogInvalidMessage = "Model kataloğu geçersiz.";
inline constexpr std::string_view kModelNotAvailableMessage =
    "Seçilen model artık katalogda kullanılabilir değil. Model listesini yenileyin.";
inline constexpr std::string_view kLocalTimeoutMessage =
    "Yerel Ollama modeli zamanında yanıt vermedi. Daha kısa bir bölüm veya farklı bir yerel "
    "model seçin.";
inline constexpr std::string_view kRemoteTimeoutMessage =
    "API isteği zaman aşımına uğradı. Metin değiştirilmedi; sağlayıcıda işlem sürüyor olabilir.";
inline constexpr std::string_view kBillingAddressMessage = "Gateway işlem adresi geçersiz.";

inline constexpr std::size_t kMaxGenerationRequestBytes = 512'000;

// `request` is the command's argument as read; the envelope's value is a
// `GenerationResult`. `clock` times the limits; the program passes the system's.
platform::Task<Result<nlohmann::ordered_json>> generate(AiBackend ai, platform::Runtime& runtime,
                                                        const platform::CallingWindow& window,
                                                        nlohmann::json request,
                                                        std::shared_ptr<const AiClock> clock);
platform::Task<Result<nlohmann::ordered_json>> generate(AiBackend ai, platform::Runtime& runtime,
                                                        const platform::CallingWindow& window,
                                                        nlohmann::json request);

// The envelope's value is the connection's `ModelCatalog`.
platform::Task<Result<nlohmann::ordered_json>> list_models(AiBackend ai, platform::Runtime& runtime,
                                                           const platform::CallingWindow& window,
                                                           std::string connection_id,
                                                           std::shared_ptr<const AiClock> clock);

}  // namespace tellora
