/*
 * Ties a folder's life to a flock on its own descriptor. make creates and locks it, the destructor
 * deletes and unlocks it, and the sweep tries the same lock to tell abandoned folders from held
 * ones. The kernel drops the lock when a program dies, so a crash leaves a folder the next sweep
 * can take.
 */
#include "platform/filter_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <utility>

#include "platform/file_system.h"

namespace tellora::platform {
namespace {

// The directory itself, opened without following a link.
int open_folder(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);  // removes links, never what they point to
}

}  // namespace

std::optional<FilterFolder> FilterFolder::make(const std::filesystem::path& base) {
  auto made = make_private_folder(base, kFilterFolderPrefix);
  if (!made) return std::nullopt;
  int lock = open_folder(*made);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (lock >= 0) ::close(lock);
    remove_quietly(*made);
    return std::nullopt;
  }
  return FilterFolder(std::move(*made), lock);
}

FilterFolder::FilterFolder(std::filesystem::path path, int lock)
    : path_(std::move(path)), lock_(lock) {}

// The source is left with an empty path and -1, so its destructor neither deletes the folder nor
// closes the lock.
FilterFolder::FilterFolder(FilterFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::exchange(other.lock_, -1)) {}

FilterFolder::~FilterFolder() {
  // Deleted while the lock is still held, so a sweep cannot take the folder halfway.
  if (!path_.empty()) remove_quietly(path_);
  if (lock_ >= 0) ::close(lock_);
}

void remove_stale_filter_folders(const std::filesystem::path& base) {
  std::error_code error;
  // An error ends the loop: a missing base simply means nothing is removed.
  for (std::filesystem::directory_iterator entry(base, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::filesystem::path& path = entry->path();
    if (!path.filename().string().starts_with(kFilterFolderPrefix)) continue;
    int folder = open_folder(path);
    if (folder < 0) continue;  // a link, a file or gone
    struct stat status {};
    // A folder that its program still holds is left alone, as are other users' folders.
    if (::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
        ::flock(folder, LOCK_EX | LOCK_NB) == 0) {
      remove_quietly(path);
    }
    ::close(folder);
  }
}

}  // namespace tellora::platform
