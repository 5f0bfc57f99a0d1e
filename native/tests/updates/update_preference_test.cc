/*
 * Checks how the automatic-update preference is parsed from text, read from a path and written
 * back. Parsing is strict and gives no value for anything but a single boolean member, while
 * reading treats a missing file as on and anything unusable at the path as an error. The file
 * tests each work in their own temporary folder, which lets them count its entries to detect
 * leftovers from a write.
 */
#include "updates/update_preference.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/faulty_file_system.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using test::read_bytes;
using test::TempFolder;
using test::write_bytes;

TEST(UpdatePreference, ReadsOnlyTheOneBooleanMember) {
  const struct {
    std::string text;
    std::optional<bool> automatic;
  } cases[] = {
      {R"({"automatic":true})", true},
      {R"({"automatic":false})", false},
      {" \n\t{ \"automatic\" :\r\n false }\n ", false},
      {R"({"\u0061utomatic":true})", true},
      {R"({})", std::nullopt},
      {R"({"automatic":"true"})", std::nullopt},
      {R"({"automatic":1})", std::nullopt},
      {R"({"automatic":true,"other":1})", std::nullopt},
      {R"({"automatic":true,"automatic":true})", std::nullopt},
      {R"({"automatic":true} x)", std::nullopt},
      {R"({"automatic":true}{})", std::nullopt},
      {R"([{"automatic":true}])", std::nullopt},
      {"\xEF\xBB\xBF{\"automatic\":true}", std::nullopt},
      {"true", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(parse_update_preference(item.text), item.automatic) << item.text;
  }
}

TEST(UpdatePreference, JudgesWhatIsAtThePath) {
  TempFolder folder;
  const auto path = folder / std::string(kUpdatePreferenceFileName);
  EXPECT_TRUE(read_update_preference(path).value()) << "no file means on";

  // Trailing spaces are valid JSON, so only the size can decide here. The object takes 19 bytes
  // and the spaces fill the file to exactly the limit, which is accepted; one more space is
  // refused.
  const std::string padded = R"({"automatic":false})";
  write_bytes(path, padded + std::string(kMaxUpdatePreferenceBytes - padded.size(), ' '));
  EXPECT_FALSE(read_update_preference(path).value());
  write_bytes(path, padded + std::string(kMaxUpdatePreferenceBytes - padded.size() + 1, ' '));
  EXPECT_EQ(read_update_preference(path).error(), kUpdatePreferenceMessage);

  // The target holds a valid preference, so the error can only come from the path being a link.
  write_bytes(folder / "target", R"({"automatic":false})");
  std::filesystem::remove(path);
  std::filesystem::create_symlink(folder / "target", path);
  EXPECT_EQ(read_update_preference(path).error(), kUpdatePreferenceMessage) << "a link";
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(read_update_preference(path).error(), kUpdatePreferenceMessage) << "a folder";
  // A failed write must also leave the folder in place.
  EXPECT_FALSE(write_update_preference_file(path, false));
  EXPECT_TRUE(std::filesystem::is_directory(path));
  std::filesystem::remove(path);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // reader that simply opened the path would hang this test.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(read_update_preference(path).error(), kUpdatePreferenceMessage) << "a FIFO";
}

TEST(UpdatePreference, WritesTheExactTextPrivately) {
  TempFolder folder;
  const auto path = folder / std::string(kUpdatePreferenceFileName);
  ASSERT_TRUE(write_update_preference_file(path, false));
  EXPECT_EQ(read_bytes(path), R"({"automatic":false})");
  // The second write covers replacing an existing file.
  ASSERT_TRUE(write_update_preference_file(path, true));
  EXPECT_EQ(read_bytes(path), R"({"automatic":true})");
  struct stat examined;
  ASSERT_EQ(::stat(path.c_str(), &examined), 0);
  // The mask keeps the set-id and sticky bits as well, so the mode must be exactly read and write
  // for the owner.
  EXPECT_EQ(examined.st_mode & 07777, 0600u);
  // One entry means that only the preference file remains after two writes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(UpdatePreference, AFailedRenameKeepsTheOldFileAndLeavesNoTemporaryFile) {
  TempFolder folder;
  const auto path = folder / std::string(kUpdatePreferenceFileName);
  // The old value is the opposite of the one being written, so the bytes read afterwards show
  // which of them survived.
  write_bytes(path, R"({"automatic":true})");
  test::FaultyFileSystem files;
  files.failing_call = "rename";
  EXPECT_EQ(write_update_preference_file(path, false, files).error(), kUpdatePreferenceMessage);
  EXPECT_EQ(read_bytes(path), R"({"automatic":true})");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace tellora
