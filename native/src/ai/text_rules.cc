/*
 * Judges and trims UTF-8 text for the request and model id checks. Rules about ASCII characters
 * scan bytes, while those reaching beyond ASCII decode code points through any_code_point.
 */
#include "ai/text_rules.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "commands/text_measures.h"

namespace tellora {
namespace {

bool is_shown_white_space(UChar32 cp) { return cp == 0xFEFF || is_unicode_white_space(cp); }

template <class Test>
bool any_code_point(std::string_view text, Test test) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 cp = 0;
    // U8_NEXT moves i forward and yields a negative value for ill-formed bytes, lone surrogates
    // included.
    U8_NEXT(bytes, i, length, cp);
    if (test(cp)) return true;
  }
  return false;
}

}  // namespace

std::string_view trim_shown_text(std::string_view text) {
  return trim_code_points(text, is_shown_white_space);
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

bool has_control_below_space(std::string_view text) {
  // Bytes suffice here, because UTF-8 writes characters beyond ASCII with bytes of 0x80 and above.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool has_control_character(std::string_view text) {
  // Without the test for cp >= 0, the negative value of an ill-formed sequence would count as a
  // control character.
  return any_code_point(
      text, [](UChar32 cp) { return (cp >= 0 && cp < 0x20) || (cp >= 0x7F && cp <= 0x9F); });
}

bool is_printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte <= 0x7E) || byte == '\t';
  });
}

bool is_usable_model_id(std::string_view text) {
  auto units = utf16_len(text);
  if (units == 0 || units > kMaxModelIdUnits || has_control_below_space(text)) return false;
  // White space is refused anywhere in the id, not just at its ends.
  return !any_code_point(text, is_shown_white_space);
}

bool is_valid_model_id(const nlohmann::json& value) {
  return value.is_string() && is_usable_model_id(value.get_ref<const std::string&>());
}

}  // namespace tellora
