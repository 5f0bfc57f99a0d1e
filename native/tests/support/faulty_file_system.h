// The real file calls, with one call made to fail and a hook that changes a file in the
// middle of a read, for tests of what the guarded file access does when the disk lets it
// down.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace tellora::test {

class FaultyFileSystem : public platform::PosixFileSystem {
 public:
  // "write", "fsync", "fchmod" or "rename": every call of that name fails with EIO;
  // "folder fsync": only flushes of a folder fail.
  std::string failing_call;
  // Runs once, right after the first read that returned bytes.
  std::function<void()> after_first_read;

  ssize_t read(int fd, void* buffer, size_t size) override {
    ssize_t count = PosixFileSystem::read(fd, buffer, size);
    if (count > 0 && after_first_read) std::exchange(after_first_read, nullptr)();
    return count;
  }
  ssize_t write(int fd, const void* buffer, size_t size) override {
    if (failing_call == "write") return eio();
    return PosixFileSystem::write(fd, buffer, size);
  }
  int fsync(int fd) override {
    struct stat examined;
    bool folder = PosixFileSystem::fstat(fd, &examined) == 0 && S_ISDIR(examined.st_mode);
    if (failing_call == "fsync" || (failing_call == "folder fsync" && folder)) return eio();
    return PosixFileSystem::fsync(fd);
  }
  int fchmod(int fd, mode_t mode) override {
    if (failing_call == "fchmod") return eio();
    return PosixFileSystem::fchmod(fd, mode);
  }
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (failing_call == "rename") return eio();
    return PosixFileSystem::rename(from, to);
  }

 private:
  static int eio() {
    errno = EIO;
    return -1;
  }
};

}  // namespace tellora::test
