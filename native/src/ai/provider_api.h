// The exchange layer shared by the model catalogue, chat generation and the gateway's
// billing lookup: one request sent through the AI HTTP client and its reply read into an
// `ApiReply` or one Turkish message; the forgiving probe of a local model runtime; and
// `run_cancellable`, which races one step against its cancel source and a time limit.
//
// Runs as tasks of the run time; no locks. Nothing here logs; no provider text reaches the
// user except through the program's tables of messages.
#pragma once

#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "ai/ai_http.h"
#include "ai/api_reply.h"
#include "base/result.h"
#include "platform/runtime.h"
#include "services/ai_clock.h"
#include "services/api_messages.h"
#include "settings/connection_rules.h"
#include "settings/maker_site.h"

namespace tellora {

inline constexpr std::string_view kAiCancelledMessage = "AI isteği iptal edildi.";
inline constexpr auto kProbeTimeLimit = std::chrono::seconds(5);

// Sends `request` and reads the reply with `read_api_response`. A transport failure gives
// kApiConnectionMessage.
platform::Task<Result<ApiReply>> send_api_request(AiHttp& client, AiHttpRequest request,
                                                  std::string provider,
                                                  platform::CancelSource cancel);

// The reply of a received response.
Result<ApiReply> read_api_response(const AiHttpResponse& response, std::string_view provider);

// A JSON probe of the local runtime at `path` of its origin (GET, or POST of `body`), without
// key headers, bounded by 64,000 bytes and 5 seconds; nothing on any failure and for a
// connection that is not a local runtime.
platform::Task<std::optional<nlohmann::json>> query_local_runtime(
    AiHttp* client, const AiClock& clock, const ResolvedConnection& connection, std::string path,
    std::optional<nlohmann::json> body, platform::CancelSource cancel);

namespace detail {
platform::Task<void> fire_when(platform::CancelSource signal, platform::CancelSource transfer);
platform::Task<void> fire_at(const AiClock& clock, std::optional<AiClock::TimePoint> deadline,
                             platform::CancelSource transfer, bool& expired);
}  // namespace detail

// Runs `step` with a transfer cancel source that fires when `cancel` fires or the time limit
// passes, so its network work stops at once. Already cancelled: kAiCancelledMessage without
// starting the step. Cancelled (checked first): kAiCancelledMessage; limit reached:
// `timeout_text`; otherwise the step's own result.
template <class T>
platform::Task<Result<T>> run_cancellable(
    const AiClock& clock, std::chrono::nanoseconds timeout, platform::CancelSource cancel,
    std::string_view timeout_text,
    std::function<platform::Task<Result<T>>(platform::CancelSource)> step) {
  using namespace asio::experimental::awaitable_operators;
  if (cancel.cancelled()) co_return fail(kAiCancelledMessage);
  platform::CancelSource transfer;
  bool expired = false;
  auto deadline = clock.deadline_after(timeout);
  auto work = step(transfer);
  auto watch = detail::fire_when(cancel, transfer);
  auto expire = detail::fire_at(clock, deadline, transfer, expired);
  auto race = platform::in_turn(std::move(work) || std::move(watch) || std::move(expire));
  auto outcome = co_await std::move(race);
  transfer.cancel();
  if (cancel.cancelled()) co_return fail(kAiCancelledMessage);
  if (expired) co_return fail(timeout_text);
  if (outcome.index() != 0) co_return fail(kAiCancelledMessage);
  co_return std::get<0>(std::move(outcome));
}

}  // namespace tellora
