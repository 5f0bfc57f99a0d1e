// Byte scans that the bounded JSON reader runs over the text before it looks at single bytes:
// sixteen bytes at a time (SSE2) where the bytes are ASCII or whole two-byte characters, so
// that strings cost little more than a read of their bytes.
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

// The run of string content from `p` up to find_string_stop's stop, checked and measured in
// one pass: answers that stop, having added the run's UTF-16 length (as utf16_len counts it)
// to `units`, or null when the run is not well-formed UTF-8 (as is_well_formed_utf8 judges
// it).
const char* scan_string_run(const char* p, const char* end, std::size_t& units);

// Whether the bytes from `p` to `end` are well-formed UTF-8: no surrogates, no overlong
// forms, nothing above U+10FFFF, no sequence cut at either end.
bool is_well_formed_utf8(const char* p, const char* end);

// is_well_formed_utf8 that also adds the text's UTF-16 length (as utf16_len counts it) to
// `units`.
bool measure_utf8(const char* p, const char* end, std::size_t& units);

}  // namespace tellora
