// The narrow HTTP interface the AI code sends through: one request, its headers in order,
// and an answer whose body is bounded by the limit of `reply_limit` for its status (the
// caller's limit for a success, 16,384 bytes otherwise), checked on the declared length
// before the body is read and on the received bytes while it is read. A fired cancel
// source ends the transfer at once. Implemented over the program's libcurl client
// (ai_http_client.cc) and by an in-memory fake in the tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ai/api_types.h"
#include "platform/runtime.h"

namespace tellora {

struct AiHttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  std::size_t limit = 0;  // the body limit of a success reply
};

enum class AiHttpEnd {
  Answered,       // a final status and the whole body
  NoAnswer,       // no final status: name, connection, TLS, time limit
  TooLarge,       // the status arrived; the declared or received body exceeded its limit
  ReceiveFailed,  // the status arrived; the body did not complete
  Cancelled,      // the cancel source fired
};

struct AiHttpResponse {
  AiHttpEnd end = AiHttpEnd::NoAnswer;
  long status = 0;
  HeaderList headers;  // names in lower case, a repeated header joined with ", "
  std::string body;
};

class AiHttp {
 public:
  virtual ~AiHttp() = default;
  virtual platform::Task<AiHttpResponse> send(AiHttpRequest request,
                                              platform::CancelSource cancel) = 0;
};

}  // namespace tellora
