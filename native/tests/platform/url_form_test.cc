/*
 * Runs form serialising and parsing against one shared vector file, so both directions are held to
 * the same examples.
 */
#include "platform/url_form.h"

#include <gtest/gtest.h>

#include "support/test_vectors.h"

namespace tellora::platform {
namespace {

// Turns a JSON list of two-element arrays into FormPairs. Appending keeps the order and repeated
// names, which a map would lose.
FormPairs pairs_of(const nlohmann::json& list) {
  FormPairs pairs;
  for (const auto& pair : list) pairs.emplace_back(pair[0], pair[1]);
  return pairs;
}

TEST(UrlFormTest, SerializesAsTheSharedVectorsSay) {
  const auto vectors = test::read_vectors("url-form.json");
  for (const auto& one : vectors["serialize"]) {
    EXPECT_EQ(serialize_form(pairs_of(one["pairs"])), one["text"].get<std::string>())
        << one["about"];
  }
}

TEST(UrlFormTest, ParsesAsTheSharedVectorsSay) {
  const auto vectors = test::read_vectors("url-form.json");
  for (const auto& one : vectors["parse"]) {
    EXPECT_EQ(parse_form(one["text"].get<std::string>()), pairs_of(one["pairs"])) << one["about"];
  }
}

}  // namespace
}  // namespace tellora::platform
