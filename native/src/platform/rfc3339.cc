/*
 * Parses date-times by eating the text from the front, and formats time points by splitting them
 * into calendar fields. parse_rfc3339 passes one Reader through date, separator, time and zone in
 * that order; each step fills its part of the same DateTime, and the first mismatch ends the
 * parse. unix_millis turns such fields into a UTC instant, while the formatter starts from a time
 * point and does not use DateTime.
 */
#include "platform/rfc3339.h"

#include <fmt/format.h>

namespace tellora::platform {
namespace {

// Several bytes long in UTF-8, so it is taken as a literal; take_any compares a single byte.
constexpr std::string_view kMinusSign = "\u2212";

// Reads the text from the front; every method consumes only on success.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return text_.empty(); }

  bool take(std::string_view literal) {
    if (!text_.starts_with(literal)) return false;
    text_.remove_prefix(literal.size());
    return true;
  }

  bool take_any(std::string_view choices) {
    if (text_.empty() || choices.find(text_.front()) == choices.npos) return false;
    text_.remove_prefix(1);
    return true;
  }

  // Exactly `count` ASCII digits as a number no greater than `max`.
  std::optional<int> number(std::size_t count, int max) {
    // The width is fixed and `max` is included: number(2, 23) takes "07" but refuses "7:" and
    // "24", leaving the text as it was. `count` must stay small enough for the value to fit an
    // int.
    if (text_.size() < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!is_digit(text_[i])) return std::nullopt;
      value = value * 10 + (text_[i] - '0');
    }
    if (value > max) return std::nullopt;
    text_.remove_prefix(count);
    return value;
  }

  // One or more digits after "."; the first nine give the nanoseconds.
  std::optional<std::uint32_t> fraction() {
    std::size_t length = 0;
    while (length < text_.size() && is_digit(text_[length])) ++length;
    if (length == 0) return std::nullopt;
    std::uint32_t nanos = 0;
    // Short fractions are padded and long ones cut without rounding: "125" gives 125000000. All
    // the digits are consumed, including those past the ninth, so the zone comes next.
    for (std::size_t i = 0; i < 9; ++i) {
      nanos = nanos * 10 + (i < length ? static_cast<std::uint32_t>(text_[i] - '0') : 0);
    }
    text_.remove_prefix(length);
    return nanos;
  }

 private:
  // A plain range test does not depend on the locale and is defined for negative char values,
  // unlike isdigit.
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  std::string_view text_;
};

bool read_date(Reader& reader, DateTime& out) {
  const auto year = reader.number(4, 9999);
  if (!year || !reader.take("-")) return false;
  const auto month = reader.number(2, 12);
  if (!month || !reader.take("-")) return false;
  const auto day = reader.number(2, 31);
  if (!day) return false;
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  // The day was only held to 31 so far; this applies the month and leap year, refusing 2023-02-29
  // and accepting 2024-02-29.
  if (!date.ok()) return false;
  out.year = *year;
  out.month = *month;
  out.day = *day;
  return true;
}

bool read_time(Reader& reader, DateTime& out) {
  const auto hour = reader.number(2, 23);
  if (!hour || !reader.take(":")) return false;
  const auto minute = reader.number(2, 59);
  if (!minute || !reader.take(":")) return false;
  const auto second = reader.number(2, 60);
  if (!second) return false;
  out.hour = *hour;
  out.minute = *minute;
  out.second = *second;
  // Without a point the nanoseconds keep their default of zero. Once the point is taken a digit
  // must follow, so "12:00:00.Z" is refused.
  if (!reader.take(".")) return true;
  const auto nanos = reader.fraction();
  if (!nanos) return false;
  out.nanosecond = *nanos;
  return true;
}

bool read_zone(Reader& reader, DateTime& out) {
  // The offset keeps its default of zero.
  if (reader.take_any("Zz")) return true;
  int sign = 0;
  if (reader.take("+")) {
    sign = 1;
  } else if (reader.take("-") || reader.take(kMinusSign)) {
    sign = -1;
  } else {
    return false;
  }
  const auto hours = reader.number(2, 23);
  if (!hours || !reader.take(":")) return false;
  const auto minutes = reader.number(2, 59);
  if (!minutes) return false;
  // The sign covers hours and minutes together: "-05:30" gives -(5 * 60 + 30) = -330.
  out.offset_minutes = sign * (*hours * 60 + *minutes);
  return true;
}

}  // namespace

std::int64_t DateTime::unix_millis() const {
  using namespace std::chrono;
  const sys_days date =
      year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  // The day count is widened first, as the seconds of far years exceed 32 bits. The offset is east
  // of UTC and so is subtracted: 1970-01-01T01:00:00+01:00 gives 3600 - 3600 = 0.
  const std::int64_t seconds = std::int64_t{date.time_since_epoch().count()} * 86400 + hour * 3600 +
                               minute * 60 + second - offset_minutes * 60;
  // Second 60 already lands on the next second's start; its fraction is not added.
  const std::int64_t millis = second == 60 ? 0 : nanosecond / 1'000'000;
  // Adding the fraction is right before 1970 too: 1969-12-31T23:59:59.5Z gives -1000 + 500 = -500.
  return seconds * 1000 + millis;
}

std::optional<DateTime> parse_rfc3339(std::string_view text) {
  Reader reader(text);
  DateTime out;
  // The order of these calls is the grammar itself, since each one continues where the last
  // stopped. The end test refuses trailing text, even a space.
  if (!read_date(reader, out) || !reader.take_any("Tt ") || !read_time(reader, out) ||
      !read_zone(reader, out) || !reader.at_end()) {
    return std::nullopt;
  }
  return out;
}

std::string format_rfc3339_utc_millis(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the past on both sides of 1970, where a cast would round towards zero.
  // One millisecond before the epoch thus falls on the day before, and the time of day stays
  // non-negative: 1969-12-31T23:59:59.999Z.
  const auto millis = floor<milliseconds>(time);
  const auto date = floor<days>(millis);
  const year_month_day ymd{date};
  const hh_mm_ss clock{millis - date};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     clock.subseconds().count());
}

}  // namespace tellora::platform
