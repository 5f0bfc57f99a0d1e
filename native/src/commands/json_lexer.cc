#include "commands/json_lexer.h"

#include <locale.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "commands/json_scan.h"
#include "commands/text_measures.h"

namespace tellora {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends a code point (surrogates included, as WTF-8) in 1 to 4 bytes.
void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool read_hex4(const char*& p, const char* end, std::uint32_t& unit) {
  if (end - p < 4) return false;
  unit = 0;
  for (int k = 0; k < 4; ++k) {
    const int digit = hex_value(p[k]);
    if (digit < 0) return false;
    unit = unit * 16 + static_cast<std::uint32_t>(digit);
  }
  p += 4;
  return true;
}

// After "\u": a pair of surrogate escapes is one character; any other surrogate stands
// alone.
bool read_unicode_escape(const char*& p, const char* end, std::string& out) {
  std::uint32_t unit = 0;
  if (!read_hex4(p, end, unit)) return false;
  if (unit >= 0xD800 && unit <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
    const char* low_start = p + 2;
    std::uint32_t low = 0;
    if (read_hex4(low_start, end, low) && low >= 0xDC00 && low <= 0xDFFF) {
      p = low_start;
      append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      return true;
    }
  }
  append_code_point(out, unit);
  return true;
}

}  // namespace

bool has_lone_surrogate(std::string_view text) {
  for (std::size_t at = text.find('\xED'); at != std::string_view::npos && at + 1 < text.size();
       at = text.find('\xED', at + 1)) {
    if (static_cast<unsigned char>(text[at + 1]) >= 0xA0) return true;
  }
  return false;
}

namespace {

bool read_escape(const char*& p, const char* end, std::string& out) {
  ++p;  // the backslash
  if (p == end) return false;
  const char c = *p++;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      out.push_back(c);
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'u':
      return read_unicode_escape(p, end, out);
    default:
      return false;
  }
}

bool skip_digits(const char*& p, const char* end) {
  const char* start = p;
  while (p != end && is_json_digit(*p)) ++p;
  return p != start;
}

// from_chars leaves the value untouched when it overflows or underflows; strtod answers
// infinity or zero as JSON.parse does. The C locale keeps "." the decimal point whatever
// locale GTK has set.
double parse_out_of_range_float(const char* begin, const char* end) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string copy(begin, end);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

// False when the integer does not fit in 64 bits; it is then read as a float.
bool convert_integer(const char* start, const char* end, nlohmann::json& out) {
  if (*start == '-') {
    std::int64_t value = 0;
    if (std::from_chars(start, end, value).ec != std::errc()) return false;
    out = value;
  } else {
    std::uint64_t value = 0;
    if (std::from_chars(start, end, value).ec != std::errc()) return false;
    out = value;
  }
  return true;
}

// A string from its opening quote: kKeep appends its text to `out`; otherwise `out` holds
// one escape's text at a time and `units` counts the whole text.
template <bool kKeep>
bool scan_json_string(const char*& p, const char* end, std::string& out, std::size_t& units) {
  ++p;  // the opening quote
  for (;;) {
    const char* stop = scan_string_run(p, end, units);
    if (stop == nullptr || stop == end || static_cast<unsigned char>(*stop) < 0x20) return false;
    if constexpr (kKeep) out.append(p, stop);
    p = stop;
    if (*p == '"') {
      ++p;
      return true;
    }
    if constexpr (!kKeep) out.clear();
    if (!read_escape(p, end, out)) return false;
    if constexpr (!kKeep) units += utf16_len(out);
  }
}

// A number's text: leaves `p` past it and tells whether it is written without fraction and
// exponent.
bool scan_json_number(const char*& p, const char* end, bool& integral) {
  if (*p == '-') ++p;
  if (p == end) return false;
  if (*p == '0') {
    ++p;
  } else if (!skip_digits(p, end)) {
    return false;
  }
  integral = true;
  if (p != end && *p == '.') {
    integral = false;
    ++p;
    if (!skip_digits(p, end)) return false;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    integral = false;
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (!skip_digits(p, end)) return false;
  }
  return true;
}

}  // namespace

bool read_json_string(const char*& p, const char* end, std::string& out) {
  std::size_t units = 0;
  return scan_json_string<true>(p, end, out, units);
}

bool measure_json_string(const char*& p, const char* end, std::size_t& units) {
  units = 0;
  std::string escaped;  // one escape's text at a time: short enough to stay in place
  return scan_json_string<false>(p, end, escaped, units);
}

bool read_json_number(const char*& p, const char* end, nlohmann::json& out) {
  const char* start = p;
  bool integral = true;
  if (!scan_json_number(p, end, integral)) return false;
  if (integral && convert_integer(start, p, out)) return true;
  double value = 0;
  if (std::from_chars(start, p, value).ec != std::errc())
    value = parse_out_of_range_float(start, p);
  out = value;
  return true;
}

bool skip_json_number(const char*& p, const char* end) {
  bool integral = true;
  return scan_json_number(p, end, integral);
}

bool read_json_literal(const char*& p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() ||
      std::memcmp(p, word.data(), word.size()) != 0) {
    return false;
  }
  p += word.size();
  return true;
}

}  // namespace tellora
