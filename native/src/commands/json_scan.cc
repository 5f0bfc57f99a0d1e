#include "commands/json_scan.h"

#include <emmintrin.h>
#include <unicode/utf8.h>

#include <bit>
#include <cstdint>
#include <string_view>

#include "commands/bounded_json.h"

// The program is built for x86-64 only, where SSE2 is always there.
#ifndef __SSE2__
#error "the byte scans need SSE2"
#endif

namespace tellora {
namespace {

constexpr int kChunk = 16;

// What sixteen bytes hold, one bit a byte in memory order.
struct Chunk {
  unsigned stops;          // quote, backslash, below 0x20
  unsigned high;           // from 0x80 on
  unsigned leads;          // C2 to DF: leads of two-byte characters
  unsigned continuations;  // 80 to BF
  __m128i not_continuation;
};

Chunk classify(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Compared as signed bytes: from 0x80 on they are negative, so they are "below 0x20" too
  // and are masked out of the stops; continuations are -128 to -65, leads C2 to DF -62 to -33.
  const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                                    _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
  const __m128i continuation = _mm_cmplt_epi8(bytes, _mm_set1_epi8(-64));
  const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-63)),
                                     _mm_cmplt_epi8(bytes, _mm_set1_epi8(-32)));
  const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
  return {static_cast<unsigned>(_mm_movemask_epi8(stop)) & ~high, high,
          static_cast<unsigned>(_mm_movemask_epi8(lead)),
          static_cast<unsigned>(_mm_movemask_epi8(continuation)),
          _mm_andnot_si128(continuation, _mm_set1_epi8(1))};
}

// The UTF-16 units of the chunk's first `count` bytes, all whole characters of one or two
// bytes: one a byte but the continuations (summed without POPCNT, which not every x86-64
// processor has).
std::size_t chunk_units(const Chunk& chunk, int count) {
  __m128i counted = chunk.not_continuation;
  if (count < kChunk) {
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    counted =
        _mm_and_si128(counted, _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(count))));
  }
  const __m128i sums = _mm_sad_epu8(counted, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums) +
                                  _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}

// Whether the bytes marked `span` hold, past ASCII, only whole two-byte characters: each
// lead followed by a continuation inside the span, no other byte from 0x80 on.
bool two_byte_span(const Chunk& chunk, unsigned span) {
  const unsigned leads = chunk.leads & span;
  const unsigned continuations = chunk.continuations & span;
  return (leads | continuations) == (chunk.high & span) && (leads << 1) == continuations;
}

bool is_stop_byte(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// One character from `p`, a byte from 0x80 on: answers the byte after it, or null when it is
// ill-formed (a stop byte is never a continuation, so a character never runs past one).
inline const char* next_character(const char* p, const char* end, std::size_t& units) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
  std::size_t i = 0;
  UChar32 cp = 0;
  U8_NEXT(bytes, i, static_cast<std::size_t>(end - p), cp);
  if (cp < 0) return nullptr;
  units += cp > 0xFFFF ? 2 : 1;
  return p + i;
}

// From `p` up to the first stop byte (kStops) or to `end`: answers where it stopped, having
// added the UTF-16 units before it, or null when the bytes before it are not well-formed.
// Sixteen bytes at a time while they are ASCII or whole two-byte characters, as a Turkish
// text mostly is; any other character, and one cut by the chunk's end, is read alone.
// (Blocks of 64 bytes cost as much: a document's strings are short, and the last block of
// each is mostly wasted.)
template <bool kStops>
const char* scan_utf8(const char* p, const char* end, std::size_t& units) {
  std::size_t counted = 0;  // kept in a register, added to `units` at the end
  while (end - p >= kChunk) {
    const Chunk chunk = classify(p);
    const unsigned stops = kStops ? chunk.stops : 0;
    const int count = stops != 0 ? std::countr_zero(stops) : kChunk;
    const unsigned span = (1u << count) - 1;
    if ((chunk.high & span) == 0 || two_byte_span(chunk, span)) {
      counted += chunk_units(chunk, count);
      p += count;
      if (count < kChunk) {
        units += counted;
        return p;
      }
      continue;
    }
    const int plain = std::countr_zero(chunk.high & span);
    counted += static_cast<std::size_t>(plain);
    p = next_character(p + plain, end, counted);
    if (p == nullptr) return nullptr;
  }
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (kStops && is_stop_byte(c)) break;
    if (c < 0x80) {
      ++p;
      ++counted;
    } else if (p = next_character(p, end, counted); p == nullptr) {
      return nullptr;
    }
  }
  units += counted;
  return p;
}

}  // namespace

const char* find_string_stop(const char* p, const char* end) {
  for (; end - p >= kChunk; p += kChunk) {
    if (const unsigned stops = classify(p).stops; stops != 0) return p + std::countr_zero(stops);
  }
  while (p != end && !is_stop_byte(static_cast<unsigned char>(*p))) ++p;
  return p;
}

const char* scan_string_run(const char* p, const char* end, std::size_t& units) {
  return scan_utf8<true>(p, end, units);
}

bool is_well_formed_utf8(const char* p, const char* end) {
  std::size_t units = 0;
  return scan_utf8<false>(p, end, units) != nullptr;
}

bool measure_utf8(const char* p, const char* end, std::size_t& units) {
  return scan_utf8<false>(p, end, units) != nullptr;
}

// Never below zero: a stray closing bracket does not lend depth to later ones.
bool depth_within_limit(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace tellora
