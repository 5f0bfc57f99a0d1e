/*
 * Sends provider requests and turns the way a transfer ended into a parsed reply or a failure.
 * query_local_runtime builds a small probe and runs send_api_request under a time limit and the
 * caller's cancel source. The two tasks in detail each end a transfer early, one on a signal and
 * one at a deadline.
 */
#include "ai/provider_api.h"

#include "ai/catalog_filter.h"

namespace tellora {

using Json = nlohmann::json;

namespace detail {

platform::Task<void> fire_when(platform::CancelSource signal, platform::CancelSource transfer) {
  co_await signal.wait();
  transfer.cancel();
}

// clock and expired are references and must outlive the task.
platform::Task<void> fire_at(const AiClock& clock, std::optional<AiClock::TimePoint> deadline,
                             platform::CancelSource transfer, bool& expired) {
  if (!deadline) {
    // No representable deadline: wait for nothing but the race's end.
    platform::CancelSource never;
    // Nothing cancels this local source, so the wait lasts until the task itself is ended.
    co_await never.wait();
    co_return;
  }
  co_await clock.sleep_until(*deadline);
  // Set before the cancel, so code woken by it can already tell a timeout from a user's
  // cancellation.
  expired = true;
  transfer.cancel();
}

}  // namespace detail

Result<ApiReply> read_api_response(const AiHttpResponse& response, std::string_view provider) {
  switch (response.end) {
    case AiHttpEnd::Answered:
      return interpret_api_response(response.status, response.headers, response.body, provider);
    // The body is dropped, but status and headers are still interpreted.
    case AiHttpEnd::TooLarge:
      return interpret_api_response(response.status, response.headers, std::nullopt, provider);
    case AiHttpEnd::NoAnswer:
    case AiHttpEnd::ReceiveFailed:
    case AiHttpEnd::Cancelled:
      break;
  }
  return fail(kApiConnectionMessage);
}

platform::Task<Result<ApiReply>> send_api_request(AiHttp& client, AiHttpRequest request,
                                                  std::string provider,
                                                  platform::CancelSource cancel) {
  auto response = co_await client.send(std::move(request), std::move(cancel));
  co_return read_api_response(response, provider);
}

// Gives nothing on any failure it detects, so callers cannot tell a timeout from an error reply.
// The client, clock and connection must outlive the call.
platform::Task<std::optional<Json>> query_local_runtime(AiHttp* client, const AiClock& clock,
                                                        const ResolvedConnection& connection,
                                                        std::string path, std::optional<Json> body,
                                                        platform::CancelSource cancel) {
  auto origin = local_runtime_origin(connection);
  if (!origin || client == nullptr) co_return std::nullopt;
  origin->path = std::move(path);
  AiHttpRequest request;
  request.url = origin->href();
  request.limit = kRuntimeProbeLimit;
  if (body) {
    try {
      request.body = body->dump();
    } catch (const Json::exception&) {
      co_return std::nullopt;
    }
    request.method = "POST";
    request.headers = {{"content-type", "application/json"}};
  } else {
    request.headers = {{"accept-encoding", "identity"}};
  }
  std::string provider = connection.provider;
  // The lambda owns its copy of the request but only borrows the client.
  std::function<platform::Task<Result<ApiReply>>(platform::CancelSource)> step =
      [client, request = std::move(request), provider](platform::CancelSource transfer) {
        return send_api_request(*client, request, provider, std::move(transfer));
      };
  auto reply = co_await run_cancellable<ApiReply>(clock, kProbeTimeLimit, std::move(cancel),
                                                  kAiCancelledMessage, std::move(step));
  if (!reply) co_return std::nullopt;
  co_return std::move(reply).value().body;
}

}  // namespace tellora
