// The character classes the document checks judge texts by. Texts are UTF-8 that may hold
// lone surrogates (see bounded_json.h); an ill-formed byte, each byte of a lone surrogate
// too, comes as a negative code point, which is no character of any class here.
//
// Pure functions; safe from any thread.
#pragma once

#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

#include "commands/text_measures.h"

namespace tellora {

// Below U+0020, or U+007F to U+009F.
inline bool is_control(std::int32_t cp) {
  return (cp >= 0 && cp < 0x20) || (cp >= 0x7F && cp <= 0x9F);
}

inline bool is_direction_mark(std::int32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// Calls visit(code point) for every character until it answers false; answers whether every
// visit answered true.
template <class Visit>
bool every_code_point(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 cp = 0;
    U8_NEXT(bytes, i, text.size(), cp);
    if (!visit(cp)) return false;
  }
  return true;
}

// Empty, or Unicode White_Space only.
inline bool is_blank(std::string_view text) {
  return every_code_point(text, is_unicode_white_space);
}

}  // namespace tellora
