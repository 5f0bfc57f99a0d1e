/*
 * Chooses the updater settings, letting a test block through only when its endpoint is accepted
 * and its host appears in the test routing.
 */
#include "updates/update_channel.h"

#include <algorithm>

#include "updates/update_endpoint.h"

namespace tellora {

nlohmann::ordered_json updater_settings(const nlohmann::ordered_json& built,
                                        const std::optional<std::string>& test_block,
                                        const platform::HttpTestRouting& routing) {
  if (!test_block) return built;
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  // Unreadable text yields a discarded value instead of an exception; that is not an object, so
  // the endpoint check below refuses it.
  settings["updater"] = nlohmann::ordered_json::parse(*test_block, nullptr, false);
  const auto endpoint = accept_update_endpoint(settings);
  const bool routed =
      endpoint && std::any_of(routing.connect_to.begin(), routing.connect_to.end(),
                              [&](const auto& entry) { return entry.first == endpoint->host; });
  if (!routed) return nlohmann::ordered_json::object();
  return settings;
}

}  // namespace tellora
