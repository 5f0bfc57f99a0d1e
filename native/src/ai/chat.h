// `request_generation`: the one chat call of a generation. It builds the provider's request
// from a validated request, sends it once (no streaming, no retry), checks the answer and
// gives the `GenerationResult`. It records in the caller's `GenerationTrace` what the
// gateway billing follow-up needs even when the call fails.
//
// Runs inside the generate command's task; the caller races it against its cancel source
// and budget. No locks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ai/ai_http.h"
#include "base/result.h"
#include "platform/runtime.h"
#include "services/ai_clock.h"
#include "settings/connection_rules.h"
#include "settings/maker_site.h"

namespace tellora {

inline constexpr std::string_view kRequestTooLargeMessage = "AI isteği boyut sınırını aşıyor.";
inline constexpr std::string_view kSettingsChangedMessage =
    "Bağlantı ayarları değişti. Model listesini yenileyin.";
inline constexpr std::size_t kMaxChatBodyBytes = 512'000;

// Written by the chat call, read by the generate command after it ended in any way.
struct GenerationTrace {
  std::optional<nlohmann::json> billing;
  std::optional<std::uint16_t> reply_status;
  bool sent = false;
};

struct GenerationCall {
  std::chrono::nanoseconds budget;
  AiHttp* client = nullptr;  // null: no AI client
  const AiClock* clock = nullptr;
  ResolvedConnection connection;
  nlohmann::json request;
  nlohmann::json catalog;
  std::optional<std::string> idempotency_key;  // gateway connections only
  const std::atomic<std::uint64_t>* settings_generation = nullptr;
  std::uint64_t settings_snapshot = 0;
};

platform::Task<Result<nlohmann::json>> request_generation(GenerationCall call,
                                                          GenerationTrace& trace,
                                                          platform::CancelSource cancel);

// The current UTC time, RFC 3339 with milliseconds and "Z".
std::string utc_timestamp_millis();

}  // namespace tellora
