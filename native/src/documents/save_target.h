// The target of a save: the path chosen in a save dialog made absolute with its folder's
// links resolved, with the extension the save expects. Linux dialogs add no extension, so
// where the program adds one the caller must refuse an existing file (check_save_target
// with `extension_added`): the user confirmed replacing a different name, not this one.
// Path separators are the platform's: a backslash is part of a file name.
//
// resolve_* and check_save_target block (they examine the file system); the extension
// rules are pure. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/file_system.h"

namespace tellora {

inline constexpr std::string_view kFormatExtensionMismatchMessage =
    "Kayıt dosyasının uzantısı seçilen biçimle eşleşmiyor.";

struct SaveTarget {
  std::filesystem::path path;
  bool extension_added = false;  // the chosen name had no usable extension; one was set
};

// The extension of a file name: the part after its last ".", none when there is no "." or
// the name's only "." is its first character (".profile"). "name." has an empty one.
std::optional<std::string> file_extension(const std::filesystem::path& path);

// "tlra" or "tellora", ASCII case ignored.
bool is_native_extension(std::string_view extension);

// The own format ("tellora") takes a native extension; any other format its own name.
bool extension_matches_format(bool own_format, std::string_view format, std::string_view extension);

// For exports: an extension that is UTF-8 text must equal `extension` (ASCII case
// ignored), else `mismatch`; a missing one, or one that is not UTF-8, is set to
// `extension`. No parent folder or file name, or a folder that cannot be resolved:
// "Dosya okunamadı veya kaydedilemedi. Önceki kayıt korundu.".
Result<SaveTarget> resolve_save_target(const std::filesystem::path& chosen,
                                       std::string_view extension, std::string_view mismatch);

// For document saves in `format` ("tellora", "txt", …): an extension must be UTF-8 and
// match the format (kFormatExtensionMismatchMessage); a missing one becomes "tlra" for the
// own format, else the format's name. Folder failures as resolve_save_target.
Result<SaveTarget> resolve_document_target(const std::filesystem::path& chosen,
                                           std::string_view format);

// Examines `target` without following links: a missing file is fine; a link, anything but
// a regular file, a failure to examine it, or an existing file while `must_not_exist`:
// "Dosya okunamadı veya kaydedilemedi. Önceki kayıt korundu.".
Result<> check_save_target(const std::filesystem::path& target, bool must_not_exist,
                           platform::FileSystem& files = platform::posix_file_system());

}  // namespace tellora
