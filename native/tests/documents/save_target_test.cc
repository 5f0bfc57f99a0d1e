/*
 * Follows a path chosen in the save dialog through its two steps: resolving it to a canonical
 * folder with the right extension, then checking that the result may be written. The resolvers
 * report whether they added the extension, and check_save_target takes that answer as its
 * must_not_exist argument. This order matters, because a completed name is one the user never
 * confirmed replacing. The tests build real folders, files and links, since the answers depend on
 * what is on disk.
 */
#include "documents/save_target.h"

#include <gtest/gtest.h>

#include "commands/file_access.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using test::TempFolder;
using test::write_bytes;

constexpr std::string_view kHtmlMismatch = "HTML belgesi için .html uzantısı seç.";

// "name (added)" for a resolved target, or the failure's message.
std::string describe(const Result<SaveTarget>& target) {
  if (!target) return target.error();
  // Only the file name is shown; the folder needs its own comparison where a test cares about it.
  return target.value().path.filename().string() +
         (target.value().extension_added ? " (added)" : "");
}

TEST(FileExtension, FollowsTheLastDot) {
  // A leading dot alone starts no extension, so ".profile" has none, while "..x" has its last dot
  // at index 1 and gives "x". "name." has an empty extension, which differs from having none. A
  // backslash is an ordinary character in a name.
  struct Case {
    std::string name;
    std::optional<std::string> extension;
  } cases[] = {
      {"page.html", "html"},
      {"archive.tar.gz", "gz"},
      {"letter", std::nullopt},
      {".profile", std::nullopt},
      {"name.", ""},
      {"..x", "x"},
      {"a\\b.txt", "txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_extension(c.name), c.extension) << c.name;
}

TEST(ExtensionRules, MatchFormatsIgnoringAsciiCase) {
  EXPECT_TRUE(is_native_extension("TLRA"));
  EXPECT_TRUE(is_native_extension("Tellora"));
  EXPECT_FALSE(is_native_extension("tlr"));
  EXPECT_TRUE(extension_matches_format(true, "tellora", "tellora"));
  EXPECT_FALSE(extension_matches_format(true, "tellora", "json"));
  EXPECT_TRUE(extension_matches_format(false, "txt", "TXT"));
  EXPECT_FALSE(extension_matches_format(false, "txt", "md"));
}

TEST(ResolveSaveTarget, SetsOrChecksTheExpectedExtensionInTheCanonicalFolder) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "real");
  std::filesystem::create_symlink(folder / "real", folder / "via-link");
  // The expected folder is made canonical too, as the temporary folder may itself be reached
  // through a link.
  auto real = std::filesystem::canonical(folder / "real");

  // An extension that is not UTF-8 is replaced here: "page.\xff" becomes "page.html". A readable
  // but wrong one, such as "htm", is refused with the caller's message. A missing folder and a
  // path ending in ".." give the general file error.
  struct Case {
    std::string chosen;
    std::string expected;
  } cases[] = {
      {"via-link/page", "page.html (added)"},
      {"via-link/page.HTML", "page.HTML"},
      {"via-link/page.htm", std::string(kHtmlMismatch)},
      {"via-link/page.\xff", "page.html (added)"},
      {"via-link/back\\slash", "back\\slash.html (added)"},
      {"missing/page.html", std::string(kFileIoMessage)},
      {"via-link/..", std::string(kFileIoMessage)},
  };
  for (const auto& c : cases) {
    auto target = resolve_save_target(folder / c.chosen, "html", kHtmlMismatch);
    EXPECT_EQ(describe(target), c.expected) << c.chosen;
    if (target) {
      EXPECT_EQ(target.value().path.parent_path(), real) << c.chosen;
    }
  }
  // A relative path is refused, even with the right extension.
  EXPECT_EQ(describe(resolve_save_target("page.html", "html", kHtmlMismatch)), kFileIoMessage);
}

TEST(ResolveDocumentTarget, MatchesTheFormat) {
  TempFolder folder;
  // Unlike the HTML case above, an extension that is not UTF-8 counts as a mismatch here and is
  // not replaced. An extension that fits keeps the letter case the user typed.
  struct Case {
    std::string chosen;
    std::string format;
    std::string expected;
  } cases[] = {
      {"letter", "tellora", "letter.tlra (added)"},
      {"letter.TELLORA", "tellora", "letter.TELLORA"},
      {"letter.json", "tellora", std::string(kFormatExtensionMismatchMessage)},
      {"letter", "txt", "letter.txt (added)"},
      {"notes.TXT", "txt", "notes.TXT"},
      {"notes.md", "txt", std::string(kFormatExtensionMismatchMessage)},
      {"notes.\xff", "txt", std::string(kFormatExtensionMismatchMessage)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(resolve_document_target(folder / c.chosen, c.format)), c.expected)
        << c.chosen << " as " << c.format;
  }
}

TEST(CheckSaveTarget, RefusesWhatIsNotAFileTheUserPicked) {
  TempFolder folder;
  write_bytes(folder / "letter.txt", "old");
  std::filesystem::create_directory(folder / "folder.html");
  std::filesystem::create_symlink(folder / "letter.txt", folder / "link.txt");

  // "letter.txt" appears twice: it is accepted when it may exist and refused when it must not.
  // "link.txt" leads to a regular file but is refused as a link, and "letter.txt/below" fails
  // because its parent is a file, which is not the same as a missing file.
  struct Case {
    std::string name;
    bool must_not_exist;
    bool accepted;
  } cases[] = {
      {"missing.txt", true, true}, {"letter.txt", false, true},
      {"letter.txt", true, false}, {"folder.html", false, false},
      {"link.txt", false, false},  {"letter.txt/below", false, false},
  };
  for (const auto& c : cases) {
    auto checked = check_save_target(folder / c.name, c.must_not_exist);
    EXPECT_EQ(checked.ok(), c.accepted) << c.name << " " << c.must_not_exist;
    if (!checked) {
      EXPECT_EQ(checked.error(), kFileIoMessage);
    }
  }
}

// The save dialog adds no extension: "letter" typed by the user becomes "letter.txt", and
// an existing "letter.txt" that the user never picked is not replaced.
TEST(CheckSaveTarget, KeepsAFileWhoseNameTheProgramCompleted) {
  TempFolder folder;
  write_bytes(folder / "letter.txt", "old");
  auto target = resolve_document_target(folder / "letter", "txt");
  ASSERT_TRUE(target);
  EXPECT_EQ(check_save_target(target.value().path, target.value().extension_added).error(),
            kFileIoMessage);
}

}  // namespace
}  // namespace tellora
