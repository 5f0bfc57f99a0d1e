// The text measures the commands share: lengths as the page counts them and the identifier
// shape of ids and keys. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace tellora {

// UTF-16 length counted on the bytes: below 0x80 and lead bytes 0xC0 to 0xEF count 1, lead
// bytes from 0xF0 count 2, continuation bytes 0. A lone surrogate (three bytes) counts 1.
std::size_t utf16_len(std::string_view text);

// 1 to `max_bytes` bytes of A-Z a-z 0-9 "-", and "_" when `underscore` allows it.
bool is_identifier(std::string_view text, std::size_t max_bytes, bool underscore);

}  // namespace tellora
