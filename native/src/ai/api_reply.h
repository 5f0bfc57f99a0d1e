// How a provider's reply becomes an `ApiReply` (its JSON object and response headers) or one
// Turkish message: the byte limits, the strict JSON reading and the mapping of error
// statuses. The exchange itself is in provider_api.h; these are its pure steps.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ai/api_types.h"
#include "base/result.h"
#include "services/api_messages.h"

namespace tellora {

inline constexpr std::string_view kApiTooLargeMessage = "API yanıtı boyut sınırını aşıyor.";
inline constexpr std::string_view kApiInvalidJsonMessage = "API geçerli JSON döndürmedi.";
inline constexpr std::string_view kApiRefusedMessage =
    "Sağlayıcı AI isteğini reddetti. Bağlantı ve model ayarlarını kontrol edin.";

inline constexpr std::size_t kCatalogReplyLimit = 2'000'000;
inline constexpr std::size_t kChatReplyLimit = 1'000'000;
inline constexpr std::size_t kRuntimeProbeLimit = 64'000;
inline constexpr std::size_t kBillingLookupLimit = 16'384;
inline constexpr std::size_t kErrorReplyLimit = 16'384;
inline constexpr std::size_t kMaxReplyDepth = 128;

struct ApiReply {
  nlohmann::json body;  // always an object
  HeaderList headers;
};

// Whether the status is a success (200 to 299).
inline bool is_success_status(long status) { return status >= 200 && status <= 299; }

// The most body bytes read for a reply of this status: the caller's limit for a success,
// 16,384 otherwise.
inline std::size_t reply_limit(long status, std::size_t caller_limit) {
  return is_success_status(status) ? caller_limit : kErrorReplyLimit;
}

// One JSON value in UTF-8 with only JSON white space around it, nested at most 128 deep;
// nothing for anything else.
std::optional<nlohmann::json> parse_reply_json(std::string_view body);

// Whether the "content-type" header lets a gateway error body be read as JSON.
bool is_json_like_content_type(const HeaderList& headers);

// The reply of a received response: `body` is nothing when it was larger than the limit of
// `reply_limit` (declared or received).
Result<ApiReply> interpret_api_response(long status, HeaderList headers,
                                        const std::optional<std::string>& body,
                                        std::string_view provider);

}  // namespace tellora
