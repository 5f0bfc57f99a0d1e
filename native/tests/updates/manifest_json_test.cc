/*
 * Checks the limits of the manifest parser by giving it small JSON texts and looking at whether a
 * value comes back. The cases cover nesting depth, repeated keys within one object, and input that
 * is not exactly one JSON value.
 */
#include "updates/manifest_json.h"

#include <gtest/gtest.h>

#include <string>

namespace tellora {
namespace {

// Writes all the openings and then all the closings, so depth 2 with brackets gives "[[]]".
std::string nested(std::size_t depth, const std::string& open, const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(ManifestJson, ReadsOneValueAtMostSixtyFourDeep) {
  EXPECT_TRUE(parse_manifest_json(nested(64, "[", "]")));
  EXPECT_FALSE(parse_manifest_json(nested(65, "[", "]")));
  // Each opening is 5 characters, so offset 63 * 5 lies just between the last opening and the
  // first closing. The inserted {} gives the innermost key a value, without which the text would
  // be malformed, and brings the depth to 64.
  EXPECT_TRUE(parse_manifest_json(nested(63, R"({"a":)", "}").insert(63 * 5, "{}")));
  EXPECT_FALSE(parse_manifest_json(nested(64, R"({"a":)", "}").insert(64 * 5, "{}")));
  EXPECT_FALSE(parse_manifest_json(nested(33, R"([{"a":)", "}]")));
  // Depth counts brackets open at once, not brackets seen.
  std::string siblings = "[";
  // Each element is 63 deep inside the outer array, so 64 brackets are open at most, although
  // 63,001 are opened in all. The closing 0 follows the last comma to keep the array valid.
  for (int i = 0; i < 1'000; ++i) siblings += nested(63, "[", "]") + ",";
  siblings += "0]";
  EXPECT_TRUE(parse_manifest_json(siblings));
}

TEST(ManifestJson, RefusesAKeyTwiceInOneObject) {
  const struct {
    const char* text;
    bool read;
  } cases[] = {
      {R"({"version":"0.7.0","notes":"a"})", true},
      {R"({"version":"0.7.0","version":"0.7.1"})", false},
      {R"({"a":{"x":1},"b":{"x":1}})", true},  // the same key in two objects
      {R"({"a":{"x":1,"x":2}})", false},
      {R"([{"x":1},{"x":1,"y":[{"z":0,"z":0}]}])", false},
      {R"({"\u0061":1,"a":2})", false},  // the same key written two ways
      {R"({"a":[{"a":1}],"b":1})", true},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(parse_manifest_json(row.text).has_value(), row.read) << row.text;
  }
}

TEST(ManifestJson, RefusesWhatIsNotOneValue) {
  // In turn: nothing, only a space, two values, trailing text, an unclosed object, a cut literal,
  // a trailing comma and single quotes.
  for (const char* text : {"", " ", "{}{}", "{} x", "{\"a\":1", "nul", "[1,]", "'a'"}) {
    EXPECT_FALSE(parse_manifest_json(text)) << text;
  }
  // White space around the one value is allowed.
  EXPECT_EQ(parse_manifest_json(" {\"a\":[1,2]} \n").value(),
            nlohmann::json::parse(R"({"a":[1,2]})"));
}

}  // namespace
}  // namespace tellora
