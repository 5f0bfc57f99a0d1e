/*
 * Feeds hand-built ZIP packages to validate_docx_archive and to its two helpers for entry names
 * and extra fields. The packages start from minimal_docx, a set of three entries that passes, and
 * a test changes one detail before build_zip turns the list into bytes. A refusal can therefore be
 * traced to that detail. The last test runs over real exports in a folder named by an environment
 * variable and is skipped when that is not set.
 */
#include "conversions/docx_storage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/zip_builder.h"

// Cases name only the fields they change; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tellora {
namespace {

using test::build_zip;
using test::extra_record;
using test::minimal_docx;
using test::ZipEntry;
using test::ZipOptions;

// Applies the change to a fresh copy of the minimal entries, so cases cannot affect one another.
std::string with(const std::function<void(std::vector<ZipEntry>&)>& change,
                 const ZipOptions& options = {}) {
  auto entries = minimal_docx();
  change(entries);
  return build_zip(entries, options);
}

// Appends to the three required entries, so the package still has all it needs and the added entry
// alone decides the result.
std::string adding(ZipEntry entry) {
  return with([&](auto& entries) { entries.push_back(entry); });
}

// The text in about is printed when a case fails, as the bytes themselves would tell a reader
// nothing.
struct Case {
  const char* about;
  std::string bytes;
  bool passes;
};

TEST(ValidateDocxArchive, JudgesEachCase) {
  // Entry 2 is word/document.xml. Its local header gets zero sizes, so the real ones must come
  // from elsewhere in the package, with the descriptor following the data in one of its two forms.
  auto descriptor = [](ZipEntry::Descriptor kind) {
    return with([kind](auto& entries) {
      entries[2].descriptor = kind;
      entries[2].zero_local_sizes = true;
    });
  };
  std::string gap_entry = with([](auto& entries) { entries[1].before = "x"; });
  // The fields of ZipOptions are given by position: the comment, bytes before the directory, bytes
  // after the comment and the declared number of entries. A comment of 65,535 bytes is the longest
  // its 16-bit length can state. The upper half of external is a Unix file mode: 0x41ED is a
  // directory and 0xA1FF a symbolic link.
  const Case cases[] = {
      {"the three required entries", build_zip(minimal_docx()), true},
      {"a deflated entry", with([](auto& e) { e[2].method = 8; }), true},
      {"a directory entry",
       adding({.name = "word/", .data = "", .size = 0, .external = 0x41ED0000}), true},
      {"data descriptors with their signature", descriptor(ZipEntry::Descriptor::Signed), true},
      {"data descriptors without their signature", descriptor(ZipEntry::Descriptor::Unsigned),
       true},
      {"a comment to the last byte", build_zip(minimal_docx(), {std::string(65'535, 'c')}), true},
      {"one byte after the comment", build_zip(minimal_docx(), {"yorum", "", "x"}), false},
      {"only two entries",
       build_zip({{.name = "[Content_Types].xml"}, {.name = "word/document.xml"}}), false},
      {"names apart only by case", adding({.name = "WORD/document.xml"}), false},
      {"a repeated name", adding({.name = "word/document.xml"}), false},
      {"a backslash", adding({.name = "word\\x.xml"}), false},
      {"a colon", adding({.name = "C:x"}), false},
      {"U+0085", adding({.name = "a\xC2\x85"}), false},
      {"an empty segment", adding({.name = "word//x"}), false},
      {"a '.' segment", adding({.name = "./x"}), false},
      {"a '..' segment", adding({.name = "../x"}), false},
      {"a leading slash", adding({.name = "/x"}), false},
      {"a name of 1,025 bytes", adding({.name = std::string(1'025, 'a')}), false},
      {"a name that is not UTF-8", adding({.name = "a\xFF"}), false},
      {"a directory with data",
       adding({.name = "d/", .data = "abc", .size = 0, .external = 0x41ED0000}), false},
      {"a regular file named like a folder", adding({.name = "d/", .data = ""}), false},
      {"a symbolic link", adding({.name = "bag", .data = "x", .external = 0xA1FF0000}), false},
      {"an encrypted entry", adding({.name = "x", .flags = 1}), false},
      {"flag bit 6", adding({.name = "x", .flags = 0x40}), false},
      {"method 12", adding({.name = "x", .method = 12}), false},
      {"a stored entry whose sizes differ", adding({.name = "x", .data = "abc", .size = 4}), false},
      {"a ZIP64 extra record", adding({.name = "x", .central_extra = extra_record(1, 8)}), false},
      {"an extra record past its field",
       adding({.name = "x", .local_extra = extra_record(9, 8, 2)}), false},
      {"a sound extra record", adding({.name = "x", .central_extra = extra_record(0x5455, 5)}),
       true},
      {"one stray byte between entries", gap_entry, false},
      {"one stray byte before the directory", build_zip(minimal_docx(), {"", "x"}), false},
      {"declared sizes over 32,000,000", with([](auto& e) {
         // Nine entries of 3,999,999 bytes declare 35,999,991 in total, while eight would stay at
         // 31,999,992. The data is empty, so the sum must be taken from the declared sizes. Method
         // 8 is needed because a stored entry with differing sizes is refused for that alone.
         for (int i = 0; i < 9; i++) {
           ZipEntry big{.name = "m/" + std::to_string(i), .data = "", .method = 8};
           big.size = 3'999'999;
           e.push_back(big);
         }
       }),
       false},
      {"257 entries declared", build_zip(minimal_docx(), {"", "", "", 257}), false},
      {"an empty word/document.xml", with([](auto& e) { e[2].data = ""; }), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(validate_docx_archive(c.bytes)), c.passes) << c.about;
  }
  // The table looks just at pass or fail, so the message is checked once here.
  auto refused = validate_docx_archive("PK");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kDocxArchiveMessage);
}

TEST(ValidateDocxArchive, RefusesEveryPackageThatLacksARequiredEntry) {
  for (int i = 0; i < 3; i++) {
    // Takes out one required entry and adds two others, which leaves four. A package of two
    // entries is refused as well, so the count must stay high enough for the missing name to be
    // what decides.
    auto bytes = with([i](auto& e) {
      e.erase(e.begin() + i);
      e.push_back({.name = "a"});
      e.push_back({.name = "b"});
    });
    EXPECT_FALSE(validate_docx_archive(bytes)) << i;
  }
}

TEST(IsSafeZipEntryName, AllowsOneTrailingSlash) {
  EXPECT_TRUE(is_safe_zip_entry_name("word/"));
  EXPECT_TRUE(is_safe_zip_entry_name("word/media/ş.png"));
  // One slash at the end marks a folder, but a second one leaves an empty segment, and "/" alone
  // has no name before its slash.
  EXPECT_FALSE(is_safe_zip_entry_name("word//"));
  EXPECT_FALSE(is_safe_zip_entry_name("/"));
  EXPECT_FALSE(is_safe_zip_entry_name(""));
  // The length of 3 is given because the string would otherwise end at the zero byte and become
  // plain "a".
  EXPECT_FALSE(is_safe_zip_entry_name(std::string("a\0b", 3)));
}

TEST(CheckZipExtraField, RequiresRecordsThatTileTheField) {
  EXPECT_TRUE(check_zip_extra_field(""));
  EXPECT_TRUE(check_zip_extra_field(extra_record(7, 0) + extra_record(9, 3)));
  // The three bytes left after the first record are fewer than the four a record header needs, two
  // for the id and two for the size.
  EXPECT_FALSE(check_zip_extra_field(extra_record(7, 0) + "abc"));
  // Id 1 is the ZIP64 record, which is refused even when it carries no data.
  EXPECT_FALSE(check_zip_extra_field(extra_record(1, 0)));
  // The record states 4 bytes of data but brings 3, so it would reach past the end of the field.
  EXPECT_FALSE(check_zip_extra_field(extra_record(7, 4, 3)));
}

// Every package the page's export makes (written by the page's tests) passes.
TEST(ValidateDocxArchive, PassesThePagesExports) {
  const char* folder = std::getenv("TELLORA_PAGE_CORPUS");
  if (folder == nullptr) GTEST_SKIP() << "TELLORA_PAGE_CORPUS is not set; no page corpus to check";
  int seen = 0;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    // Other files in the folder are passed over and do not count towards seen.
    if (item.path().extension() != ".docx") continue;
    std::ifstream file(item.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    EXPECT_TRUE(validate_docx_archive(bytes.str())) << item.path();
    seen++;
  }
  // A folder without a single .docx fails here; otherwise the loop would check nothing and the
  // test would still pass.
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace tellora
