// The real file calls, with one call made to fail and a hook that changes a file in the
// middle of a read, for tests of what the guarded file access does when the disk lets it
// down.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_system.h"

namespace tellora::test {

class FaultyFileSystem : public platform::PosixFileSystem {
 public:
  // "write", "fsync", "fchmod", "rename" or "unlink": every call of that name fails with EIO;
  // "folder fsync": only flushes of a folder fail.
  std::string failing_call;
  // A call named as above that fails as well once `failing_call` has failed, as when a disk
  // gives out: its next `then_failing_times` calls, or every one when 0.
  std::string then_failing;
  int then_failing_times = 0;
  // Runs once, right after the first read that returned bytes.
  std::function<void()> after_first_read;

  ssize_t read(int fd, void* buffer, size_t size) override {
    ssize_t count = PosixFileSystem::read(fd, buffer, size);
    if (count > 0 && after_first_read) std::exchange(after_first_read, nullptr)();
    return count;
  }
  ssize_t write(int fd, const void* buffer, size_t size) override {
    if (fails("write")) return eio();
    return PosixFileSystem::write(fd, buffer, size);
  }
  int fsync(int fd) override {
    struct stat examined;
    bool folder = PosixFileSystem::fstat(fd, &examined) == 0 && S_ISDIR(examined.st_mode);
    if (fails("fsync") || (folder && fails("folder fsync"))) return eio();
    return PosixFileSystem::fsync(fd);
  }
  int fchmod(int fd, mode_t mode) override {
    if (fails("fchmod")) return eio();
    return PosixFileSystem::fchmod(fd, mode);
  }
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (fails("rename")) return eio();
    return PosixFileSystem::rename(from, to);
  }
  int unlink(const std::filesystem::path& path) override {
    if (fails("unlink")) return eio();
    return PosixFileSystem::unlink(path);
  }

 private:
  bool fails(std::string_view call) {
    if (call == failing_call) {
      failed_ = true;
      return true;
    }
    if (!failed_ || call != then_failing) return false;
    if (then_failing_times > 0 && --then_failing_times == 0) then_failing.clear();
    return true;
  }
  static int eio() {
    errno = EIO;
    return -1;
  }
  bool failed_ = false;
};

}  // namespace tellora::test
