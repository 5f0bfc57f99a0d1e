/*
 * Copies a byte string in one pass, looking two bytes ahead at each ED so that a surrogate's three
 * bytes become one U+FFFD.
 */
#include "documents/output_text.h"

namespace tellora {

std::string without_lone_surrogates(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead == 0xED && i + 2 < text.size()) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      const auto third = static_cast<unsigned char>(text[i + 2]);
      // ED 9F BF (U+D7FF) misses the A0 bound and is copied unchanged.
      if (second >= 0xA0 && second <= 0xBF && (third & 0xC0) == 0x80) {
        out += kReplacement;
        i += 3;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

}  // namespace tellora
