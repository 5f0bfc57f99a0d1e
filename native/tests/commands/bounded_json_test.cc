#include "commands/bounded_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "documents/validation.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

using nlohmann::json;

json parse_ok(std::string_view text) {
  auto parsed = parse_bounded_json(text, kMaxWorkspaceBytes);
  if (!parsed) ADD_FAILURE() << "refused: " << text << ": " << parsed.error();
  return parsed ? parsed.value() : json();
}

TEST(BoundedJsonVectors, EveryCaseGivesItsNativeResult) {
  for (const auto& c : test::read_vectors("bounded-json.json")) {
    SCOPED_TRACE(c.at("about").get<std::string>());
    const std::string text = test::vector_text(c.at("input"), c);
    const auto parsed = parse_bounded_json(text, c.at("maxBytes").get<std::size_t>());
    EXPECT_EQ(test::outcome(parsed), c.at("native"));
    if (c.contains("value") && parsed) {
      EXPECT_EQ(parsed.value(), c.at("value"));
    }
  }
}

// Value counts and depths that the page measures the same way before it stores a workspace.
TEST(BoundedJsonVectors, ValueCountsAndDepths) {
  if (!test::has_vectors("json-values.json")) GTEST_SKIP() << "no json-values.json";
  for (const auto& c : test::read_vectors("json-values.json")) {
    SCOPED_TRACE(c.at("about").get<std::string>());
    const std::string text = test::vector_text(c.at("input"), c);
    EXPECT_EQ(test::outcome(parse_bounded_json(text, kMaxWorkspaceBytes)), c.at("native"));
  }
}

// The value count passed the limit while reading, with members a repeated key replaced: the
// text is counted again and the parsed value keeps the last member of each key.
TEST(BoundedJson, KeepsTheLastMemberOfAKeyWhoseEarlierMembersPassedTheLimit) {
  std::string zeros;
  for (int i = 0; i < 999'998; ++i) zeros += i == 0 ? "0" : ",0";
  const std::string text =
      R"({"a":[)" + zeros + R"(],"b":{"c":[)" + zeros + R"(],"c":true},"a":[1,2]})";
  const json parsed = parse_ok(text);
  EXPECT_EQ(parsed, json::parse(R"({"a":[1,2],"b":{"c":true}})"));
}

TEST(BoundedJsonVectors, Utf16LengthsOfParsedStrings) {
  for (const auto& c : test::read_vectors("utf16-length.json")) {
    SCOPED_TRACE(c.at("about").get<std::string>());
    const json value = parse_ok(c.at("json").get<std::string>());
    ASSERT_TRUE(value.is_string());
    EXPECT_EQ(utf16_len(value.get<std::string>()), c.at("units").get<std::size_t>());
  }
}

TEST(BoundedJson, NumbersKeepTheKindTheyAreWrittenIn) {
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    json::value_t kind;
    double value;
  };
  const std::vector<Case> cases = {
      {"1", json::value_t::number_unsigned, 1},
      {"-1", json::value_t::number_integer, -1},
      {"-0", json::value_t::number_integer, 0},
      {"1.0", json::value_t::number_float, 1},
      {"1e0", json::value_t::number_float, 1},
      {"1E+2", json::value_t::number_float, 100},
      {"0.1", json::value_t::number_float, 0.1},
      {"18446744073709551615", json::value_t::number_unsigned, 18446744073709551615.0},
      {"18446744073709551616", json::value_t::number_float, 18446744073709551616.0},
      {"-9223372036854775808", json::value_t::number_integer, -9223372036854775808.0},
      {"-9223372036854775809", json::value_t::number_float, -9223372036854775809.0},
      {"1e400", json::value_t::number_float, infinity},
      {"-1e400", json::value_t::number_float, -infinity},
      {"1e-400", json::value_t::number_float, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const json value = parse_ok(c.text);
    EXPECT_EQ(value.type(), c.kind);
    EXPECT_EQ(value.get<double>(), c.value);
  }
  EXPECT_EQ(parse_ok("18446744073709551615").get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_EQ(parse_ok("-9223372036854775808").get<std::int64_t>(),
            std::numeric_limits<std::int64_t>::min());
}

TEST(BoundedJson, LoneSurrogateEscapesAreHeldAsGeneralizedUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("\ud800")", "\xED\xA0\x80"},
      {R"("\uDFFF")", "\xED\xBF\xBF"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\ude00\ud83d")", "\xED\xB8\x80\xED\xA0\xBD"},
      {R"("\ud83d\u0041")",
       "\xED\xA0\xBD"
       "A"},
      {R"("\ud83d\n")", "\xED\xA0\xBD\n"},
      {R"("\ud800\ud83d\ude00")", "\xED\xA0\x80\xF0\x9F\x98\x80"},
      {R"("\ud83d\ude0")", ""},  // a broken escape after a high surrogate is still an error
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parse_bounded_json(text, 100);
    if (bytes.empty()) {
      EXPECT_EQ(test::message_of(parsed), kJsonUnreadableMessage);
    } else {
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      EXPECT_EQ(parsed.value().get<std::string>(), bytes);
    }
  }
}

TEST(BoundedJson, RawBytesMustBeWellFormedUtf8) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"\"\xF0\x9F\x98\x80\"", true},   // four bytes
      {"\"\xC3\xA7\"", true},           // two bytes
      {"\"\xEF\xBF\xBF\"", true},       // U+FFFF
      {"\"\xF4\x8F\xBF\xBF\"", true},   // U+10FFFF
      {"\"\xED\xA0\x80\"", false},      // a raw surrogate
      {"\"\xC0\x80\"", false},          // overlong NUL
      {"\"\xE0\x80\xAF\"", false},      // overlong "/"
      {"\"\xF4\x90\x80\x80\"", false},  // above U+10FFFF
      {"\"\xF5\x80\x80\x80\"", false},  // lead byte out of range
      {"\"\xE2\x82\"", false},          // truncated
      {"\"\x80\"", false},              // lone continuation byte
      {"\"\xFF\"", false},
      {std::string("\"a\0b\"", 5), false},  // raw NUL
  };
  for (const auto& [text, accepted] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(parse_bounded_json(text, 100).ok(), accepted);
  }
  EXPECT_FALSE(parse_bounded_json("[1]\xC3\xA7", 100).ok());
}

TEST(BoundedJson, RepeatedKeysKeepTheLastValueAndKeysIterateInByteOrder) {
  const json value = parse_ok(R"({"b":1,"a":{"x":1},"\u015f":3,"Z":4,"\u0061":[2]})");
  EXPECT_EQ(value.at("a"), json::array({2}));
  std::vector<std::string> keys;
  for (const auto& item : value.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"Z", "a", "b", "\xC5\x9F"}));
}

TEST(BoundedJson, DeepInputFailsWithoutRecursion) {
  const std::string deep(1'000'000, '[');
  EXPECT_EQ(test::message_of(parse_bounded_json(deep, kMaxWorkspaceBytes)), kJsonTooDeepMessage);
  std::string closed = std::string(64, '[') + std::string(64, ']');
  const json value = parse_ok(closed);
  EXPECT_TRUE(value.is_array());
}

// The depth is the whole text's, whatever else is wrong with it and wherever the reading
// stops: before the deep part, inside strings that only look deep, or past the value limit.
TEST(BoundedJson, TheDepthIsJudgedOverTheWholeText) {
  const std::string deep(65, '[');
  std::string many = "[";
  for (int i = 0; i < 1'000'000; ++i) many += "0,";
  struct Case {
    std::string text;
    std::string_view message;
  };
  const Case cases[] = {
      {"[1,,]" + deep, kJsonTooDeepMessage},
      {"{\"a\":tru " + deep + std::string(65, ']') + "}", kJsonTooDeepMessage},
      {"\"\\u12\"" + deep, kJsonTooDeepMessage},
      {"[\"" + deep + "\"]", ""},
      {"[\"\\\"" + deep + "\"]", ""},
      {"\"" + deep, kJsonUnreadableMessage},
      {"[1] " + deep, kJsonTooDeepMessage},
      {"[1] " + std::string(64, '['), kJsonUnreadableMessage},
      {many + deep + std::string(65, ']') + "]", kJsonTooDeepMessage},
      {many + "0]", kJsonTooLargeMessage},
      {std::string(64, '[') + "[0,1,2]" + std::string(64, ']'), kJsonTooDeepMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto parsed = parse_bounded_json(c.text, kMaxWorkspaceBytes);
    EXPECT_EQ(parsed ? "" : parsed.error(), c.message);
  }
  const JsonLimits bytes_limits{1'000, 1, 1'000, {"b"}};
  EXPECT_EQ(parse_bounded_json(R"({"b":[1,2]})", bytes_limits).error(), kJsonTooDeepMessage);
}

// A call's byte array becomes bytes only at its path and only when every element is a byte;
// anything else is read as before, so its owner refuses it as before.
TEST(BoundedJson, ReadsTheByteArrayAtItsPathIntoBytes) {
  const JsonLimits limits{1'000'000, 64, 1'000, {"args", "bytes"}};
  struct Case {
    const char* text;
    bool binary;
    std::optional<std::string> bytes;  // what json_bytes makes of args.bytes
  };
  const Case cases[] = {
      {R"({"args":{"bytes":[0, 255 ,7 ]}})", true, std::string("\0\xff\x07", 3)},
      {R"({"args":{"bytes":[]}})", false, ""},
      {R"({"args":{"bytes":[1,256]}})", false, std::nullopt},
      {R"({"args":{"bytes":[1,-1]}})", false, std::nullopt},
      {R"({"args":{"bytes":[1,1.0]}})", false, std::nullopt},
      {R"({"args":{"bytes":[1,1e0]}})", false, std::nullopt},
      {R"({"args":{"bytes":[1,"2"]}})", false, std::nullopt},
      {R"({"args":{"bytes":[1,[2]]}})", false, std::nullopt},
      {R"({"args":{"bytes":"AQI="}})", false, std::nullopt},
      {R"({"args":{"bytes":[1,2,3],"bytes":[4]}})", true, "\x04"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_bounded_json(c.text, limits);
    ASSERT_TRUE(parsed);
    const json& bytes = parsed.value()["args"]["bytes"];
    EXPECT_EQ(bytes.is_binary(), c.binary);
    EXPECT_EQ(json_bytes(bytes, 8), c.bytes);
  }
  // Elsewhere an array stays an array.
  for (const char* text :
       {R"({"bytes":[1]})", R"({"args":{"x":{"bytes":[1]}}})", R"({"args":[{"bytes":[1]}]})"}) {
    const auto parsed = parse_bounded_json(text, limits).value().dump();
    EXPECT_EQ(parsed.find("subtype"), std::string::npos) << text;
  }
  // Malformed arrays are still malformed.
  for (const char* text : {R"({"args":{"bytes":[01]}})", R"({"args":{"bytes":[1,]}})",
                           R"({"args":{"bytes":[1 2]}})", R"({"args":{"bytes":[1,2)"}) {
    EXPECT_EQ(parse_bounded_json(text, limits).error(), kJsonUnreadableMessage) << text;
  }
  EXPECT_EQ(json_bytes(json::binary({1, 2, 3}), 2), std::nullopt);
}

// Bytes count as the values they were written as: root, args, the array and its elements.
TEST(BoundedJson, ByteArraysCountTheirElements) {
  const std::string text = R"({"args":{"bytes":[1,2,3]}})";
  EXPECT_TRUE(parse_bounded_json(text, JsonLimits{100, 8, 6, {"args", "bytes"}}));
  EXPECT_EQ(parse_bounded_json(text, JsonLimits{100, 8, 5, {"args", "bytes"}}).error(),
            kJsonTooLargeMessage);
  // A replaced array counts no more, and the last one is still read into bytes.
  auto replaced = parse_bounded_json(R"({"args":{"bytes":[1,2,3],"bytes":[4]}})",
                                     JsonLimits{100, 8, 4, {"args", "bytes"}});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced.value()["args"]["bytes"], json::binary({4}));
}

}  // namespace
}  // namespace tellora
