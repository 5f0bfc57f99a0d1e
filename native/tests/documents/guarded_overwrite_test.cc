/*
 * Runs guarded_overwrite on real files in temporary folders, then reads the target and its backup
 * to see what the call left on disk. A call takes the new text, the text the caller last read
 * (nullopt for no file) and a flag for an own document. With the flag set, an existing backup must
 * itself pass the document checks before it may be replaced. The last test calls
 * check_existing_document directly, to show what that check refuses.
 */
#include "documents/guarded_overwrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "commands/file_access.h"
#include "documents/validation.h"
#include "support/file_modes.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using test::mode_of;
using test::read_bytes;
using test::ScopedUmask;
using test::TempFolder;
using test::write_bytes;

constexpr std::string_view kDocumentFile = R"({
  "format": "tellora-document",
  "version": 1,
  "document": {
    "id": "doc-1",
    "title": "Başlık",
    "delta": {"ops": [{"insert": "Merhaba dünya\n"}]},
    "createdAt": "2026-01-05T09:30:00.125Z",
    "updatedAt": "2026-01-05T09:30:00.125Z"
  }
}
)";

TEST(GuardedOverwrite, KeepsABackupFromTheSecondWriteOn) {
  TempFolder folder;
  auto target = folder / "notes.tlra";
  auto backup = folder / "notes.tlra.previous";
  EXPECT_EQ(backup.filename(), previous_path(target).filename());

  ASSERT_TRUE(guarded_overwrite(target, kDocumentFile, std::nullopt, true));
  EXPECT_FALSE(std::filesystem::exists(backup));

  // The trailing space keeps the JSON valid but makes the two texts differ, so the reads below
  // show which write ended up in which file.
  std::string second = std::string(kDocumentFile) + " ";
  ASSERT_TRUE(guarded_overwrite(target, second, kDocumentFile, true));
  EXPECT_EQ(read_bytes(target), second);
  EXPECT_EQ(read_bytes(backup), kDocumentFile);
}

TEST(GuardedOverwrite, TheReplacementAndItsBackupKeepTheTargetsMode) {
  // A file created under this mask loses group write, so 0664 would come out as 0644. The mode has
  // to be set on the new file explicitly for that case to pass.
  ScopedUmask mask(022);
  for (mode_t mode : {0600, 0640, 0664, 0755}) {
    TempFolder folder;
    auto target = folder / "notes.txt";
    write_bytes(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(guarded_overwrite(target, "new", "old", false));
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_EQ(mode_of(target), mode) << std::oct << mode;
    EXPECT_EQ(mode_of(previous_path(target)), mode) << std::oct << mode;
  }
}

TEST(GuardedOverwrite, LeavesATargetThatChangedSinceTheCallerReadIt) {
  struct Case {
    std::string name;
    std::optional<std::string> on_disk;   // what another program left there
    std::optional<std::string> expected;  // what the caller read before
  } cases[] = {
      {"rewritten", "outside edit", "what was read"},
      {"created", "outside edit", std::nullopt},
      {"deleted", std::nullopt, "what was read"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    auto target = folder / "notes.txt";
    if (c.on_disk) write_bytes(target, *c.on_disk);
    // Stays nullopt in the "created" case: the caller saw no file, so finding one is already a
    // change.
    std::optional<std::string_view> expected;
    if (c.expected) expected = *c.expected;
    EXPECT_EQ(guarded_overwrite(target, "new", expected, false).error(), kChangedBeforeWriteMessage)
        << c.name;
    if (c.on_disk) {
      EXPECT_EQ(read_bytes(target), *c.on_disk) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
    }
  }
}

TEST(GuardedOverwrite, NeverReplacesAForeignBackupOfAnOwnDocument) {
  struct Case {
    std::string name;
    std::string backup;
    std::string expected;
  } cases[] = {
      {"text that is no document", "hello", std::string(kJsonUnreadableMessage)},
      {"bytes that are not UTF-8", "\xff\xfe", std::string(kNotUtf8Message)},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    auto target = folder / "notes.tlra";
    write_bytes(target, kDocumentFile);
    write_bytes(previous_path(target), c.backup);
    // The target matches what the caller read, so the backup alone causes this refusal, and it
    // must come before either file is touched.
    EXPECT_EQ(guarded_overwrite(target, "new", kDocumentFile, true).error(), c.expected) << c.name;
    EXPECT_EQ(read_bytes(previous_path(target)), c.backup) << c.name;
    EXPECT_EQ(read_bytes(target), kDocumentFile) << c.name;
    // A plain-text save keeps no such rule: its backup is always the program's own.
    EXPECT_TRUE(guarded_overwrite(folder / "notes.txt", "new", std::nullopt, false)) << c.name;
  }
}

TEST(CheckExistingDocument, ChecksOnlyOwnDocuments) {
  EXPECT_TRUE(check_existing_document(false, "\xff anything"));
  EXPECT_TRUE(check_existing_document(true, kDocumentFile));
  // C0 80 is an overlong form of the zero character, which strict UTF-8 does not allow.
  EXPECT_EQ(check_existing_document(true, "\xc0\x80").error(), kNotUtf8Message);
  EXPECT_EQ(check_existing_document(true, "plain text").error(), kJsonUnreadableMessage);
}

}  // namespace
}  // namespace tellora
