/*
 * Checks which updater settings result from a built-in block, an optional test block and the test
 * routing. Without a test block the built-in settings stay. A test block that is given either
 * replaces them, when it is accepted and its host is routed, or leaves an empty object, so it
 * never falls back to the built-in block.
 */
#include "updates/update_channel.h"

#include <gtest/gtest.h>

#include <string>

namespace tellora {
namespace {

using nlohmann::ordered_json;

const ordered_json kBuilt = {
    {"updater",
     {{"endpoints", ordered_json::array()}, {"pubkey", ""}, {"requireSignedVersion", true}}}};

// The endpoint is pasted into the JSON text unescaped, so it must hold no quotes or backslashes.
std::string test_block(const std::string& endpoint) {
  return R"({"endpoints":[")" + endpoint + R"("],"pubkey":"UldRCg==","requireSignedVersion":true})";
}

platform::HttpTestRouting routing_of(const char* host) {
  platform::HttpTestRouting routing;
  // Sends connections for `host` to a port on the loopback address.
  routing.connect_to.emplace_back(host, "127.0.0.1:4443");
  return routing;
}

TEST(UpdateChannel, TakesATestBlockOnlyWhenItsHostGoesToLoopback) {
  const std::string routed = test_block("https://updates.example/tellora/manifest.json");
  // nullopt means no test block exists, whereas an empty string is a block given without content
  // and yields an empty object. Routing goes by host name alone: an endpoint on port 8443 still
  // matches the route for updates.example, but a route for cdn.updates.example does not cover it.
  // The http endpoint is refused although its host is routed.
  const struct {
    const char* about;
    std::optional<std::string> block;
    platform::HttpTestRouting routing;
    ordered_json expected;
  } cases[] = {
      {"the program users run keeps its block", std::nullopt, routing_of("updates.example"),
       kBuilt},
      {"a routed test block",
       routed,
       routing_of("updates.example"),
       {{"updater", ordered_json::parse(routed)}}},
      {"a routed test block with a port",
       test_block("https://updates.example:8443/m"),
       routing_of("updates.example"),
       {{"updater", ordered_json::parse(test_block("https://updates.example:8443/m"))}}},
      {"no test block given", std::string(), routing_of("updates.example"), ordered_json::object()},
      {"a test block that is no JSON", "{\"endpoints\":", routing_of("updates.example"),
       ordered_json::object()},
      {"no routing", routed, platform::HttpTestRouting{}, ordered_json::object()},
      {"another host routed", routed, routing_of("cdn.updates.example"), ordered_json::object()},
      {"a block that is not accepted", test_block("http://updates.example/m"),
       routing_of("updates.example"), ordered_json::object()},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(updater_settings(kBuilt, item.block, item.routing), item.expected) << item.about;
  }
}

}  // namespace
}  // namespace tellora
