/*
 * Exercises bounded reads, atomic writes, file modes and the UTF-8 check against real files in a
 * temporary folder. Where a failure or a race must strike at a chosen moment, a FaultyFileSystem
 * is passed as the last argument in place of the default. The write tests look at the target's
 * contents and also at the folder's listing, since a leftover temporary file shows only there.
 */
#include "commands/file_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "documents/validation.h"
#include "support/faulty_file_system.h"
#include "support/file_modes.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using test::mode_of;
using test::read_bytes;
using test::ScopedUmask;
using test::TempFolder;
using test::write_bytes;

// A set, because directory_iterator gives entries in no specified order; comparing it with
// {"target"} fails on a leftover file as well as on a missing target.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Folds both outcomes into one string so that a table can hold either: ten bytes read become
// "(read 10)", a failure its own message.
std::string message_of(const Result<std::string>& result) {
  return result ? "(read " + std::to_string(result.value().size()) + ")" : result.error();
}

TEST(ReadFileLimited, JudgesWhatIsAtThePath) {
  TempFolder folder;
  write_bytes(folder / "ten", "0123456789");
  write_bytes(folder / "empty", "");
  std::filesystem::create_directory(folder / "folder");
  std::filesystem::create_symlink(folder / "ten", folder / "link");
  // Opening a FIFO for reading blocks until a writer comes, and none does here, so a reader that
  // opened it plainly would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);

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
         // Leaves the access time alone and sets the modification time to 12,345 seconds after the
         // epoch. Size and bytes stay the same, so only the file's times can give this change
         // away.
         struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       }},
  };
  for (const auto& c : cases) {
    // Written afresh for each case, since the one before has lengthened or shortened the same
    // file.
    write_bytes(path, "stable bytes");
    test::FaultyFileSystem files;
    files.after_first_read = c.change;
    auto read = read_file_limited(path, 1000, files);
    EXPECT_EQ(message_of(read), kChangedWhileReadMessage) << c.name;
  }
}

TEST(ReadOptionalFile, AnswersNothingOnlyForAMissingPath) {
  TempFolder folder;
  write_bytes(folder / "present", "x");
  std::filesystem::create_symlink(folder / "present", folder / "link");

  EXPECT_EQ(read_optional_file(folder / "missing", 10).value(), std::nullopt);
  EXPECT_EQ(read_optional_file(folder / "present", 10).value(), std::optional<std::string>("x"));
  EXPECT_EQ(read_optional_file(folder / "link", 10).error(), kFileIoMessage);
  // "present" is a regular file, so looking below it fails with ENOTDIR rather than ENOENT; that
  // is an error, not an absent file.
  EXPECT_EQ(read_optional_file(folder / "present" / "below", 10).error(), kFileIoMessage);
}

TEST(WriteFileAtomic, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempFolder folder;
  auto target = folder / "target";
  ASSERT_TRUE(write_file_atomic(target, "first", 0644));
  ASSERT_TRUE(write_file_atomic(target, "second", 0644));
  EXPECT_EQ(read_bytes(target), "second");
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"target"});
  EXPECT_EQ(write_file_atomic("target-without-folder", "x", 0644).error(), kFileIoMessage);
}

TEST(WriteFileAtomic, GivesExactlyTheModeWhateverTheUmask) {
  struct Case {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0600}, {022, 0755}, {077, 0644}, {077, 0755}, {0, 0600}};
  for (const auto& c : cases) {
    ScopedUmask mask(c.umask);
    TempFolder folder;
    auto target = folder / "target";
    write_bytes(target, "old");
    // Under umask 077 a plain create with 0755 would end as 0700, so these cases pass only if the
    // mode is set apart from the creation.
    ASSERT_TRUE(write_file_atomic(target, "new", c.mode));
    EXPECT_EQ(mode_of(target), c.mode) << std::oct << c.umask << " " << c.mode;
  }
}

TEST(WriteFileAtomic, AFailedFolderFlushAfterTheRenameStillCountsAsWritten) {
  TempFolder folder;
  auto target = folder / "target";
  write_bytes(target, "old");
  test::FaultyFileSystem files;
  files.failing_call = "folder fsync";
  // By the time the folder is flushed the rename has already put the new contents in place, so
  // reporting a failure would wrongly tell the caller that the old file still stands.
  EXPECT_TRUE(write_file_atomic(target, "new", 0600, files));
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"target"});
}

TEST(WriteFileAtomic, AFailedStepKeepsTheOldContentsAndRemovesTheTemporaryFile) {
  // Each of these fails before the target has been replaced, the rename itself included, so the
  // old bytes must survive and the temporary file must be gone.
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

TEST(UserFileMode, IsTheFilesOwnOrWhatTheUmaskGivesANewFile) {
  TempFolder folder;
  write_bytes(folder / "present", "x");
  ASSERT_EQ(::chmod((folder / "present").c_str(), 0604), 0);
  {
    ScopedUmask mask(027);
    EXPECT_EQ(user_file_mode(folder / "present"), 0604u);
    // A new file starts from 0666 with the umask's bits cleared: 027 leaves 0640, and 022 below
    // leaves 0644. The existing file keeps 0604 whatever the mask.
    EXPECT_EQ(user_file_mode(folder / "missing"), 0640u);
  }
  ScopedUmask mask(022);
  EXPECT_EQ(user_file_mode(folder / "missing"), 0644u);
}

TEST(IsValidUtf8, RefusesIllFormedSequences) {
  // The explicit length keeps the NUL inside the string; without it the literal would end after
  // "a".
  EXPECT_TRUE(is_valid_utf8(std::string("a\0b", 3)));
  EXPECT_TRUE(is_valid_utf8("İsimsiz \xF0\x9F\x98\x80"));
  // In order: a continuation byte without a lead, an overlong slash, an encoded surrogate, a value
  // above U+10FFFF and a three-byte character cut after two.
  for (std::string bad : {"\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad.size();
  }
}

}  // namespace
}  // namespace tellora
