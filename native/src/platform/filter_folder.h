// The print window's folder for WebKit's compiled content filter: "tellora-filter-XXXXXX" in
// the temporary folder, mode 0700. Its program holds a lock on it for as long as it lives,
// so that a starting program (another profile of the same user, or a test run beside it)
// removes only the folders of programs that ended without removing theirs.
#pragma once

#include <filesystem>
#include <optional>

namespace tellora::platform {

inline constexpr char kFilterFolderPrefix[] = "tellora-filter-";

class FilterFolder {
 public:
  // A new locked folder in `base`, or nothing when it cannot be made and locked.
  static std::optional<FilterFolder> make(const std::filesystem::path& base);
  FilterFolder(FilterFolder&& other) noexcept;
  FilterFolder& operator=(FilterFolder&&) = delete;
  // Removes the folder with everything in it (a failure is ignored), then lets go of it.
  ~FilterFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  FilterFolder(std::filesystem::path path, int lock);
  std::filesystem::path path_;
  int lock_ = -1;
};

// Removes the filter folders that no running program holds: directories directly in `base`,
// named with the prefix and owned by this user. Links are never followed, and everything
// else (files, links, other users' folders, held folders) stays.
void remove_stale_filter_folders(const std::filesystem::path& base);

}  // namespace tellora::platform
