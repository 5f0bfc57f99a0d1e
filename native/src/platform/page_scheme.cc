/*
 * Answers WebKit's requests for the program's scheme from resource data held in memory.
 * register_page_scheme hands WebKit the callback `serve` together with a heap copy of the policy;
 * a request is then parsed, its authority checked, its path turned into a resource name by
 * page_resource_path, and the bytes sent with a type from mime_type_for. A request that fails
 * before bytes are found gets one and the same not-found error. The address tests share no state
 * with this path and work on text alone.
 */
#include "platform/page_scheme.h"

#include <webkit2/webkit2.h>

#include <array>
#include <utility>

#include "platform/startup_trace.h"

namespace tellora::platform {
namespace {

// Ends in a slash, and serve cuts off exactly this length to get the file name back for the MIME
// lookup.
constexpr std::string_view kResourceRoot = "/tellora/page/";

struct SchemeData {
  std::string security_policy;
};

// The size test comes first because the subtraction would wrap for a text shorter than the suffix,
// and substr would then throw.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  trace_startup("web-process");  // the page's first request comes from the web process
  const auto* scheme = static_cast<const SchemeData*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  // Without flags GLib decodes percent escapes, so the checks in page_resource_path see the
  // decoded characters: a path written with %2e%2e arrives there as ".." and is refused.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  bool own_host = parsed && g_uri_get_host(parsed) && kPageHost == g_uri_get_host(parsed) &&
                  g_uri_get_port(parsed) == -1 && !g_uri_get_userinfo(parsed);
  std::optional<std::string> resource;
  if (own_host) resource = page_resource_path(g_uri_get_path(parsed));
  // The parsed URI can go now: `resource` is a string of its own, not a view into the path.
  if (parsed) g_uri_unref(parsed);
  GBytes* bytes =
      resource ? g_resources_lookup_data(resource->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)
               : nullptr;
  if (!bytes) return finish_not_found(request);

  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // Bytes were found, so `resource` holds a value beginning with the root: /tellora/page/app.js is
  // cut to app.js and gives text/javascript.
  std::string mime = mime_type_for(resource->substr(kResourceRoot.size()));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // Once headers are set they are the whole header block, so the type goes in too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", scheme->security_policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's own references are dropped; the response keeps the stream and the stream
  // keeps the bytes for as long as WebKit reads them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

bool is_main_page(std::string_view address) {
  if (address.substr(0, kPageOrigin.size()) != kPageOrigin) return false;
  std::string_view path = address.substr(kPageOrigin.size());
  return path.empty() || path == "/" || (path.substr(0, 1) == "/" && path.substr(1) == kMainPage);
}

bool is_on_origin(std::string_view address, std::string_view origin) {
  return address.substr(0, origin.size()) == origin &&
         (address.size() == origin.size() || address[origin.size()] == '/');
}

std::string mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".ico", "image/x-icon"},
  }};
  // The comparison is case-sensitive and includes the dot, so ".mjs" is not caught by ".js" and
  // the order of the table does not matter. A name such as APP.JS falls through to the general
  // type.
  for (auto [extension, type] : kTypes) {
    if (ends_with(path, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<std::string> page_resource_path(std::string_view request_path) {
  if (request_path.empty() || request_path == "/") return std::string(kResourceRoot) + "index.html";
  if (request_path.front() != '/') return std::nullopt;
  // At least one character follows the slash, since "/" alone returned above; rest.back() below
  // relies on that. The double slash is sought in the whole request path, because `rest` has
  // already lost the first slash of "//app.js". So "/js/app.js" gives /tellora/page/js/app.js,
  // while "/js/" and "/a..b.js" give nothing.
  std::string_view rest = request_path.substr(1);
  // The bundle is flat apart from plain sub-folders; nothing escaped or relative is served.
  if (rest.find("..") != std::string_view::npos || rest.find('%') != std::string_view::npos ||
      request_path.find("//") != std::string_view::npos ||
      rest.find('\\') != std::string_view::npos || rest.back() == '/') {
    return std::nullopt;
  }
  return std::string(kResourceRoot) + std::string(rest);
}

void register_page_scheme(WebKitWebContext* context, std::string security_policy) {
  auto* data = new SchemeData{std::move(security_policy)};
  // WebKit owns `data` from here and frees it through the last lambda when it drops the
  // registration, so serve can read the policy on every request and nothing here may delete it.
  webkit_web_context_register_uri_scheme(
      context, std::string(kPageScheme).c_str(), serve, data,
      [](gpointer owned) { delete static_cast<SchemeData*>(owned); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kPageScheme).c_str());
}

}  // namespace tellora::platform
