/*
 * Compares letters_outside_web_addresses with a slower regex that states the same rule: remove
 * links and domains, then count the letters and digits left. No counts are written down, since
 * by_pattern works out the expected value for each text. One test uses prose, shared vectors and
 * long repeated runs, the other short random mixes.
 */
#include "ai/web_addresses.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ai/cached_regex.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

// The rule as the native side applied it before: fast on prose, slow on long dotted runs, so
// it is given only short texts here.
#define JS_WORD "[0-9A-Za-z_\\x{17F}\\x{212A}]"
// True where exactly one side is a JS_WORD character. Since "ç" is not in that set, there is a
// boundary between "ç" and "a", and an address may start there.
#define JS_BOUNDARY "(?:(?<=" JS_WORD ")(?!" JS_WORD ")|(?<!" JS_WORD ")(?=" JS_WORD "))"
// Goes inside a bracket class, so it has no brackets of its own. U+0085 is absent, so a link runs
// on through it.
#define JS_SPACE                                                                       \
  "\\x{9}-\\x{D}\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}" \
  "\\x{205F}\\x{3000}\\x{FEFF}"
constexpr std::string_view kLinkPattern =
    "(?i)" JS_BOUNDARY "(?:[a-z][a-z\\d+.-]*://|www\\.)[^" JS_SPACE "<>]+|" JS_BOUNDARY
    "(?:[\\p{L}\\p{N}-]+\\.)+[\\p{L}]{2,}(?:[/?#][^" JS_SPACE "<>]*)?";

std::size_t by_pattern(std::string_view text) {
  std::string rest = cached_regex(kLinkPattern)->remove_all(text);
  return cached_regex("[\\p{L}\\p{N}]")->count(rest, SIZE_MAX);
}

// Adds whole pieces, so the result can pass the size: "a.1" stops at 2,001 bytes. An empty piece
// would loop forever.
std::string filled_to(std::string_view piece, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  return text;
}

TEST(LettersOutsideWebAddresses, CountsWhatThePatternLeavesOfOrdinaryAndDottedTexts) {
  std::vector<std::string> texts;
  for (const auto& c : test::read_vectors("support-source.json")) {
    auto text = test::vector_text(c.at("source"), c);
    if (text.size() < 1000) texts.push_back(text);
  }
  // The last text holds broken UTF-8. Its literal is split after \x80 because the escape would
  // otherwise take the "d" as another hex digit.
  texts.insert(texts.end(), {
                                "Kaynak: Anadolu Ajansı, 5 Ocak 2026. "
                                "https://www.aa.com.tr/tr/ekonomi/haber-123?x=1#son",
                                "Bkz. s. 42–43; vb. örn. T.C. Resmî Gazete, "
                                "www.resmigazete.gov.tr/eskiler/2020/01.htm.",
                                "e-posta: ad.soyad@ornek.com.tr, git+ssh://git@ornek.org/depo.git",
                                "<https://ornek.org/a>, (ornek.org/b) ve «ftp://dosya.ornek.net»",
                                "bozuk \xC3 bayt https://a.b\xFFyol ve www.c\x80"
                                "d.com.tr devam",
                            });
  for (std::string_view piece : {"a.", "a-", "a+", "a.1", "ab.", "a.-", "a.b.cd/", "\u212a.",
                                 "\u017f.", "\u00e7.", "www.a."}) {
    texts.push_back(filled_to(piece, 2000));
    texts.push_back(filled_to(piece, 2000) + "xy");
    // Nothing follows "://", so no link forms: "a." leaves 1,001 letters here, but none with "xy"
    // added, which makes one domain.
    texts.push_back("x " + filled_to(piece, 2000) + "://");
  }
  texts.push_back(filled_to("a.", 2000) + "com/yol");
  texts.push_back("https://" + filled_to("a.", 2000));
  for (const auto& text : texts) {
    EXPECT_EQ(letters_outside_web_addresses(text, SIZE_MAX), by_pattern(text))
        << text.substr(0, 60);
  }
}

TEST(LettersOutsideWebAddresses, CountsWhatThePatternLeavesOfRandomTexts) {
  const std::vector<std::string> alphabet = {
      "a",      "A",      "w",      "W",      "k",      "K",   "s",    "x",      "0",      "9",
      "_",      "-",      "+",      ".",      ":",      "/",   "?",    "#",      "<",      ">",
      " ",      "\u00a0", "\ufeff", "\u0085", "\u00e7", "ı",   "İ",    "\u017f", "\u212a", "\u0345",
      "\u0301", "٣",      "𝐀",      "\xFF",   "\xE2",   "://", "www.",
  };
  // The fixed seed repeats the same texts on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::size_t> length(1, 24);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t i = length(random); i > 0; --i) text += alphabet[pick(random)];
    ASSERT_EQ(letters_outside_web_addresses(text, SIZE_MAX), by_pattern(text)) << text;
  }
}

}  // namespace
}  // namespace tellora
