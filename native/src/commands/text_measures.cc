#include "commands/text_measures.h"

#include <algorithm>

#include "base/ascii.h"

namespace tellora {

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

}  // namespace tellora
