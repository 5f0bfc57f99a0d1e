// Which update channel a build carries: the updater block of the configuration is taken only
// when it asks for signed versions, names a key, sets none of the facility's unsafe flags and
// names exactly one https address without credentials, query, fragment or template. Pure
// functions; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "platform/url.h"

namespace tellora {

// The manifest address of the updater block under `plugin_settings`["updater"], or nothing
// when the block is not accepted (and self-update stays unconfigured).
std::optional<platform::Url> accept_update_endpoint(const nlohmann::ordered_json& plugin_settings);

// Scheme https, no user name, no password, no fragment (a host is always present in a parsed
// URL). The port and the query are not looked at.
bool check_https_endpoint(const platform::Url& url);

// The same scheme, host and port (an unwritten port is the scheme's default; the parser writes
// IP addresses in one canonical form, so they compare by value).
bool same_origin(const platform::Url& a, const platform::Url& b);

}  // namespace tellora
