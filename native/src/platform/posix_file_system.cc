/*
 * Implements the file-system interface with the bare system calls. The PosixFileSystem methods
 * hand back the call's result unchanged: a failure is -1 with errno set, and short reads, short
 * writes and interrupted calls are left to the caller.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"

namespace tellora::platform {

// The leading :: is needed here and below: without it the name would find the method itself and
// the call would recurse.
int PosixFileSystem::lstat(const std::filesystem::path& path, struct stat* out) {
  return ::lstat(path.c_str(), out);
}

int PosixFileSystem::open(const std::filesystem::path& path, int flags, mode_t mode) {
  return ::open(path.c_str(), flags, mode);
}

int PosixFileSystem::fstat(int fd, struct stat* out) { return ::fstat(fd, out); }

ssize_t PosixFileSystem::read(int fd, void* buffer, size_t size) {
  return ::read(fd, buffer, size);
}

ssize_t PosixFileSystem::write(int fd, const void* buffer, size_t size) {
  return ::write(fd, buffer, size);
}

int PosixFileSystem::fsync(int fd) { return ::fsync(fd); }

int PosixFileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int PosixFileSystem::close(int fd) { return ::close(fd); }

int PosixFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str());
}

int PosixFileSystem::unlink(const std::filesystem::path& path) { return ::unlink(path.c_str()); }

FileSystem& posix_file_system() {
  static PosixFileSystem instance;
  return instance;
}

std::optional<std::filesystem::path> make_private_folder(const std::filesystem::path& base,
                                                         std::string_view prefix) {
  // mkdtemp needs the six X at the end and overwrites them in place, hence a writable string that
  // becomes the answer. The folder is created with mode 0700; `base` must already exist, or the
  // answer is nothing.
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(std::move(pattern));
}

}  // namespace tellora::platform
