#include "commands/json_scan.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "commands/text_measures.h"

namespace tellora {
namespace {

// The byte-at-a-time answers the word scans must give.
struct Utf8Verdict {
  bool valid = true;
  std::size_t units = 0;
};

Utf8Verdict utf8_by_code_point(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  Utf8Verdict verdict;
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 cp = 0;
    U8_NEXT(bytes, i, text.size(), cp);
    if (cp < 0) verdict.valid = false;
    verdict.units += cp > 0xFFFF ? 2 : 1;
  }
  return verdict;
}

std::size_t first_stop_by_byte(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') return i;
  }
  return text.size();
}

void expect_scans_agree(std::string_view text) {
  SCOPED_TRACE(testing::PrintToString(std::string(text)));
  const char* begin = text.data();
  const char* end = begin + text.size();
  EXPECT_EQ(static_cast<std::size_t>(find_string_stop(begin, end) - begin),
            first_stop_by_byte(text));
  const Utf8Verdict expected = utf8_by_code_point(text);
  EXPECT_EQ(is_well_formed_utf8(begin, end), expected.valid);
  std::size_t units = 0;
  EXPECT_EQ(measure_utf8(begin, end, units), expected.valid);
  if (expected.valid) {
    EXPECT_EQ(units, expected.units);
    EXPECT_EQ(utf16_len(text), expected.units);
  }
  // The string run: the bytes up to the first stop, checked and measured in the same pass.
  const std::size_t stop = first_stop_by_byte(text);
  const Utf8Verdict run = utf8_by_code_point(text.substr(0, stop));
  std::size_t run_units = 7;
  const char* run_end = scan_string_run(begin, end, run_units);
  EXPECT_EQ(run_end, run.valid ? begin + stop : nullptr);
  if (run.valid) {
    EXPECT_EQ(run_units, 7 + run.units);
  }
}

// Each case placed at every offset of two chunks of sixteen bytes, between plain bytes, so
// that it meets their boundaries in every way.
TEST(JsonScan, StopsAndCharactersAtEveryOffsetOfAChunk) {
  const std::array<std::string_view, 22> cases = {
      "\"",
      "\\",
      std::string_view("\0", 1),
      "\x1F",
      "\x20",
      "\x7F",
      "\xC3\xA7",          // ç
      "\xC4\x9F\xC4\xB1",  // ğı
      "\xC2\x80",          // the lowest two-byte character
      "\xDF\xBF",          // the highest
      "\xC1\xBF",          // overlong
      "\xC0\x80",          // overlong NUL
      "\xC3",              // a lead without its continuation
      "\xA7",              // a continuation without its lead
      "\xC3\xC3\xA7",      // a lead followed by a lead
      "\xE2\x80\xA6",      // …
      "\xED\xA0\x80",      // a raw surrogate
      "\xE0\x80\xAF",      // overlong
      "\xF0\x9F\x98\x80",  // an astral character
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",
      "\xFF",
  };
  for (const std::string_view piece : cases) {
    for (std::size_t before = 0; before < 2 * 16 + 1; ++before) {
      for (const std::size_t after : {0, 1, 7, 9, 20}) {
        const std::string text =
            std::string(before, 'a') + std::string(piece) + std::string(after, 'b');
        expect_scans_agree(text);
      }
    }
  }
}

// Seeded random texts of UTF-8 pieces, whole and cut, against the byte-at-a-time answers.
TEST(JsonScan, RandomTextsAgreeWithTheByteAtATimeAnswers) {
  const std::array<std::string_view, 16> pieces = {
      "a",
      "Yapay zek",
      "\xC3\xA7",
      "\xC4\x9F",
      "\xC2\x80",
      "\xE2\x80\xA6",
      "\"",
      "\\",
      "\x1F",
      "\xC3",
      "\xF0\x9F\x98\x80",
      "\xED\xA0\x80",
      "\x80",
      "\xC1\x81",
      "\xEF\xBF\xBF",
      "\xF4\x8F\xBF\xBF",
  };
  std::mt19937 random(20261215);
  for (int round = 0; round < 20'000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 48);
    for (int i = 0; i < count; ++i) {
      // Mostly whole characters, as a text is; now and then a single broken byte.
      const std::size_t pick = random() % 100 < 85 ? random() % 6 : random() % pieces.size();
      text += pieces[pick];
    }
    expect_scans_agree(text);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace tellora
