/*
 * Assembles the start-up configuration from constants, the embedded window icon and the resolved
 * command permissions. A malformed version throws out of build_app_configuration, while a
 * std::runtime_error from loading the icon is only logged and leaves the icon empty.
 */
#include "config/app_configuration.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "config/update_channel.h"
#include "platform/embedded_files.h"

namespace tellora::config {
namespace {

unsigned parse_number(std::string_view part) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  bool leading_zero = part.size() > 1 && part.front() == '0';
  // The whole part must be digits: from_chars stops at the first other character, so "3-rc" ends
  // early and is refused, as is a value too large for unsigned. A lone "0" passes, "06" does not.
  if (part.empty() || error != std::errc() || end != part.data() + part.size() || leading_zero) {
    throw std::invalid_argument("not a semantic version");
  }
  return value;
}

nlohmann::ordered_json updater_block() {
  nlohmann::ordered_json updater = nlohmann::ordered_json::object();
  updater["endpoints"] = nlohmann::ordered_json::array();
  // Without an endpoint the list stays an empty array rather than holding an empty string.
  if (!kUpdateEndpoint.empty()) updater["endpoints"].push_back(kUpdateEndpoint);
  updater["pubkey"] = kUpdatePublicKey;
  updater["requireSignedVersion"] = true;
  return updater;
}

std::string load_window_icon() {
  try {
    return platform::embedded_file("/tellora/native/icon.png");
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "tellora: the window icon could not be loaded: %s\n", error.what());
    return {};
  }
}

}  // namespace

SemanticVersion parse_semantic_version(std::string_view text) {
  auto first = text.find('.');
  auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) throw std::invalid_argument("not a semantic version");
  return {parse_number(text.substr(0, first)),
          parse_number(text.substr(first + 1, second - first - 1)),
          parse_number(text.substr(second + 1))};
}

AppConfiguration build_app_configuration() {
  AppConfiguration config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;
  config.security_policy = kSecurityPolicy;
  config.capabilities = {"main-native-io"};
  config.icons = {"icons/icon.png"};
  config.plugin_settings = nlohmann::ordered_json::object();
  config.plugin_settings["updater"] = updater_block();
  config.window_icon_png = load_window_icon();
  config.package = {config.product_name, parse_semantic_version(config.version)};
  config.permissions = build_permissions();
  return config;
}

}  // namespace tellora::config
