#include "commands/file_access.h"

#include <sodium.h>
#include <sys/file.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <string>

namespace tellora {
namespace {

using platform::FileDescriptor;
using platform::FileSystem;

constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

bool fits(const struct stat& info, std::size_t limit) {
  return S_ISREG(info.st_mode) && info.st_size >= 0 &&
         static_cast<std::uintmax_t>(info.st_size) <= limit;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads to the end of the file but never more than `cap` bytes. The buffer starts one byte
// above the expected size, so a file that keeps its size ends without growing it.
std::optional<std::string> read_at_most(FileSystem& files, int fd, std::size_t expected,
                                        std::size_t cap) {
  std::string bytes(std::min(expected + 1, cap), '\0');
  std::size_t filled = 0;
  while (filled < cap) {
    if (filled == bytes.size()) {
      bytes.resize(std::min(cap, std::max<std::size_t>(filled * 2, 65536)));
    }
    ssize_t count = files.read(fd, bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  return bytes;
}

bool write_all(FileSystem& files, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = files.write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

std::string temporary_name() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  [[maybe_unused]] static const bool ready = sodium_init() >= 0;
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += kAlphabet[randombytes_uniform(kAlphabet.size())];
  return name;
}

// The process's umask, from the kernel's status of this process: asking umask() would have to
// change it for a moment under every other thread. Unknown, it counts as 077.
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    try {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    } catch (const std::exception&) {
      break;
    }
  }
  return 077;
}

// Makes a rename in `folder` durable.
bool sync_folder(FileSystem& files, const std::filesystem::path& folder) {
  FileDescriptor fd(files, files.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  return fd && files.fsync(fd.get()) == 0 && fd.close() == 0;
}

}  // namespace

Result<std::string> read_file_limited(const std::filesystem::path& path, std::size_t limit,
                                      FileSystem& files) {
  struct stat examined;
  if (files.lstat(path, &examined) != 0 || S_ISLNK(examined.st_mode)) return fail(kFileIoMessage);
  if (!fits(examined, limit)) return fail(kNotRegularFileMessage);
  FileDescriptor fd(files, files.open(path, kReadFlags, 0));
  if (!fd) return fail(kFileIoMessage);
  struct stat opened;
  if (files.fstat(fd.get(), &opened) != 0) return fail(kFileIoMessage);
  if (!fits(opened, limit)) return fail(kNotRegularFileMessage);
  auto size = static_cast<std::size_t>(opened.st_size);
  auto bytes = read_at_most(files, fd.get(), size, limit + 1);
  if (!bytes) return fail(kFileIoMessage);
  struct stat after;
  if (files.fstat(fd.get(), &after) != 0) return fail(kFileIoMessage);
  bool unchanged = after.st_size == opened.st_size && bytes->size() == size &&
                   bytes->size() <= limit && same_time(after.st_mtim, opened.st_mtim);
  if (!unchanged) return fail(kChangedWhileReadMessage);
  return std::move(*bytes);
}

Result<std::optional<std::string>> read_optional_file(const std::filesystem::path& path,
                                                      std::size_t limit, FileSystem& files) {
  struct stat examined;
  if (files.lstat(path, &examined) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(kFileIoMessage);
  }
  auto bytes = read_file_limited(path, limit, files);
  if (!bytes) return bytes.failure();
  return std::optional<std::string>(std::move(bytes).value());
}

Result<> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                           FileSystem& files) {
  auto folder = path.parent_path();
  if (folder.empty() || !path.has_filename()) return fail(kFileIoMessage);
  auto temporary = folder / temporary_name();
  // Created for the owner alone; the bits are set exactly once nothing else can open it.
  FileDescriptor fd(files, files.open(temporary, kCreateFlags, 0600));
  if (!fd) return fail(kFileIoMessage);
  bool replaced = files.fchmod(fd.get(), mode & 07777) == 0 && write_all(files, fd.get(), bytes) &&
                  files.fsync(fd.get()) == 0 && fd.close() == 0 &&
                  files.rename(temporary, path) == 0;
  if (!replaced) {
    fd.close();
    files.unlink(temporary);
    return fail(kFileIoMessage);
  }
  // The target holds the new bytes from here on. A failed flush of the folder only means the
  // rename might not survive a crash; reporting failure would leave the caller with a record
  // of contents that are no longer there.
  sync_folder(files, folder);
  return {};
}

bool flush_folder(const std::filesystem::path& folder, FileSystem& files) {
  return sync_folder(files, folder);
}

mode_t user_file_mode(const std::filesystem::path& path, FileSystem& files) {
  struct stat examined;
  if (files.lstat(path, &examined) == 0 && S_ISREG(examined.st_mode)) {
    return examined.st_mode & 07777;
  }
  return 0666 & ~process_umask();
}

ExclusiveLock lock_file_exclusive(const std::filesystem::path& path, FileSystem& files) {
  ExclusiveLock lock;
  lock.file = platform::FileDescriptor(
      files, files.open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.file) return lock;
  int locked;
  do {
    locked = ::flock(lock.file.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    lock.file.close();
    lock.busy = true;
  }
  return lock;
}

std::filesystem::path previous_path(const std::filesystem::path& path) {
  return std::filesystem::path(path.native() + ".previous");
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // The workspace limit keeps every text we check far below the int32 indices of ICU.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  auto length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 cp;
    U8_NEXT(data, i, length, cp);
    if (cp < 0) return false;
  }
  return true;
}

}  // namespace tellora
