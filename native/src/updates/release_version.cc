/*
 * Parses release versions and orders them. Parsing checks the text once and stores it as a string;
 * comparison splits that string again and relies on the check for its three numbers. The pieces
 * are views into the stored text, so they last only as long as the version they came from.
 * Equality follows the ordering, which makes 1.02.0 equal to 1.2.0 although their texts differ.
 */
#include "updates/release_version.h"

#include <algorithm>
#include <vector>

#include "base/ascii.h"

namespace tellora {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Refusing empty text is what rejects a missing number, as in "1..3".
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Numbers of any length compare by value without overflow: leading zeros dropped, then the
// longer is larger, then byte order.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
  // A number of zeros only becomes empty, since the search finds nothing and the minimum drops the
  // whole text. "010" against "9" becomes "10" against "9", and the longer one wins.
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

struct Parts {
  std::vector<std::string_view> numbers;  // exactly three
  std::optional<std::string_view> prerelease;
};

Parts parts_of(std::string_view text) {
  // Only the first hyphen separates: "1.2.3-rc-1" has the pre-release "rc-1".
  const auto dash = text.find('-');
  Parts parts{split(text.substr(0, dash), '.'), std::nullopt};
  if (dash != std::string_view::npos) parts.prerelease = text.substr(dash + 1);
  return parts;
}

std::strong_ordering compare_prerelease_fields(std::string_view a, std::string_view b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) return compare_numbers(a, b);
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
  // Measured after the leading "v"s are gone, so they do not count towards the limit.
  if (text.size() > kMaxReleaseVersionBytes) return std::nullopt;
  const Parts parts = parts_of(text);
  if (parts.numbers.size() != 3 ||
      !std::all_of(parts.numbers.begin(), parts.numbers.end(), all_digits)) {
    return std::nullopt;
  }
  if (parts.prerelease) {
    const auto allowed = [](char c) { return is_ascii_alnum(c) || c == '.' || c == '-'; };
    // "1.2.3-" has a pre-release that is present but empty, and is refused.
    if (parts.prerelease->empty() ||
        !std::all_of(parts.prerelease->begin(), parts.prerelease->end(), allowed)) {
      return std::nullopt;
    }
  }
  return ReleaseVersion(std::string(text));
}

std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b) {
  const Parts left = parts_of(a.text_);
  const Parts right = parts_of(b.text_);
  for (std::size_t i = 0; i < 3; ++i) {
    if (const auto order = compare_numbers(left.numbers[i], right.numbers[i]); order != 0) {
      return order;
    }
  }
  if (!left.prerelease || !right.prerelease) {
    // At least one side has no pre-release here, so the two can be equal only when both lack it.
    if (left.prerelease == right.prerelease) return std::strong_ordering::equal;
    return left.prerelease ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  const auto left_fields = split(*left.prerelease, '.');
  const auto right_fields = split(*right.prerelease, '.');
  const std::size_t common = std::min(left_fields.size(), right_fields.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compare_prerelease_fields(left_fields[i], right_fields[i]); order != 0) {
      return order;
    }
  }
  // All shared fields are equal, so the count decides: 1.0.0-rc comes before 1.0.0-rc.1.
  return left_fields.size() <=> right_fields.size();
}

}  // namespace tellora
