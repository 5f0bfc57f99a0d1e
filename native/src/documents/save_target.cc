/*
 * Turns a path picked by the user into the path to write and examines what already lies there.
 * Both resolvers canonicalise the folder first, then judge the last extension and either keep the
 * name or build a new one, telling the caller which. The file name itself is not resolved, so a
 * link at the target is still visible to the lstat in check_save_target.
 */
#include "documents/save_target.h"

#include <cerrno>

#include "base/ascii.h"
#include "commands/file_access.h"

namespace tellora {
namespace {

// The canonical folder of `chosen` joined with its file name.
Result<std::filesystem::path> canonical_target(const std::filesystem::path& chosen) {
  auto name = chosen.filename();
  auto folder = chosen.parent_path();
  if (folder.empty() || name.empty() || name == "." || name == "..") return fail(kFileIoMessage);
  std::error_code error;
  // Needs an existing folder: a missing one fails here and is not created.
  auto canonical = std::filesystem::canonical(folder, error);
  if (error) return fail(kFileIoMessage);
  return canonical / name;
}

// `path` with its extension (if any) replaced by `extension`.
std::filesystem::path with_extension(const std::filesystem::path& path,
                                     std::string_view extension) {
  std::string name = path.filename().native();
  // Cuts at the last dot only, so "a.b." with a non-UTF-8 tail becomes "a.b.txt". ".profile" has
  // no extension by file_extension's rule and becomes ".profile.txt".
  if (file_extension(path)) name.erase(name.rfind('.'));
  return path.parent_path() / (name + "." + std::string(extension));
}

}  // namespace

std::optional<std::string> file_extension(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  auto dot = name.rfind('.');
  // For ".." rfind gives 1, which would otherwise pass as an empty extension.
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

bool is_native_extension(std::string_view extension) {
  return equals_ascii_ignoring_case(extension, "tlra") ||
         equals_ascii_ignoring_case(extension, "tellora");
}

bool extension_matches_format(bool own_format, std::string_view format,
                              std::string_view extension) {
  return own_format ? is_native_extension(extension)
                    : equals_ascii_ignoring_case(extension, format);
}

Result<SaveTarget> resolve_save_target(const std::filesystem::path& chosen,
                                       std::string_view extension, std::string_view mismatch) {
  auto target = canonical_target(chosen);
  if (!target) return target.failure();
  auto found = file_extension(target.value());
  if (found && is_valid_utf8(*found)) {
    if (!equals_ascii_ignoring_case(*found, extension)) return fail(mismatch);
    return SaveTarget{std::move(target).value(), false};
  }
  return SaveTarget{with_extension(target.value(), extension), true};
}

Result<SaveTarget> resolve_document_target(const std::filesystem::path& chosen,
                                           std::string_view format) {
  auto target = canonical_target(chosen);
  if (!target) return target.failure();
  bool own_format = format == "tellora";
  auto found = file_extension(target.value());
  if (found) {
    if (!is_valid_utf8(*found) || !extension_matches_format(own_format, format, *found)) {
      return fail(kFormatExtensionMismatchMessage);
    }
    return SaveTarget{std::move(target).value(), false};
  }
  // Reached only without an extension, so nothing is cut from the name: "notes" becomes
  // "notes.tlra" or "notes.txt".
  return SaveTarget{with_extension(target.value(), own_format ? "tlra" : format), true};
}

Result<> check_save_target(const std::filesystem::path& target, bool must_not_exist,
                           platform::FileSystem& files) {
  struct stat examined;
  if (files.lstat(target, &examined) != 0) {
    // ENOENT alone means that there is nothing to replace; another error, such as a denied search
    // of the folder, leaves the target unknown and is refused.
    return errno == ENOENT ? Result<>() : Result<>(fail(kFileIoMessage));
  }
  if (!S_ISREG(examined.st_mode) || must_not_exist) return fail(kFileIoMessage);
  return {};
}

}  // namespace tellora
