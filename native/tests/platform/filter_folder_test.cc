/*
 * Exercises the life of a private temporary folder and the sweep that clears leftovers.
 * FilterFolder::make needs an existing base, and the folder goes with all its contents when the
 * returned object is destroyed. The sweep takes real directories with the right prefix that belong
 * to this user and are not locked, so a live folder survives it.
 */
#include "platform/filter_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_folder.h"

namespace tellora::platform {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(FilterFolder, IsPrivateAndGoesWithEverythingInIt) {
  test::TempFolder base;
  // Declared outside the block so that the path can still be checked after the folder object is
  // gone.
  fs::path path;
  {
    auto folder = FilterFolder::make(base.path());
    ASSERT_TRUE(folder);
    path = folder->path();
    EXPECT_EQ(path.parent_path(), base.path());
    EXPECT_TRUE(path.filename().string().starts_with("tellora-filter-"));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
    fs::create_directory(path / "store");
    write(path / "store" / "rules", "x");
    // A live folder is no leftover, even to this process.
    remove_stale_filter_folders(base.path());
    EXPECT_TRUE(fs::exists(path / "store" / "rules"));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(FilterFolder, NothingWithoutABase) {
  test::TempFolder base;
  EXPECT_FALSE(FilterFolder::make(base / "missing"));
}

TEST(FilterFolder, RemovesOnlyLeftoversOfThisUser) {
  test::TempFolder base;
  test::TempFolder outside;
  write(outside / "keep", "outside");

  fs::create_directories(base / "tellora-filter-stale" / "store");
  write(base / "tellora-filter-stale" / "store" / "rules", "x");
  fs::create_directory_symlink(outside.path(), base / "tellora-filter-link");
  write(base / "tellora-filter-file", "a file");
  fs::create_directory(base / "tellora-filterless");
  fs::create_directory(base / "other-tellora-filter-x");
  // A folder that a running program holds.
  fs::create_directory(base / "tellora-filter-held");
  // A flock lock belongs to this one opening of the folder, so it conflicts with any other
  // opening, even in the same process. The descriptor must stay open until the sweep is over,
  // since closing it releases the lock.
  int held = ::open((base / "tellora-filter-held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // A stale folder with a link out of it: the link goes, not what it points to.
  fs::create_directory(base / "tellora-filter-linking");
  fs::create_directory_symlink(outside.path(), base / "tellora-filter-linking" / "out");
  // Giving a folder to another user needs root's rights, so this part is set up and checked only
  // as root.
  bool as_root = ::geteuid() == 0;
  if (as_root) {
    fs::create_directory(base / "tellora-filter-other-user");
    ASSERT_EQ(::chown((base / "tellora-filter-other-user").c_str(), 65534, 65534), 0);
  }

  remove_stale_filter_folders(base.path());
  ::close(held);

  EXPECT_FALSE(fs::exists(base / "tellora-filter-stale"));
  EXPECT_FALSE(fs::exists(base / "tellora-filter-linking"));
  // is_symlink looks at the link itself, not at its target.
  EXPECT_TRUE(fs::is_symlink(base / "tellora-filter-link"));
  EXPECT_TRUE(fs::is_regular_file(base / "tellora-filter-file"));
  // This name lacks the dash that ends the prefix, and the next one has the prefix only in its
  // middle.
  EXPECT_TRUE(fs::is_directory(base / "tellora-filterless"));
  EXPECT_TRUE(fs::is_directory(base / "other-tellora-filter-x"));
  EXPECT_TRUE(fs::is_directory(base / "tellora-filter-held"));
  if (as_root) {
    EXPECT_TRUE(fs::is_directory(base / "tellora-filter-other-user"));
  }
  // The first letter of "outside" shows that the file behind both links is still there.
  EXPECT_EQ(std::ifstream(outside / "keep").rdbuf()->sgetc(), 'o');
}

TEST(FilterFolder, NoBaseNoHarm) {
  test::TempFolder base;
  remove_stale_filter_folders(base / "missing");
  write(base / "file", "x");
  remove_stale_filter_folders(base / "file");
  EXPECT_TRUE(fs::exists(base / "file"));
}

}  // namespace
}  // namespace tellora::platform
