// The POSIX file calls of the guarded file access and the workspace store, behind a small
// interface so that tests can make a call fail or change a file at a chosen moment (see
// tests/support/faulty_file_system.h). Every call behaves as its POSIX namesake: -1 (or a
// negative count) with errno set on failure.
//
// Calls block; they are made from the blocking pool. Implementations keep no state of
// their own and are safe to use from any thread.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tellora::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int lstat(const std::filesystem::path& path, struct stat* out) = 0;
  // Callers always pass O_CLOEXEC, so that no launched program inherits a descriptor.
  virtual int open(const std::filesystem::path& path, int flags, mode_t mode) = 0;
  virtual int fstat(int fd, struct stat* out) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t size) = 0;
  virtual ssize_t write(int fd, const void* buffer, size_t size) = 0;
  virtual int fsync(int fd) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual int unlink(const std::filesystem::path& path) = 0;
};

// The operating system's calls.
class PosixFileSystem : public FileSystem {
 public:
  int lstat(const std::filesystem::path& path, struct stat* out) override;
  int open(const std::filesystem::path& path, int flags, mode_t mode) override;
  int fstat(int fd, struct stat* out) override;
  ssize_t read(int fd, void* buffer, size_t size) override;
  ssize_t write(int fd, const void* buffer, size_t size) override;
  int fsync(int fd) override;
  int fchmod(int fd, mode_t mode) override;
  int close(int fd) override;
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int unlink(const std::filesystem::path& path) override;
};

// The one process-wide PosixFileSystem.
FileSystem& posix_file_system();

// Makes a new folder in `base` named `prefix` and six random letters and digits, with mode
// 0700 (mkdtemp), for files no other user may see; nothing when it cannot be made.
std::optional<std::filesystem::path> make_private_folder(const std::filesystem::path& base,
                                                         std::string_view prefix);

// Owns one open descriptor and closes it through the file system that opened it.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  FileDescriptor(FileSystem& files, int fd) : files_(&files), fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept
      : files_(other.files_), fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      close();
      files_ = other.files_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~FileDescriptor() { close(); }

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }

  // Closes now; answers the close's result (0 when nothing was open).
  int close() {
    if (fd_ < 0) return 0;
    return files_->close(std::exchange(fd_, -1));
  }

 private:
  FileSystem* files_ = nullptr;
  int fd_ = -1;
};

}  // namespace tellora::platform
