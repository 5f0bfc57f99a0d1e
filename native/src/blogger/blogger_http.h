// The HTTP client of one Blogger operation: https only, no redirects, proxies or retries,
// 8 seconds to connect and 18 for a whole request. Its transfers end when the run time
// stops, so the exit never waits for Google, and when the Blogger cutoff fires, so that a
// close that has to end is not held by them. Made per operation and dropped with it.
#pragma once

#include <memory>

#include "base/result.h"
#include "blogger/blogger.h"
#include "platform/http_client.h"
#include "platform/runtime.h"

namespace tellora {

// The client, or kBloggerFailedMessage when it cannot be made.
Result<std::shared_ptr<platform::HttpClient>> blogger_http_client(BloggerBackend& backend,
                                                                  const platform::Runtime& runtime);

}  // namespace tellora
