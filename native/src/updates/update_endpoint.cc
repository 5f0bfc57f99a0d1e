/*
 * Decides whether an updater block may be used and compares addresses. Acceptance goes from the
 * block's flags and key to its single endpoint, and the first failed condition ends it with
 * nothing.
 */
#include "updates/update_endpoint.h"

#include <string>

#include "commands/text_measures.h"

namespace tellora {
namespace {

using nlohmann::ordered_json;

// Answers null both for a missing key and for a value that is not an object, so callers need no
// type check first.
const ordered_json* member(const ordered_json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool is_true(const ordered_json* value) {
  return value && value->is_boolean() && value->get<bool>();
}

}  // namespace

std::optional<platform::Url> accept_update_endpoint(const ordered_json& plugin_settings) {
  const ordered_json* block = member(plugin_settings, "updater");
  if (!block) return std::nullopt;
  const ordered_json* pubkey = member(*block, "pubkey");
  // The signed-version flag must be the boolean true; a missing value, a number or the string
  // "true" does not count. A key of white space alone is refused like an empty one.
  if (!is_true(member(*block, "requireSignedVersion")) || !pubkey || !pubkey->is_string() ||
      trim_unicode_whitespace(pubkey->get_ref<const std::string&>()).empty() ||
      is_true(member(*block, "dangerousInsecureTransportProtocol")) ||
      is_true(member(*block, "dangerousAcceptInvalidCerts")) ||
      is_true(member(*block, "dangerousAcceptInvalidHostnames"))) {
    return std::nullopt;
  }
  const ordered_json* endpoints = member(*block, "endpoints");
  if (!endpoints || !endpoints->is_array() || endpoints->size() != 1 ||
      !(*endpoints)[0].is_string()) {
    return std::nullopt;
  }
  const auto& text = (*endpoints)[0].get_ref<const std::string&>();
  auto url = platform::parse_url(text);
  // The query is tested here because check_https_endpoint leaves it to its caller. A brace
  // anywhere in the written text marks a template.
  if (!url || !check_https_endpoint(*url) || url->query || text.find('{') != std::string::npos) {
    return std::nullopt;
  }
  return url;
}

bool check_https_endpoint(const platform::Url& url) {
  return url.scheme == "https" && !url.host.empty() && url.username.empty() &&
         url.password.empty() && !url.fragment;
}

bool same_origin(const platform::Url& a, const platform::Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace tellora
