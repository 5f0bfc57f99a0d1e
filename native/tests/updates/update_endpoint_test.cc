/*
 * Pins down which settings and addresses may serve as an update channel. Whole settings go through
 * accept_update_endpoint, which yields the parsed address or nothing, while the origin comparison
 * and the download check take addresses that are already parsed. The settings rows are mostly one
 * complete block with a single change, so a failing row points at one rule.
 */
#include "updates/update_endpoint.h"

#include <gtest/gtest.h>

#include <string>

namespace tellora {
namespace {

using nlohmann::ordered_json;

// Merges the change into a complete block: null removes a key, any other value replaces or adds
// one. block_with({}) therefore changes nothing, and {"requireSignedVersion", nullptr} tests the
// missing key.
ordered_json block_with(const ordered_json& change) {
  ordered_json block = {{"endpoints", {"https://updates.example/tellora/manifest.json"}},
                        {"pubkey", "RWQjbsPW2xiw5eCiaIR5mZ0VPQjhIeYLWFUoKU4mAmYqRqCZ8xw/z2RF"},
                        {"requireSignedVersion", true}};
  for (const auto& [key, value] : change.items()) {
    if (value.is_null()) {
      block.erase(key);
    } else {
      block[key] = value;
    }
  }
  return {{"updater", block}};
}

// The flags are read strictly by type. requireSignedVersion must be the boolean true, so the text
// "true" is refused, whereas the same text in a dangerous flag does not switch that flag on and
// the block stays accepted.
TEST(UpdateEndpoint, AcceptsOnlyASignedChannelAtOneHttpsAddress) {
  // Two kinds of row are easy to misread. An empty fragment or query, a bare # or ?, is refused
  // like a filled one, so its presence counts. The blank key contains U+3000, a space outside
  // ASCII, next to the ordinary ones.
  const struct {
    const char* about;
    ordered_json settings;
    bool accepted;
  } cases[] = {
      {"the complete block", block_with({}), true},
      {"an explicit port", block_with({{"endpoints", {"https://updates.example:8443/m"}}}), true},
      {"an upper-case scheme", block_with({{"endpoints", {"HTTPS://updates.example/m"}}}), true},
      {"a flag given as the text true", block_with({{"dangerousAcceptInvalidCerts", "true"}}),
       true},
      {"a flag false", block_with({{"dangerousInsecureTransportProtocol", false}}), true},
      {"no updater entry", ordered_json::object(), false},
      {"an updater text", {{"updater", "https://updates.example/m"}}, false},
      {"an updater list", {{"updater", ordered_json::array()}}, false},
      {"signed versions not required", block_with({{"requireSignedVersion", nullptr}}), false},
      {"signed versions false", block_with({{"requireSignedVersion", false}}), false},
      {"signed versions the text true", block_with({{"requireSignedVersion", "true"}}), false},
      {"a key of blanks", block_with({{"pubkey", " \t\u3000 "}}), false},
      {"a key that is no text", block_with({{"pubkey", 7}}), false},
      {"insecure transport", block_with({{"dangerousInsecureTransportProtocol", true}}), false},
      {"invalid certificates", block_with({{"dangerousAcceptInvalidCerts", true}}), false},
      {"invalid host names", block_with({{"dangerousAcceptInvalidHostnames", true}}), false},
      {"no endpoint", block_with({{"endpoints", ordered_json::array()}}), false},
      {"two endpoints",
       block_with({{"endpoints", {"https://updates.example/a", "https://updates.example/b"}}}),
       false},
      {"an endpoint that is no text", block_with({{"endpoints", {7}}}), false},
      {"an endpoint text", block_with({{"endpoints", "https://updates.example/m"}}), false},
      {"http", block_with({{"endpoints", {"http://updates.example/m"}}}), false},
      {"a relative address", block_with({{"endpoints", {"/m"}}}), false},
      {"a user name", block_with({{"endpoints", {"https://me@updates.example/m"}}}), false},
      {"a password", block_with({{"endpoints", {"https://:pw@updates.example/m"}}}), false},
      {"a fragment", block_with({{"endpoints", {"https://updates.example/m#x"}}}), false},
      {"an empty fragment", block_with({{"endpoints", {"https://updates.example/m#"}}}), false},
      {"a query", block_with({{"endpoints", {"https://updates.example/m?x=1"}}}), false},
      {"an empty query", block_with({{"endpoints", {"https://updates.example/m?"}}}), false},
      {"a template", block_with({{"endpoints", {"https://updates.example/{target}/m"}}}), false},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(accept_update_endpoint(item.settings).has_value(), item.accepted) << item.about;
  }
  // The accepted address comes back normalised: scheme and host in lower case, and port 443
  // dropped because it is the default for https.
  EXPECT_EQ(accept_update_endpoint(block_with({{"endpoints", {"HTTPS://Updates.Example:443/m"}}}))
                ->href(),
            "https://updates.example/m");
}

TEST(UpdateEndpoint, ComparesOriginsWithTheDefaultPortAndIpAddressesByValue) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://updates.example/m", "https://updates.example/files/t", true},
      {"https://updates.example/m", "https://updates.example:443/t", true},
      {"https://updates.example:8443/m", "https://updates.example:8443/t", true},
      {"https://updates.example/m", "https://updates.example:8443/t", false},
      {"https://updates.example/m", "https://cdn.updates.example/t", false},
      {"https://updates.example/m", "http://updates.example/t", false},
      {"https://127.0.0.1/m", "https://0x7f.0.0.1/t", true},
      {"https://127.0.0.1/m", "https://2130706433/t", true},
      {"https://[::1]/m", "https://[0:0::1]/t", true},
      {"https://127.0.0.1/m", "https://[::ffff:127.0.0.1]/t", false},
  };
  for (const auto& item : cases) {
    const auto a = platform::parse_url(item.a);
    const auto b = platform::parse_url(item.b);
    // Stops the test before a failed parse is dereferenced.
    ASSERT_TRUE(a && b) << item.a << " " << item.b;
    EXPECT_EQ(same_origin(*a, *b), item.same) << item.a << " " << item.b;
  }
}

// Looks at one address alone, so port 8443 passes here; whether it matches the manifest's origin
// is for same_origin to decide.
TEST(UpdateEndpoint, ChecksADownloadAddressLikeTheEndpointButAllowsAQuery) {
  for (const auto& [text, passes] : std::initializer_list<std::pair<const char*, bool>>{
           {"https://updates.example/t?v=0.7.0", true},
           {"https://updates.example:8443/t", true},
           {"http://updates.example/t", false},
           {"https://me@updates.example/t", false},
           {"https://updates.example/t#", false}}) {
    // The parse result is dereferenced unchecked, so each text in the list must be a valid URL.
    EXPECT_EQ(check_https_endpoint(*platform::parse_url(text)), passes) << text;
  }
}

}  // namespace
}  // namespace tellora
