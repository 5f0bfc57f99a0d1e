// The guarded writer of exported binary files (PDF, DOCX): the new bytes, the file they
// replace and its ".previous" backup must each pass the format's validator, so that a file
// that is not of the format is never overwritten; the replaced file goes to the backup and
// the target is replaced atomically only if it did not change meanwhile. Where the program
// completed the chosen name with the extension, an existing file of that name is refused:
// the save dialog confirmed replacing the name the user typed, not this one.
//
// Blocking; call it on the blocking pool with the workspace store locked.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "platform/file_system.h"

namespace tellora {

using ExportValidator = std::function<Result<>(std::string_view bytes)>;

// Writes `bytes` to the target made from `chosen` (extension `extension`, added when
// missing, else it must match: `extension_message`). Answers the written path, or the first
// failure: the validator's message for bad new bytes or a bad existing target or backup,
// the file access messages otherwise. No failure leaves the target other than it was.
Result<std::filesystem::path> write_validated_export(
    const std::filesystem::path& chosen, std::string_view bytes, std::string_view extension,
    std::size_t max_bytes, const ExportValidator& validator, std::string_view extension_message,
    platform::FileSystem& files = platform::posix_file_system());

}  // namespace tellora
