// RFC 3339 date-times (section 5.6 "date-time"), as the news and document records carry
// them: "T", "t" or a space before the time, an optional fraction of one or more digits,
// "Z", "z" or a numeric offset whose sign may also be U+2212, a second value of 60 for a
// leap second; a date that does not exist and an offset of 24 hours or more are refused.
//
// Pure functions; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tellora::platform {

struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;                // 0 to 60
  std::uint32_t nanosecond = 0;  // the fraction, cut to nine digits
  int offset_minutes = 0;        // east of UTC

  // Milliseconds since the Unix epoch in UTC (a leap second counts as the next second's start).
  std::int64_t unix_millis() const;
};

// Parses the whole text; answers nothing when any part does not follow the rules above.
std::optional<DateTime> parse_rfc3339(std::string_view text);

// The UTC time as RFC 3339 with milliseconds and "Z", e.g. "2026-01-05T09:30:00.125Z".
std::string format_rfc3339_utc_millis(std::chrono::system_clock::time_point time);

}  // namespace tellora::platform
