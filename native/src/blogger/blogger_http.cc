#include "blogger/blogger_http.h"

#include "blogger/blogger_messages.h"

namespace tellora {
namespace {

using platform::HttpOutcome;
using platform::HttpOutcomeKind;
using platform::Task;

// The operation's client whose exchanges end when the cutoff fires; one asked after that
// is not sent at all.
class CutoffHttpClient final : public platform::HttpClient {
 public:
  CutoffHttpClient(std::shared_ptr<platform::HttpClient> inner,
                   BloggerCancelSignal::Subscription cutoff)
      : inner_(std::move(inner)), cutoff_(std::move(cutoff)) {}

  // A request with its own cancel keeps it: the connect wait's is fired at every close.
  Task<HttpOutcome> send(platform::HttpRequest request,
                         std::optional<platform::CancelSource> cancel) override {
    if (cutoff_.advanced().cancelled()) co_return HttpOutcome{HttpOutcomeKind::NotSent, {}};
    if (!cancel) cancel = cutoff_.advanced();
    auto sending = inner_->send(std::move(request), std::move(cancel));
    co_return co_await std::move(sending);
  }

 private:
  std::shared_ptr<platform::HttpClient> inner_;
  BloggerCancelSignal::Subscription cutoff_;
};

}  // namespace

Result<std::shared_ptr<platform::HttpClient>> blogger_http_client(
    BloggerBackend& backend, const platform::Runtime& runtime) {
  platform::HttpClientOptions options;
  options.connect_timeout = std::chrono::seconds(8);
  options.total_timeout = std::chrono::seconds(18);
  options.threads = 1;  // one operation, one transfer at a time
  options.https_only = true;
  options.stop = runtime.stopping();
  options.routing = backend.routing();
  auto client = platform::make_curl_http_client(options);
  if (!client) return fail(kBloggerFailedMessage);
  return std::shared_ptr<platform::HttpClient>(
      std::make_shared<CutoffHttpClient>(std::move(client), backend.cutoff_signal().subscribe()));
}

}  // namespace tellora
