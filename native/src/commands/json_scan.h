// Byte scans that the bounded JSON reader runs over the text before it looks at single bytes:
// a word at a time where the bytes are plain, so that long strings cost little more than a
// read of their bytes.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace tellora {

// The first byte from `p` on that ends a run of string content without escapes: a quote, a
// backslash or a control byte below 0x20; `end` when there is none. Bytes from 0x80 on are
// content here; is_well_formed_utf8 judges them.
const char* find_string_stop(const char* p, const char* end);

// Whether the bytes from `p` to `end` are well-formed UTF-8: no surrogates, no overlong
// forms, nothing above U+10FFFF, no sequence cut at either end.
bool is_well_formed_utf8(const char* p, const char* end);

// is_well_formed_utf8 that also adds the text's UTF-16 length (as utf16_len counts it) to
// `units`.
bool measure_utf8(const char* p, const char* end, std::size_t& units);

}  // namespace tellora
