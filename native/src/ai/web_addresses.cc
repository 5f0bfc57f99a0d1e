#include "ai/web_addresses.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ai/cached_regex.h"

namespace tellora {
namespace {

// JavaScript's \s: PCRE2's \s without UCP is ASCII only.
#define TELLORA_JS_SPACE                                                               \
  "\\x{9}-\\x{D}\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}" \
  "\\x{205F}\\x{3000}\\x{FEFF}"

enum : std::uint8_t {
  kWord = 1,
  kSchemeStart = 2,
  kScheme = 4,
  kLabel = 8,
  kLetter = 16,
  kInAddress = 32,
  kPathStart = 64,
  kLetterOrDigit = 128,
};

// The pattern's classes under its flags, one code point each. JavaScript's \w under "iu"
// holds the ASCII word characters and the two whose simple case folding is one of them.
// Ill-formed UTF-8 matches none of them, not even the negated class of an address's tail.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, 8> kClasses = {{
    {kWord, "(?i)[0-9A-Za-z_\\x{17F}\\x{212A}]"},
    {kSchemeStart, "(?i)[a-z]"},
    {kScheme, "(?i)[a-z\\d+.-]"},
    {kLabel, "(?i)[\\p{L}\\p{N}-]"},
    {kLetter, "(?i)[\\p{L}]"},
    {kInAddress, "(?i)[^" TELLORA_JS_SPACE "<>]"},
    {kPathStart, "[/?#]"},
    {kLetterOrDigit, "[\\p{L}\\p{N}]"},
}};

// The length of the code point at `at`, or 1 for a byte that starts none.
std::size_t point_length(std::string_view text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

std::size_t letters_outside_web_addresses(std::string_view text, std::size_t enough) {
  std::array<std::shared_ptr<const Regex>, kClasses.size()> classes;
  for (std::size_t i = 0; i < kClasses.size(); ++i) classes[i] = cached_regex(kClasses[i].second);
  auto class_of = [&](std::string_view point) {
    std::uint8_t found = 0;
    for (std::size_t i = 0; i < kClasses.size(); ++i) {
      if (classes[i]->matches(point)) found |= kClasses[i].first;
    }
    return found;
  };
  // Most text is ASCII: its classes are looked up by byte, the rest once per code point.
  std::array<int, 128> ascii;
  ascii.fill(-1);
  std::map<std::string_view, std::uint8_t> known;
  std::vector<std::string_view> points;
  std::vector<std::uint8_t> flags;
  for (std::size_t at = 0; at < text.size();) {
    auto point = text.substr(at, point_length(text, at));
    at += point.size();
    auto byte = static_cast<unsigned char>(point[0]);
    if (point.size() == 1 && byte < 128) {
      if (ascii[byte] < 0) ascii[byte] = class_of(point);
      flags.push_back(static_cast<std::uint8_t>(ascii[byte]));
    } else {
      auto [entry, added] = known.try_emplace(point, 0);
      if (added) entry->second = class_of(point);
      flags.push_back(entry->second);
    }
    points.push_back(point);
  }
  const std::size_t n = points.size();
  auto is = [&](std::size_t i, std::uint8_t flag) { return i < n && (flags[i] & flag) != 0; };
  auto is_point = [&](std::size_t i, std::string_view value) {
    return i < n && points[i] == value;
  };
  constexpr std::size_t kNone = SIZE_MAX;
  // End of the run of a class from i, and where an address's tail would stop.
  std::vector<std::size_t> scheme_end(n + 1, n), label_end(n + 1, n), letter_end(n + 1, n),
      stop(n + 1, n), domain_end(n + 1, kNone);
  for (std::size_t i = n; i-- > 0;) {
    scheme_end[i] = is(i, kScheme) ? scheme_end[i + 1] : i;
    label_end[i] = is(i, kLabel) ? label_end[i + 1] : i;
    letter_end[i] = is(i, kLetter) ? letter_end[i + 1] : i;
    stop[i] = is(i, kInAddress) ? stop[i + 1] : i;
  }
  // The ending two letters long or more after a dot, with its path.
  auto ending = [&](std::size_t at) {
    std::size_t end = letter_end[at];
    if (end - at < 2) return kNone;
    return is(end, kPathStart) ? stop[end] : end;
  };
  // Where a domain whose first label holds i ends: as many labels as there are, then one
  // fewer at a time, as the pattern backtracks.
  for (std::size_t i = n; i-- > 0;) {
    if (!is(i, kLabel)) continue;
    std::size_t dot = label_end[i];
    if (!is_point(dot, ".")) continue;
    std::size_t further = is(dot + 1, kLabel) ? domain_end[dot + 1] : kNone;
    domain_end[i] = further != kNone ? further : ending(dot + 1);
  }
  auto address_end = [&](std::size_t p) {
    if (is(p, kWord) == (p > 0 && is(p - 1, kWord))) return kNone;
    if (is(p, kSchemeStart)) {
      std::size_t colon = scheme_end[p + 1];
      if (is_point(colon, ":") && is_point(colon + 1, "/") && is_point(colon + 2, "/") &&
          is(colon + 3, kInAddress)) {
        return stop[colon + 3];
      }
    }
    auto w = [&](std::size_t i) { return is_point(i, "w") || is_point(i, "W"); };
    if (w(p) && w(p + 1) && w(p + 2) && is_point(p + 3, ".") && is(p + 4, kInAddress)) {
      return stop[p + 4];
    }
    return is(p, kLabel) ? domain_end[p] : kNone;
  };
  std::size_t count = 0;
  for (std::size_t p = 0; p < n && count < enough;) {
    std::size_t end = is(p, kInAddress) ? address_end(p) : kNone;
    if (end != kNone) {
      p = end;
      continue;
    }
    if (is(p, kLetterOrDigit)) ++count;
    ++p;
  }
  return count;
}

}  // namespace tellora
