/*
 * Checks how titles become default file names, how paths become names to show, and how a file URI
 * becomes a local path. Limits count characters and not bytes, and a lone surrogate counts as one
 * character that turns into U+FFFD. Inputs with no usable answer give the untitled name or an
 * empty optional, depending on the function.
 */
#include "documents/file_names.h"

#include <gtest/gtest.h>

#include "documents/output_text.h"

namespace tellora {
namespace {

TEST(SafeFileName, MakesADefaultNameFromATitle) {
  std::string long_title;
  // Each letter takes two bytes, so the title has 150 characters in 300 bytes.
  for (int i = 0; i < 150; ++i) long_title += "ğ";
  // Outer spaces go before trailing dots, and only once, so "Ara ." keeps its inner space. Cutting
  // comes before the dots are removed: 149 letters plus ".X" are cut to 150 characters, ending in
  // a dot that is then dropped.
  struct Case {
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"Rapor: neden?", "Rapor- neden-"},
      {"  Başlık  ", "Başlık"},
      {"Son söz...", "Son söz"},
      {"Ara .", "Ara "},
      {"...", std::string(kUntitledName)},
      {"", std::string(kUntitledName)},
      {"\u00a0\u3000", std::string(kUntitledName)},
      {"a\\b/c*d\"e<f>g|h", "a-b-c-d-e-f-g-h"},
      {"tab\there\u0085", "tab-here-"},
      {long_title + "X", long_title},
      {long_title.substr(0, 298) + ".X", long_title.substr(0, 298)},
      {"bad \xff byte", "bad \uFFFD byte"},
      // A lone surrogate the channel kept (generalized UTF-8) is one character.
      {"yar\xED\xA0\xBDm", "yar\uFFFDm"},
      {"\xED\xBF\xBF\xED\xA0\x80", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.suggested), c.expected) << c.suggested;
}

TEST(SanitizeFileName, CountsCharactersNotBytes) {
  // These three characters take 2, 2 and 4 bytes, so a byte limit of 3 would split the second one.
  EXPECT_EQ(sanitize_file_name("çğ😀x", 3), "çğ😀");
  // The literal is split because a hex escape would otherwise take the b and c as further digits.
  const std::string lone = std::string("a\xED\xB0\x80") + "bc";  // a, U+DC00, b, c
  EXPECT_EQ(sanitize_file_name(lone, 3), "a\uFFFDb");
  EXPECT_EQ(sanitize_file_name("a:b", 10), "a-b");
}

TEST(WithoutLoneSurrogates, ReplacesEachWithOneReplacementCharacter) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"düz metin 😀", "düz metin 😀"},
      {"\xED\xA0\x80", "\uFFFD"},                        // U+D800
      {std::string("a\xED\xBF\xBF") + "b", "a\uFFFDb"},  // U+DFFF
      {"\xED\xA0\xBD\xED\xB8\x80", "\uFFFD\uFFFD"},      // a pair written apart stays two
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},                  // U+D7FF is no surrogate
      {"\xED\xA0", "\xED\xA0"},                          // cut short: left to the UTF-8 check
      {"\xff", "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_lone_surrogates(c.text), c.expected) << c.text;
}

TEST(FileDisplayName, ShowsAtMost255CharactersOfAUtf8Name) {
  std::string long_name;
  for (int i = 0; i < 300; ++i) long_name += "ü";
  // 255 characters of two bytes each make 510 bytes.
  EXPECT_EQ(file_display_name("/tmp/" + long_name), long_name.substr(0, 510));
  EXPECT_EQ(file_display_name("/tmp/Notlar.TLRA"), "Notlar.TLRA");
  // A name that is not UTF-8 has no display form, so the answer is empty, not a repaired name.
  EXPECT_EQ(file_display_name("/tmp/\xff.tlra"), std::nullopt);
}

TEST(LocalFilePath, AcceptsOnlyFilesOfThisComputer) {
  // The host may be empty or localhost in any case. An encoded slash or NUL is refused because
  // decoding it would add a separator or end the path early, while %5C and %FF are ordinary bytes
  // in a POSIX name.
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/user/Belge%201.tlra", "/home/user/Belge 1.tlra"},
      {"file://localhost/tmp/x.txt", "/tmp/x.txt"},
      {"file://LOCALHOST/tmp/x.txt", "/tmp/x.txt"},
      {"file:///tmp/back%5Cslash.txt", "/tmp/back\\slash.txt"},
      {"file:///tmp/%FF.txt", "/tmp/\xff.txt"},
      {"file://server/share/x.txt", std::nullopt},
      {"smb://server/share/x.txt", std::nullopt},
      {"https://example.org/x.txt", std::nullopt},
      {"file:///tmp/a%2Fb.txt", std::nullopt},
      {"file:///tmp/a%00b.txt", std::nullopt},
      {"/tmp/plain-path.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    auto path = local_file_path(c.uri);
    std::optional<std::string> got;
    // native() gives the raw bytes, so a path that is not UTF-8 can be compared too.
    if (path) got = path->native();
    EXPECT_EQ(got, c.path) << c.uri;
  }
}

}  // namespace
}  // namespace tellora
