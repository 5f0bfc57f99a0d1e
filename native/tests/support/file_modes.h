// Permission bits in file tests: a file's mode, and a umask set for one test.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace tellora::test {

// The permission bits at `path` (not followed through a link), or 0 when it cannot be examined.
inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat examined;
  if (::lstat(path.c_str(), &examined) != 0) return 0;
  return examined.st_mode & 07777;
}

// Sets the process's umask for one test and puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

}  // namespace tellora::test
