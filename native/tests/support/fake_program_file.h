// A program file for tests: a file of the test's folder taken as the one the process
// started from, replaced through the given file calls, with an exec that only counts and
// fails as told.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/program_file.h"

namespace tellora::test {

class FakeProgramFile : public platform::ProgramFile {
 public:
  // `path` as it is now is the file "started from".
  explicit FakeProgramFile(const std::filesystem::path& path,
                           platform::FileSystem& files = platform::posix_file_system())
      : ProgramFile(path, identity_of(path), files) {}

  int exec() override {
    ++execs;
    return exec_error;
  }

  int exec_error = ENOEXEC;
  std::atomic<int> execs = 0;

 private:
  static std::optional<platform::FileIdentity> identity_of(const std::filesystem::path& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("no program file");
    return platform::FileIdentity::of(status);
  }
};

}  // namespace tellora::test
