// The program's own origin, tellora://localhost/: serves the page files compiled into the
// executable (a compressed GResource bundle under /tellora/page/) with their MIME types and
// the content-security policy as a response header. The scheme is registered as secure and
// CORS-enabled so that the page is a secure context (crypto.randomUUID, module workers).
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace tellora::platform {

inline constexpr std::string_view kPageScheme = "tellora";
inline constexpr std::string_view kPageHost = "localhost";
// The program's own origin, kPageScheme "://" kPageHost: the one definition of it.
inline constexpr std::string_view kPageOrigin = "tellora://localhost";
static_assert(kPageOrigin.substr(0, kPageScheme.size()) == kPageScheme &&
              kPageOrigin.substr(kPageScheme.size(), 3) == "://" &&
              kPageOrigin.substr(kPageScheme.size() + 3) == kPageHost);
// The page file that window "main" shows.
inline constexpr std::string_view kMainPage = "index.html";

// True exactly for the addresses of the main page, compared byte for byte: the origin
// alone, with "/" and with "/" kMainPage.
bool is_main_page(std::string_view address);

// True for an address of `origin` (any path).
bool is_on_origin(std::string_view address, std::string_view origin);
// True for an address of the program's own origin (any path).
inline bool is_own_page(std::string_view address) { return is_on_origin(address, kPageOrigin); }

// The MIME type the page file at `path` is served with.
std::string mime_type_for(std::string_view path);

// The resource path of the embedded file that a request path names ("/" and "" name
// "index.html"), or nothing for a path that cannot name one (dot segments, escapes).
std::optional<std::string> page_resource_path(std::string_view request_path);

// Registers the scheme on `context`. Call once per context, on the UI thread.
void register_page_scheme(WebKitWebContext* context, std::string security_policy);

}  // namespace tellora::platform
