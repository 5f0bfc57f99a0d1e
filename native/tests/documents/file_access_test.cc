/*
 * Checks the file layer against real temporary folders, from bounded reads through atomic
 * replacement to the guarded overwrite that also keeps a backup. Failures and races that a real
 * disk won't produce on demand come from a file system double, which fails a named call or runs a
 * change after the first read. The overwrite takes what the caller last read, compares it with the
 * disk, and only then replaces the target. Most checks therefore look at the answer and also at
 * the contents, modes and names left in the folder.
 */
#include "documents/file_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "documents/validation.h"
#include "support/faulty_file_system.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using test::read_bytes;
using test::TempFolder;
using test::write_bytes;

// A document the own-document check accepts. It serves both as file contents and as the expected
// earlier text, so its bytes, final newline included, matter.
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

// Comparing the full set of names exposes a leftover temporary file without knowing what it is
// called.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat examined;
  // Answers 0 when the path can't be examined, which matches none of the modes tested here. The
  // mask below drops the file type and keeps the permission and special bits.
  if (::lstat(path.c_str(), &examined) != 0) return 0;
  return examined.st_mode & 07777;
}

// Sets the process's umask for one test and puts the old one back.
class ScopedUmask {
 public:
  // umask sets the new mask and returns the old one in a single call. The mask belongs to the
  // whole process, so the destructor must restore it even when an ASSERT leaves the test early.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  // A copy would restore the mask a second time, possibly in the middle of another test.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// Turns success and failure into one comparable text, so a table can hold either: ten bytes read
// become "(read 10)".
std::string message_of(const Result<std::string>& result) {
  return result ? "(read " + std::to_string(result.value().size()) + ")" : result.error();
}

TEST(ReadFileLimited, JudgesWhatIsAtThePath) {
  TempFolder folder;
  write_bytes(folder / "ten", "0123456789");
  write_bytes(folder / "empty", "");
  std::filesystem::create_directory(folder / "folder");
  std::filesystem::create_symlink(folder / "ten", folder / "link");
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);

  // The limit is inclusive: ten bytes pass at 10 and fail at 9, with the same message as a folder
  // or device. A link fails with the I/O message although its target is readable, so links are not
  // followed. The FIFO and the endless device must be turned away before a read could hang.
  struct Case {
    std::string name;
    std::filesystem::path path;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"a file of exactly the limit", folder / "ten", 10, "(read 10)"},
      {"a file one byte above the limit", folder / "ten", 9, std::string(kNotRegularFileMessage)},
      {"an empty file", folder / "empty", 0, "(read 0)"},
      {"a link to a readable file", folder / "link", 100, std::string(kFileIoMessage)},
      {"a folder", folder / "folder", 100, std::string(kNotRegularFileMessage)},
      {"a FIFO, which would block an open", folder / "fifo", 100,
       std::string(kNotRegularFileMessage)},
      {"a device", "/dev/zero", 100, std::string(kNotRegularFileMessage)},
      {"a missing file", folder / "missing", 100, std::string(kFileIoMessage)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(read_file_limited(c.path, c.limit)), c.expected) << c.name;
  }
  // The table compares only sizes, so this checks the bytes themselves.
  EXPECT_EQ(read_file_limited(folder / "ten", 10).value(), "0123456789");
}

TEST(ReadFileLimited, RefusesAFileThatChangesWhileItIsRead) {
  TempFolder folder;
  auto path = folder / "moving";
  struct Case {
    std::string name;
    std::function<void()> change;
  } cases[] = {
      {"grows", [&] { std::ofstream(path, std::ios::app) << "more"; }},
      {"shrinks", [&] { std::filesystem::resize_file(path, 3); }},
      {"is rewritten with the same size",
       [&] {
         // UTIME_OMIT leaves the access time alone, and the modification time becomes 12345
         // seconds. The size stays at 12 bytes, so a size comparison alone would miss this case.
         struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       }},
  };
  for (const auto& c : cases) {
    // Rewritten for each case, since the previous one left the file changed.
    write_bytes(path, "stable bytes");
    test::FaultyFileSystem files;
    // The change lands after the first read, when bytes have already been taken, so the reader has
    // to compare the file's state again before answering.
    files.after_first_read = c.change;
    auto read = read_file_limited(path, 1000, files);
    EXPECT_EQ(message_of(read), kChangedWhileReadMessage) << c.name;
  }
}

TEST(ReadOptionalFile, AnswersNothingOnlyForAMissingPath) {
  TempFolder folder;
  write_bytes(folder / "present", "x");
  std::filesystem::create_symlink(folder / "present", folder / "link");

  // An empty optional is a success and differs from an error: it tells the caller that nothing is
  // there yet.
  EXPECT_EQ(read_optional_file(folder / "missing", 10).value(), std::nullopt);
  EXPECT_EQ(read_optional_file(folder / "present", 10).value(), std::optional<std::string>("x"));
  EXPECT_EQ(read_optional_file(folder / "link", 10).error(), kFileIoMessage);
  // Going below a regular file fails with ENOTDIR, not ENOENT. It counts as an error, so a broken
  // path is not mistaken for a missing file.
  EXPECT_EQ(read_optional_file(folder / "present" / "below", 10).error(), kFileIoMessage);
}

TEST(WriteFileAtomic, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempFolder folder;
  auto target = folder / "target";
  // The first call creates the target and the second replaces it.
  ASSERT_TRUE(write_file_atomic(target, "first", 0644));
  ASSERT_TRUE(write_file_atomic(target, "second", 0644));
  EXPECT_EQ(read_bytes(target), "second");
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"target"});
  // A bare name has no parent folder in its path, and it is refused.
  EXPECT_EQ(write_file_atomic("target-without-folder", "x", 0644).error(), kFileIoMessage);
}

TEST(WriteFileAtomic, GivesExactlyTheModeWhateverTheUmask) {
  struct Case {
    // With umask 077, creating a file as 0644 would give only 0600, so the mode has to be set
    // explicitly. With umask 0 the result must still be 0600.
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0600}, {022, 0755}, {077, 0644}, {077, 0755}, {0, 0600}};
  for (const auto& c : cases) {
    ScopedUmask mask(c.umask);
    TempFolder folder;
    auto target = folder / "target";
    write_bytes(target, "old");
    ASSERT_TRUE(write_file_atomic(target, "new", c.mode));
    EXPECT_EQ(mode_of(target), c.mode) << std::oct << c.umask << " " << c.mode;
  }
}

TEST(WriteFileAtomic, AFailedFolderFlushAfterTheRenameStillCountsAsWritten) {
  TempFolder folder;
  auto target = folder / "target";
  write_bytes(target, "old");
  test::FaultyFileSystem files;
  // The folder is flushed after the rename, when the new contents are already in place. An error
  // here would make the caller believe the old text still stands.
  files.failing_call = "folder fsync";
  EXPECT_TRUE(write_file_atomic(target, "new", 0600, files));
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"target"});
}

TEST(WriteFileAtomic, AFailedStepKeepsTheOldContentsAndRemovesTheTemporaryFile) {
  // Each of these steps comes no later than the rename that makes the new file visible, so the old
  // target must survive whichever fails.
  for (std::string failing : {"write", "fsync", "fchmod", "rename"}) {
    TempFolder folder;
    auto target = folder / "target";
    write_bytes(target, "old");
    test::FaultyFileSystem files;
    files.failing_call = failing;
    EXPECT_EQ(write_file_atomic(target, "new", 0600, files).error(), kFileIoMessage) << failing;
    EXPECT_EQ(read_bytes(target), "old") << failing;
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"target"}) << failing;
  }
}

TEST(GuardedOverwrite, KeepsABackupFromTheSecondWriteOn) {
  TempFolder folder;
  auto target = folder / "notes.tlra";
  auto backup = folder / "notes.tlra.previous";
  // Ties the literal name to previous_path: the suffix follows the full file name, extension
  // included.
  EXPECT_EQ(backup.filename(), previous_path(target).filename());

  // An expected value of nullopt means the target must not exist. With nothing to preserve, no
  // backup is made.
  ASSERT_TRUE(guarded_overwrite(target, kDocumentFile, std::nullopt, true));
  EXPECT_FALSE(std::filesystem::exists(backup));

  // The added space keeps the JSON valid but changes the bytes, so target and backup can be told
  // apart.
  std::string second = std::string(kDocumentFile) + " ";
  ASSERT_TRUE(guarded_overwrite(target, second, kDocumentFile, true));
  EXPECT_EQ(read_bytes(target), second);
  EXPECT_EQ(read_bytes(backup), kDocumentFile);
}

TEST(GuardedOverwrite, TheReplacementAndItsBackupKeepTheTargetsMode) {
  ScopedUmask mask(022);
  // Under umask 022 a new file could not get 0664 by creation alone, and a 0600 file must not gain
  // readers through its replacement or its backup.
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

TEST(UserFileMode, IsTheFilesOwnOrWhatTheUmaskGivesANewFile) {
  TempFolder folder;
  write_bytes(folder / "present", "x");
  ASSERT_EQ(::chmod((folder / "present").c_str(), 0604), 0);
  {
    ScopedUmask mask(027);
    // An existing file keeps its own 0604, although umask 027 would remove the read bit for
    // others.
    EXPECT_EQ(user_file_mode(folder / "present"), 0604u);
    // A new file starts from 0666: without the bits of 027 that is 0640, and without those of 022,
    // as below, 0644.
    EXPECT_EQ(user_file_mode(folder / "missing"), 0640u);
  }
  ScopedUmask mask(022);
  EXPECT_EQ(user_file_mode(folder / "missing"), 0644u);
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
    // The view points into the case's own string, which outlives the call. It stays empty when the
    // caller had found no file.
    std::optional<std::string_view> expected;
    if (c.expected) expected = *c.expected;
    EXPECT_EQ(guarded_overwrite(target, "new", expected, false).error(), kChangedBeforeWriteMessage)
        << c.name;
    if (c.on_disk) {
      EXPECT_EQ(read_bytes(target), *c.on_disk) << c.name;
    } else {
      // A target deleted in the meantime is not created again.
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
    // The target matches what is expected, so the backup alone causes the refusal. The backup is
    // judged before anything moves, which leaves both files as they were.
    EXPECT_EQ(guarded_overwrite(target, "new", kDocumentFile, true).error(), c.expected) << c.name;
    EXPECT_EQ(read_bytes(previous_path(target)), c.backup) << c.name;
    EXPECT_EQ(read_bytes(target), kDocumentFile) << c.name;
    // A plain-text save keeps no such rule: its backup is always the program's own.
    EXPECT_TRUE(guarded_overwrite(folder / "notes.txt", "new", std::nullopt, false)) << c.name;
  }
}

TEST(CheckExistingDocument, ChecksOnlyOwnDocuments) {
  // Without the own-document flag the contents are not examined, so even invalid UTF-8 passes.
  EXPECT_TRUE(check_existing_document(false, "\xff anything"));
  EXPECT_TRUE(check_existing_document(true, kDocumentFile));
  // The encoding is checked before the JSON, so bad bytes get the UTF-8 message and not the one
  // for unreadable JSON.
  EXPECT_EQ(check_existing_document(true, "\xc0\x80").error(), kNotUtf8Message);
  EXPECT_EQ(check_existing_document(true, "plain text").error(), kJsonUnreadableMessage);
}

TEST(IsValidUtf8, RefusesIllFormedSequences) {
  // The explicit length keeps the NUL inside the string; without it the text would end after "a".
  EXPECT_TRUE(is_valid_utf8(std::string("a\0b", 3)));
  EXPECT_TRUE(is_valid_utf8("İsimsiz \xF0\x9F\x98\x80"));
  // In order: a stray continuation byte, an overlong slash, a surrogate, a value above U+10FFFF,
  // and a sequence cut short.
  for (std::string bad : {"\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad.size();
  }
}

}  // namespace
}  // namespace tellora
