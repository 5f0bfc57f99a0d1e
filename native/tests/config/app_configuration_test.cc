/*
 * Compares the built configuration, the content security policy and the version parser with fixed
 * expectations. The tests share no state: two of them build their own configuration, one splits
 * the policy text into directives and one feeds version strings to the parser.
 */
#include "config/app_configuration.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tellora::config {
namespace {

TEST(AppConfiguration, HoldsTheProductIdentity) {
  AppConfiguration config = build_app_configuration();
  EXPECT_EQ(config.product_name, "Tellora Vantor Preview");
  EXPECT_EQ(config.version, "0.6.9");
  // The 34 characters are the 27 of kIdentifierPrefix plus the 7 of "preview", so the next two
  // checks together cover the whole identifier.
  EXPECT_EQ(config.identifier.size(), 34u);
  EXPECT_EQ(config.identifier.substr(27), "preview");
  EXPECT_EQ(config.identifier.substr(0, 27), kIdentifierPrefix);
  EXPECT_EQ(config.package.name, config.product_name);
  EXPECT_EQ(config.package.version.minor, 6u);
  EXPECT_EQ(config.capabilities, std::vector<std::string>{"main-native-io"});
}

TEST(AppConfiguration, PolicyHasElevenDirectivesAndRefusesAllConnections) {
  std::vector<std::string> directives;
  std::string text(kSecurityPolicy);
  std::size_t start = 0;
  while (true) {
    auto end = text.find("; ", start);
    // For the last directive end is npos, and npos - start is at least as long as what remains, so
    // substr takes the rest of the text.
    directives.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  ASSERT_EQ(directives.size(), 11u);
  EXPECT_EQ(directives[0], "default-src 'self'");
  EXPECT_EQ(directives[5], "connect-src 'none'");
  EXPECT_EQ(directives[10], "form-action 'none'");
  EXPECT_NE(text.back(), ';');
}

TEST(AppConfiguration, UpdaterBlockIsDeliveredUnconfigured) {
  AppConfiguration config = build_app_configuration();
  EXPECT_EQ(config.plugin_settings.dump(),
            R"({"updater":{"endpoints":[],"pubkey":"","requireSignedVersion":true}})");
}

TEST(AppConfiguration, ParsesOnlyPlainSemanticVersions) {
  EXPECT_EQ(parse_semantic_version("10.0.7").major, 10u);
  // Among these are a missing and an extra part, a leading zero, a suffix and empty parts.
  for (auto bad : {"0.6", "0.6.9.1", "0.6.x", "01.2.3", "0.6.9-beta", "", "..", "1..2"}) {
    EXPECT_THROW(parse_semantic_version(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace tellora::config
