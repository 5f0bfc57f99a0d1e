/*
 * Carries one AI request over to the platform's HTTP client and its outcome back. The coroutine
 * moves the request's fields across, waits for the client, then copies status and headers before
 * it looks at how the transfer ended. The object holds nothing but a shared client, so one request
 * leaves no state here for the next.
 */
#include "ai/ai_http_client.h"

#include "ai/api_reply.h"

namespace tellora {
namespace {

class ClientAiHttp final : public AiHttp {
 public:
  explicit ClientAiHttp(std::shared_ptr<platform::HttpClient> client)
      : client_(std::move(client)) {}

  platform::Task<AiHttpResponse> send(AiHttpRequest request,
                                      platform::CancelSource cancel) override {
    platform::HttpRequest outgoing;
    outgoing.method = std::move(request.method);
    outgoing.url = std::move(request.url);
    for (auto& [name, value] : request.headers) {
      outgoing.headers.push_back({std::move(name), std::move(value)});
    }
    outgoing.body = std::move(request.body);
    std::size_t limit = request.limit;
    // The fixed limit is the larger of the two values the function below can return: a caller
    // limit of 1,000 gives 16,384, one of 64,000 stays 64,000.
    outgoing.body_limit = std::max(limit, kErrorReplyLimit);
    outgoing.body_limit_for = [limit](long status) { return reply_limit(status, limit); };
    auto outcome = co_await client_->send(std::move(outgoing), std::move(cancel));
    AiHttpResponse response;
    response.status = outcome.response.status;
    for (auto& header : outcome.response.headers) {
      response.headers.emplace_back(std::move(header.name), std::move(header.value));
    }
    switch (outcome.kind) {
      case platform::HttpOutcomeKind::Answered:
        response.end = AiHttpEnd::Answered;
        response.body = std::move(outcome.response.body);
        break;
      // The body stays empty from here on; status and headers have already been copied above.
      case platform::HttpOutcomeKind::TooLarge:
        response.end = AiHttpEnd::TooLarge;
        break;
      case platform::HttpOutcomeKind::ReceiveFailed:
        response.end = AiHttpEnd::ReceiveFailed;
        break;
      case platform::HttpOutcomeKind::Cancelled:
        response.end = AiHttpEnd::Cancelled;
        break;
      case platform::HttpOutcomeKind::NoAnswer:
      // A request that was not sent looks the same to the caller as one without an answer.
      case platform::HttpOutcomeKind::NotSent:
        response.end = AiHttpEnd::NoAnswer;
        break;
    }
    co_return response;
  }

 private:
  std::shared_ptr<platform::HttpClient> client_;
};

}  // namespace

std::shared_ptr<AiHttp> make_ai_http(std::shared_ptr<platform::HttpClient> client) {
  // A null client gives a null result, so `send` can use `client_` unchecked.
  if (!client) return nullptr;
  return std::make_shared<ClientAiHttp>(std::move(client));
}

}  // namespace tellora
