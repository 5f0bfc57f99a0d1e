// The built-in application configuration: product identity, version, the page's
// content-security policy, the updater block and the command permissions. Built once per
// process on the start-up thread and read-only afterwards, shared without a lock.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "config/permissions.h"

namespace tellora::config {

inline constexpr std::string_view kProductName = "Tellora Vantor Preview";
inline constexpr std::string_view kVersion = "0.6.9";
// Reverse-domain prefix, product name, edition word and "preview".
inline constexpr std::string_view kIdentifier = "com.example.tellora.vantor.preview";
// The fixed part every credential-store service name must begin with.
inline constexpr std::string_view kIdentifierPrefix = kIdentifier.substr(0, 27);
static_assert(kIdentifier.size() == 34 && kIdentifierPrefix.back() == '.');

// The page may reach no address at all: commands travel over a script-message handler,
// not a connection, so `connect-src` grants nothing.
inline constexpr std::string_view kSecurityPolicy =
    "default-src 'self'; script-src 'self'; worker-src 'self'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'none'; "
    "font-src 'self' data:; object-src 'none'; frame-src 'none'; base-uri 'none'; "
    "form-action 'none'";

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
};

// Parses "major.minor.patch" with no pre-release or build part; throws std::invalid_argument.
SemanticVersion parse_semantic_version(std::string_view text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string security_policy;
  std::vector<std::string> capabilities;
  std::vector<std::string> icons;
  nlohmann::ordered_json plugin_settings;  // {"updater": {...}}
  std::string window_icon_png;             // empty when the icon could not be loaded
  PackageInfo package;
  PermissionData permissions;
};

// Builds the whole configuration. Throws when a value is invalid; the caller turns that
// into the start-up failure.
AppConfiguration build_app_configuration();

}  // namespace tellora::config
