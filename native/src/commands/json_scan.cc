#include "commands/json_scan.h"

#include <unicode/utf8.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "commands/bounded_json.h"

namespace tellora {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHigh = 0x8080808080808080;

std::uint64_t load_word(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The offset of the lowest marked byte of a non-zero mask in memory order, where the mask's
// lowest mark is known to be exact; nothing on a big-endian machine, whose callers then go
// on byte by byte.
bool first_marked(std::uint64_t mask, std::size_t& offset) {
  if constexpr (std::endian::native == std::endian::little) {
    offset = static_cast<std::size_t>(std::countr_zero(mask)) / 8;
    return true;
  }
  return false;
}

bool is_plain_string_byte(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }

}  // namespace

const char* find_string_stop(const char* p, const char* end) {
  while (end - p >= 8) {
    const std::uint64_t word = load_word(p);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    // A high bit for a byte below 0x20 or equal to a quote or a backslash (bytes from 0x80 on
    // have ~x's high bit clear). A borrow may mark the byte above a marked one, so only the
    // lowest mark is sure, and it is the first stop.
    const std::uint64_t stop = (((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
                                ((backslash - kOnes) & ~backslash)) &
                               kHigh;
    if (stop != 0) {
      std::size_t offset = 0;
      if (first_marked(stop, offset)) return p + offset;
      break;
    }
    p += sizeof(std::uint64_t);
  }
  while (p != end && is_plain_string_byte(static_cast<unsigned char>(*p))) ++p;
  return p;
}

namespace {

// Whether a word of bytes from 0x80 on is only whole two-byte characters (lead bytes C2 to
// DF, each followed by a continuation byte within the word), as a Turkish text mostly is;
// `continuations` then marks their second bytes. False sends the word to the byte loop.
bool is_two_byte_word(std::uint64_t word, std::uint64_t& continuations) {
  if constexpr (std::endian::native != std::endian::little) return false;
  const std::uint64_t bit6 = (word << 1) & kHigh;
  const std::uint64_t bit5 = (word << 2) & kHigh;
  const std::uint64_t high = word & kHigh;
  const std::uint64_t leads = high & bit6 & ~bit5;  // 110xxxxx
  continuations = high & ~bit6;                     // 10xxxxxx
  // C0 and C1 would be overlong: a lead needs one of the bits 0x1E.
  const std::uint64_t wide = ((word & (kOnes * 0x1E)) + kOnes * 0x7F) & kHigh;
  // A lead in the last byte is cut; a continuation in the first has no lead.
  return (leads | continuations) == high && (leads & ~wide) == 0 && (leads >> 56) == 0 &&
         (leads << 8) == continuations;
}

// Validates, and with kCount also counts the UTF-16 units, as utf16_units would.
template <bool kCount>
bool scan_utf8(const char* p, const char* end, std::size_t& units) {
  while (p != end) {
    // A word at a time while the bytes are ASCII or whole two-byte characters.
    while (end - p >= 8) {
      const std::uint64_t word = load_word(p);
      const std::uint64_t high = word & kHigh;
      std::uint64_t continuations = 0;
      if (high == 0 || is_two_byte_word(word, continuations)) {
        // One unit a byte but the continuations: their marks, summed into the top byte.
        if constexpr (kCount) units += 8 - (((continuations >> 7) * kOnes) >> 56);
        p += sizeof(std::uint64_t);
        continue;
      }
      std::size_t offset = 0;
      if (first_marked(high, offset)) {
        if constexpr (kCount) units += offset;
        p += offset;
      }
      break;
    }
    if (p == end) return true;
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      ++p;
      if constexpr (kCount) ++units;
      continue;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
    const auto length = static_cast<std::size_t>(end - p);
    std::size_t i = 0;
    UChar32 cp = 0;
    U8_NEXT(bytes, i, length, cp);
    if (cp < 0) return false;
    p += i;
    if constexpr (kCount) units += cp > 0xFFFF ? 2 : 1;
  }
  return true;
}

}  // namespace

bool is_well_formed_utf8(const char* p, const char* end) {
  std::size_t units = 0;
  return scan_utf8<false>(p, end, units);
}

bool measure_utf8(const char* p, const char* end, std::size_t& units) {
  return scan_utf8<true>(p, end, units);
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
