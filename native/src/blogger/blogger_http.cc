#include "blogger/blogger_http.h"

#include "blogger/blogger_messages.h"

namespace tellora {

Result<std::shared_ptr<platform::HttpClient>> blogger_http_client(
    const BloggerBackend& backend, const platform::Runtime& runtime) {
  platform::HttpClientOptions options;
  options.connect_timeout = std::chrono::seconds(8);
  options.total_timeout = std::chrono::seconds(18);
  options.threads = 1;  // one operation, one transfer at a time
  options.https_only = true;
  options.stop = runtime.stopping();
  options.routing = backend.routing();
  auto client = platform::make_curl_http_client(options);
  if (!client) return fail(kBloggerFailedMessage);
  return client;
}

}  // namespace tellora
