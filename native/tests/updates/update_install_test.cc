/*
 * Installs a verified update over a program file in a temporary folder and checks that the file is
 * either fully replaced or left as it was. Each row writes the program, records it as the running
 * one, optionally changes the file or makes a call fail, and then installs. The order matters,
 * since a change counts as one only after the program was recorded.
 */
#include "updates/update_install.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/fake_program_file.h"
#include "support/faulty_file_system.h"
#include "support/temp_folder.h"
#include "support/update_fixture.h"

namespace tellora {
namespace {

namespace fs = std::filesystem;

constexpr char kOldProgram[] = "the program this process started from";

// rfind with position 0 can match only at the start, so this is a prefix test on the file name.
bool has_temporary_file(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".tmp", 0) == 0) return true;
  }
  return false;
}

// lstat does not follow a link, so a link yields its own inode. 0 stands for a file that could not
// be examined.
ino_t inode_of(const fs::path& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(UpdateInstall, ReplacesOnlyTheUnchangedProgramFileWithTheVerifiedBytes) {
  ASSERT_GE(sodium_init(), 0);
  const std::string payload = test::decoded_base64(test::signed_installer()["payloadBase64"]);
  std::string altered = payload;
  // Flips the lowest bit of the last byte, so the size stays equal and only the content differs.
  altered.back() = static_cast<char>(altered.back() ^ 1);
  // Replaces the file by a rename, which brings in a new inode. With the old program's bytes, size
  // and content are equal and only the file's identity gives the change away.
  const auto replace_with = [](const std::string& bytes) {
    return [bytes](const fs::path& program) {
      const fs::path other = program.parent_path() / "other";
      test::write_bytes(other, bytes);
      fs::rename(other, program);
    };
  };
  const struct {
    const char* about;
    std::function<void(const fs::path& program)> change;  // after start-up
    const char* failing_call;
    std::function<VerifiedUpdate()> update;
    // By default a row knows its program and expects a refusal; only the first row installs.
    bool with_program = true;
    bool installs = false;
  } cases[] = {
      {"installed", nullptr, "", [] { return test::verified_update(); }, true, true},
      {"another file of the same size there", replace_with(kOldProgram), "",
       [] { return test::verified_update(); }},
      {"the same file rewritten",
       [](const fs::path& program) {
         test::write_bytes(program, std::string(kOldProgram) + " and more");
       },
       "", [] { return test::verified_update(); }},
      {"a link there",
       [](const fs::path& program) {
         const fs::path kept = program.parent_path() / "kept";
         fs::rename(program, kept);
         fs::create_symlink(kept, program);
       },
       "", [] { return test::verified_update(); }},
      {"the write fails", nullptr, "write", [] { return test::verified_update(); }},
      {"the rename fails", nullptr, "rename", [] { return test::verified_update(); }},
      {"a byte changed after the download", nullptr, "",
       [&altered] { return test::verified_update_of("", altered); }},
      {"a signed program for another machine", nullptr, "",
       [] { return test::verified_update("an aarch64 program"); }},
      {"a signed script", nullptr, "", [] { return test::verified_update("a script"); }},
      {"no program file known", nullptr, "", [] { return test::verified_update(); }, false},
  };
  for (const auto& row : cases) {
    test::TempFolder folder;
    const fs::path program = folder.path() / "tellora-automation";
    test::write_bytes(program, kOldProgram);
    // 06755 is 0755 plus the set-user-ID and set-group-ID bits. After an install 0755 is expected,
    // so those two bits must not pass to the new file.
    fs::permissions(program, static_cast<fs::perms>(06755));
    test::FaultyFileSystem files;
    files.failing_call = row.failing_call;
    UpdateBackendOptions options;
    if (row.with_program) options.program = std::make_shared<test::FakeProgramFile>(program, files);
    const ino_t started = inode_of(program);
    if (row.change) row.change(program);
    // Read after the change, so a refused install must preserve what the change left there.
    const std::string before = test::read_bytes(program);
    auto updates = init_update_controller(test::updater_configuration(test::updater_block()),
                                          folder.path(), std::move(options));

    const auto installed = install_pending_update(*updates, row.update());
    EXPECT_FALSE(has_temporary_file(folder.path())) << row.about;
    if (row.installs) {
      ASSERT_TRUE(installed) << row.about << ": " << installed.error();
      EXPECT_EQ(test::read_bytes(program), payload);
      // A different inode shows that a new file took the path, instead of the old one being
      // overwritten in place.
      EXPECT_NE(inode_of(program), started);
      EXPECT_EQ(fs::status(program).permissions(), static_cast<fs::perms>(0755));
    } else {
      ASSERT_FALSE(installed) << row.about;
      EXPECT_EQ(installed.error(), kUpdateFailedMessage) << row.about;
      EXPECT_EQ(test::read_bytes(program), before) << row.about;
    }
  }
}

}  // namespace
}  // namespace tellora
