/*
 * Checks the URL parser through its serialised results. Shared vectors cover acceptance, the
 * normalised href and the kind of host; the remaining tests look at single fields, the origin and
 * input where the shared file is silent. A refused URL is an empty optional, so tests that read
 * fields first assert that parsing succeeded or rely on input known to parse.
 */
#include "platform/url.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_vectors.h"

namespace tellora::platform {
namespace {

HostKind host_kind_named(const std::string& name) {
  if (name == "ipv4") return HostKind::Ipv4;
  if (name == "ipv6") return HostKind::Ipv6;
  // An unknown name in the vectors fails the test here instead of silently counting as a domain.
  EXPECT_EQ(name, "domain");
  return HostKind::Domain;
}

TEST(UrlTest, SharedVectors) {
  const nlohmann::json cases = test::read_vectors("url.json");
  ASSERT_FALSE(cases.empty());
  for (const auto& entry : cases) {
    const auto input = entry.at("input").get<std::string>();
    SCOPED_TRACE(entry.at("about").get<std::string>() + ": " + input);
    const auto url = parse_url(input);
    if (entry.at("href").is_null()) {
      // The streamed href is evaluated only when the expectation fails, which is just when url
      // holds a value.
      EXPECT_FALSE(url.has_value()) << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), entry.at("href").get<std::string>());
    EXPECT_EQ(url->host_kind, host_kind_named(entry.at("hostKind").get<std::string>()));
  }
}

TEST(UrlTest, FieldsAreSerializedParts) {
  // Each part is normalised in its own way: scheme and host go to lower case, spaces become %20,
  // the existing escape %41 stays undecoded, and /a/../b c shrinks to /b%20c.
  const auto url = parse_url("HTTPS://us er:p%41ss@Example.COM:8443/a/../b c?q r#f g");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "us%20er");
  EXPECT_EQ(url->password, "p%41ss");
  EXPECT_EQ(url->host_kind, HostKind::Domain);
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/b%20c");
  EXPECT_EQ(url->query, "q%20r");
  EXPECT_EQ(url->fragment, "f%20g");
  EXPECT_EQ(url->origin(), "https://example.com:8443");
}

TEST(UrlTest, EmptyQueryAndFragmentDifferFromAbsentOnes) {
  const auto bare = parse_url("https://x");
  // A lone ? or # leaves an empty string, while a missing one leaves nullopt, so callers must not
  // treat the two alike.
  const auto marked = parse_url("https://x/?#");
  ASSERT_TRUE(bare && marked);
  EXPECT_EQ(bare->query, std::nullopt);
  EXPECT_EQ(bare->fragment, std::nullopt);
  EXPECT_EQ(marked->query, "");
  EXPECT_EQ(marked->fragment, "");
}

TEST(UrlTest, OriginLeavesOutUserAndDefaultPort) {
  // Port 80 is the default for http and is dropped; 444 is not the default for https and stays.
  // The brackets of an IPv6 host are kept.
  EXPECT_EQ(parse_url("http://user:pw@[::1]:80/x?y")->origin(), "http://[::1]");
  EXPECT_EQ(parse_url("https://10.0.0.1:444/")->origin(), "https://10.0.0.1:444");
}

// Where Node's URL in the page tests lags the standard, so these stay out of the shared file.
TEST(UrlTest, CurrentStandardOnly) {
  struct Case {
    const char* input;
    std::optional<std::string> href;
  };
  // In the first case ^ is escaped in the path only; the query and the fragment keep it as it is.
  const Case cases[] = {
      {"https://x/a^b?c^d#e^f", "https://x/a%5Eb?c^d#e^f"},
      {"https://f\u05D0.com/", std::nullopt},  // left-to-right and right-to-left letters mixed
      {"https://0.\u05D0/", std::nullopt},     // a right-to-left name's label starting with a digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = parse_url(c.input);
    EXPECT_EQ(url ? std::optional(url->href()) : std::nullopt, c.href);
  }
}

TEST(UrlTest, IllFormedUtf8ReadsAsReplacementCharacters) {
  // The stray FF byte and the cut-off sequence E2 82 each become one U+FFFD, written %EF%BF%BD. In
  // a host, ill-formed input makes the whole URL fail.
  EXPECT_EQ(parse_url("https://x/\xFF\xE2\x82")->path, "/%EF%BF%BD%EF%BF%BD");
  EXPECT_FALSE(parse_url("https://\xC3(.com/").has_value());
}

}  // namespace
}  // namespace tellora::platform
