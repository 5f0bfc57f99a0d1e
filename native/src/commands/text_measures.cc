#include "commands/text_measures.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "base/ascii.h"

namespace tellora {
bool is_unicode_white_space(std::int32_t cp) { return cp >= 0 && u_isUWhiteSpace(cp); }

std::size_t utf16_len(std::string_view text) {
  // One unit a lead byte, none a continuation byte, one more for a four-byte character;
  // without branches, so that the loop is vectorised.
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    units +=
        static_cast<std::size_t>((byte & 0xC0) != 0x80) + static_cast<std::size_t>(byte >= 0xF0);
  }
  return units;
}

bool is_identifier(std::string_view text, std::size_t max_bytes, bool underscore) {
  if (text.empty() || text.size() > max_bytes) return false;
  return std::all_of(text.begin(), text.end(), [underscore](char c) {
    return is_ascii_alnum(c) || c == '-' || (underscore && c == '_');
  });
}

// Trims in one forward pass: the kept part runs from the first to the last kept character.
std::string_view trim_code_points(std::string_view text, bool (*drop)(std::int32_t)) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::int32_t start = -1;
  std::int32_t end = 0;
  while (i < length) {
    std::int32_t at = i;
    UChar32 cp = 0;
    U8_NEXT(bytes, i, length, cp);
    if (drop(cp)) continue;
    if (start < 0) start = at;
    end = i;
  }
  if (start < 0) return text.substr(0, 0);
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  return trim_code_points(text, is_unicode_white_space);
}

}  // namespace tellora
