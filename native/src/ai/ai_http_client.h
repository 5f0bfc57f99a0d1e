// The AI code's HTTP interface over the program's HTTP client: the body limit follows the
// reply's status (the caller's limit for a success, 16,384 bytes otherwise), and the
// client's outcomes map onto `AiHttpEnd`.
#pragma once

#include <memory>

#include "ai/ai_http.h"
#include "platform/http_client.h"

namespace tellora {

std::shared_ptr<AiHttp> make_ai_http(std::shared_ptr<platform::HttpClient> client);

}  // namespace tellora
