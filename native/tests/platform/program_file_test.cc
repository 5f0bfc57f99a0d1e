/*
 * Covers recording the running executable and restarting it through exec, with file locks released
 * on the way. A fake program whose exec fails shows what the caller gets back, while a forked
 * child goes through a real exec. Whether a lock is free is found out by trying to take it on a
 * freshly opened descriptor.
 */
#include "platform/program_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/fake_program_file.h"
#include "support/temp_folder.h"

namespace tellora::platform {
namespace {

namespace fs = std::filesystem;

// Returns a descriptor that holds the exclusive lock, or -1 when the open fails or another open of
// the file has the lock. LOCK_NB keeps it from waiting.
int open_locked(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(ProgramFile, TheRunningProgramIsItsOwnRealFile) {
  char name[] = "tellora_tests";
  char* argv[] = {name, nullptr};
  auto program = record_running_program(1, argv);
  EXPECT_EQ(program->path(), fs::canonical("/proc/self/exe"));
  EXPECT_TRUE(program->unchanged());
}

TEST(ProgramFile, AFailedExecReleasesTheLocksAndSaysSoOnOneLine) {
  test::TempFolder folder;
  const fs::path file = folder.path() / "program";
  test::write_bytes(file, "program");
  test::FakeProgramFile program(file);
  const fs::path lock_path = folder.path() / "workspace.lock";
  const int held = open_locked(lock_path);
  ASSERT_GE(held, 0);
  // A copy of the descriptor, as a child process may hold one.
  const int copy = ::dup(held);
  ASSERT_GE(copy, 0);
  // A flock belongs to the open file description, which dup shares. Closing held alone would leave
  // the lock with copy, so the later open_locked succeeds only if restart_program unlocks
  // explicitly.
  ASSERT_LT(open_locked(lock_path), 0);

  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(restart_program(program, {held}, errors), 1);
  EXPECT_EQ(program.execs.load(), 1);
  std::rewind(errors);
  std::string told(256, '\0');
  told.resize(std::fread(told.data(), 1, told.size(), errors));
  std::fclose(errors);
  // The first newline must be the last character. Empty output would pass here, as both sides wrap
  // to npos, but fails the prefix check below.
  EXPECT_EQ(told.find('\n'), told.size() - 1) << told;
  EXPECT_EQ(told.rfind("Güncellenen Tellora başlatılamadı: ", 0), 0u) << told;

  const int again = open_locked(lock_path);
  EXPECT_GE(again, 0);
  ::close(again);
  ::close(copy);
}

TEST(ProgramFile, TheRestartRunsTheRecordedPathWithTheRecordedArguments) {
  // The child execs this test program again, told to run no test: it exits with 0.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char name[] = "tellora_tests";
    char filter[] = "--gtest_filter=NoSuchTest.Ever";
    char* argv[] = {name, filter, nullptr};
    // restart_program returns only when exec failed; its 1 then becomes exit status 101, distinct
    // from the 0 of a successful run.
    auto program = record_running_program(2, argv);
    ::_exit(restart_program(*program, {}) + 100);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tellora::platform
