/*
 * Checks reading and writing of RFC 3339 times. Shared vectors decide which texts are accepted,
 * one dense example checks each parsed field, and a round trip ties the formatter to the parser
 * through Unix milliseconds.
 */
#include "platform/rfc3339.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_vectors.h"

namespace tellora::platform {
namespace {

TEST(Rfc3339Test, SharedVectors) {
  const nlohmann::json cases = test::read_vectors("rfc3339.json");
  ASSERT_FALSE(cases.empty());
  for (const auto& entry : cases) {
    const auto input = entry.at("input").get<std::string>();
    SCOPED_TRACE(entry.at("about").get<std::string>() + ": " + input);
    const auto parsed = parse_rfc3339(input);
    ASSERT_EQ(parsed.has_value(), entry.at("native").get<bool>());
    // An accepted vector may leave out unixMillis; then only its acceptance is checked.
    if (parsed && entry.contains("unixMillis")) {
      EXPECT_EQ(parsed->unix_millis(), entry.at("unixMillis").get<std::int64_t>());
    }
  }
}

TEST(Rfc3339Test, ReadsEveryField) {
  // Packs the lenient cases into one text: a lower-case t, a leap day, second 60, ten fraction
  // digits of which nine are kept, and U+2212 as the minus sign, so the offset of 01:30 becomes
  // -90 minutes.
  const auto parsed = parse_rfc3339("2024-02-29t23:59:60.1234567891\u221201:30");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->year, 2024);
  EXPECT_EQ(parsed->month, 2);
  EXPECT_EQ(parsed->day, 29);
  EXPECT_EQ(parsed->hour, 23);
  EXPECT_EQ(parsed->minute, 59);
  EXPECT_EQ(parsed->second, 60);
  EXPECT_EQ(parsed->nanosecond, 123456789u);
  EXPECT_EQ(parsed->offset_minutes, -90);
}

TEST(Rfc3339Test, FormatsUtcWithMilliseconds) {
  using namespace std::chrono;
  struct Case {
    sys_time<milliseconds> time;
    const char* text;
  };
  const Case cases[] = {
      {sys_days{2026y / 1 / 5} + 9h + 30min + 125ms, "2026-01-05T09:30:00.125Z"},
      {sys_days{1970y / 1 / 1}, "1970-01-01T00:00:00.000Z"},
      {sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 999ms, "1969-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_rfc3339_utc_millis(c.time), c.text);
    // The last case lies one millisecond before the epoch, so both sides must be -1.
    EXPECT_EQ(parse_rfc3339(c.text)->unix_millis(), c.time.time_since_epoch().count());
  }
  // Below a millisecond is cut, also before the epoch.
  EXPECT_EQ(format_rfc3339_utc_millis(sys_days{1970y / 1 / 1} - 1ns), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace tellora::platform
