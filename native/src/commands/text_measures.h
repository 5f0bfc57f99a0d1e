// The text measures the commands share: lengths as the page counts them, the identifier
// shape of ids and keys, and trims of Unicode white space. Pure functions; safe from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tellora {

// UTF-16 length counted on the bytes: below 0x80 and lead bytes 0xC0 to 0xEF count 1, lead
// bytes from 0xF0 count 2, continuation bytes 0. A lone surrogate (three bytes) counts 1.
std::size_t utf16_len(std::string_view text);

// 1 to `max_bytes` bytes of A-Z a-z 0-9 "-", and "_" when `underscore` allows it.
bool is_identifier(std::string_view text, std::size_t max_bytes, bool underscore);

// Removes Unicode White_Space (U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

// Whether a code point is Unicode White_Space; an ill-formed byte (cp < 0) is not.
bool is_unicode_white_space(std::int32_t cp);

// Removes from both ends every character that `drop` accepts (an ill-formed byte comes as a
// negative code point).
std::string_view trim_code_points(std::string_view text, bool (*drop)(std::int32_t));

}  // namespace tellora
