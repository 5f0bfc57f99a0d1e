/*
 * Checks how release versions are parsed, written back and ordered. Shared vectors supply the
 * valid, invalid and ascending lists, while literal cases cover leading letters, leading zeros and
 * the length bound.
 */
#include "updates/release_version.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_vectors.h"

namespace tellora {
namespace {

TEST(ReleaseVersion, JudgesTheSharedVectorsAsThePageDoes) {
  const auto vectors = test::read_vectors("release-versions.json");
  for (const auto& text : vectors["valid"]) {
    const auto version = parse_release_version(text.get<std::string>());
    ASSERT_TRUE(version) << text;
    // Valid vectors must come back unchanged, so they are written in the form that text() gives,
    // without a leading v.
    EXPECT_EQ(version->text(), text.get<std::string>());
  }
  for (const auto& text : vectors["invalid"]) {
    EXPECT_FALSE(parse_release_version(text.get<std::string>())) << text;
  }
}

TEST(ReleaseVersion, OrdersTheSharedVectorsBySemanticPrecedence) {
  // `auto` copies the list out of the temporary document; a reference would dangle after this
  // statement.
  const auto ascending = test::read_vectors("release-versions.json")["ascending"];
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    const auto a = parse_release_version(ascending[i].get<std::string>()).value();
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const auto b = parse_release_version(ascending[j].get<std::string>()).value();
      // Every pair is compared both ways, and each entry with itself, by matching the order of the
      // versions to that of their indexes. The list must therefore be strictly ascending, with no
      // two entries of equal rank.
      EXPECT_EQ(a <=> b, i <=> j) << a.text() << " against " << b.text();
    }
  }
}

TEST(ReleaseVersion, DropsLeadingVsAndBoundsTheLength) {
  EXPECT_EQ(parse_release_version("vv1.2.3")->text(), "1.2.3");
  EXPECT_EQ(*parse_release_version("v0.7.0"), *parse_release_version("0.7.0"));
  EXPECT_EQ(*parse_release_version("01.2.3"), *parse_release_version("1.2.3"));
  EXPECT_FALSE(parse_release_version("v"));
  EXPECT_FALSE(parse_release_version("V1.2.3"));

  // 6 characters and 58 more make 64, which the assertion ties to the limit. With a v in front the
  // text is 65 bytes and still accepted, so the bound applies after the v is dropped.
  const std::string longest = "1.0.0-" + std::string(58, 'a');
  ASSERT_EQ(longest.size(), kMaxReleaseVersionBytes);
  EXPECT_TRUE(parse_release_version(longest));
  EXPECT_TRUE(parse_release_version("v" + longest));
  EXPECT_FALSE(parse_release_version(longest + "a"));
}

}  // namespace
}  // namespace tellora
