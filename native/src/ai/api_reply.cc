/*
 * Turns a received status, header list and body into a JSON object or one message for the user. A
 * success needs a body that parses to an object without a reported error. Other statuses end as a
 * failure, with the gateway's own error looked up first and the general text for the status as the
 * fallback.
 */
#include "ai/api_reply.h"

#include <algorithm>

#include "ai/billing.h"
#include "ai/text_rules.h"
#include "base/ascii.h"
#include "commands/bounded_json.h"
#include "platform/http_client.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

}  // namespace

std::optional<Json> parse_reply_json(std::string_view body) {
  // nlohmann skips a byte order mark; a reply that starts with one is not one JSON value.
  if (body.starts_with("\xEF\xBB\xBF") || !depth_within_limit(body, kMaxReplyDepth)) {
    return std::nullopt;
  }
  // With exceptions switched off, bad JSON comes back as a discarded value.
  Json value = Json::parse(body, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool is_json_like_content_type(const HeaderList& headers) {
  auto header = find_header(headers, "content-type");
  if (!header || !is_printable_ascii(*header)) return true;
  // Parameters are cut off first: "Application/JSON; charset=utf-8" becomes "application/json".
  std::string media = ascii_lowercase(platform::trim_ows(header->substr(0, header->find(';'))));
  if (media == "application/json") return true;
  return media.size() >= 12 && media.starts_with("application/") && media.ends_with("+json");
}

Result<ApiReply> interpret_api_response(long status, HeaderList headers,
                                        const std::optional<std::string>& body,
                                        std::string_view provider) {
  if (is_success_status(status)) {
    if (!body) return fail(kApiTooLargeMessage);
    auto value = parse_reply_json(*body);
    if (!value || !value->is_object()) return fail(kApiInvalidJsonMessage);
    auto error = value->find("error");
    // Null and false count as no error; 0, an empty string or an empty object still refuses the
    // reply.
    if (error != value->end() && !error->is_null() && *error != false) {
      return fail(kApiRefusedMessage);
    }
    return ApiReply{std::move(*value), std::move(headers)};
  }
  if (provider == "gateway" && body && is_json_like_content_type(headers)) {
    auto value = parse_reply_json(*body);
    if (value && value->is_object()) {
      if (auto text = gateway_error_message(status, *value)) return fail(*text);
    }
  }
  return fail(http_status_message(status, provider));
}

}  // namespace tellora
