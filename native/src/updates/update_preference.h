// The automatic-update preference file: {"automatic":true} or {"automatic":false} in the
// application data folder; a missing file means on. Blocking file steps; the caller keeps two
// writers apart (the update state's lock).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/file_system.h"

namespace tellora {

inline constexpr std::string_view kUpdatePreferenceFileName = "vantor-update-preference.json";
inline constexpr std::size_t kMaxUpdatePreferenceBytes = 2048;
inline constexpr std::string_view kUpdatePreferenceMessage =
    "Güncelleme tercihi güvenli biçimde kaydedilemedi.";

// One JSON object with exactly the member "automatic" holding a boolean, white space allowed
// around the tokens; nothing for any other text.
std::optional<bool> parse_update_preference(std::string_view bytes);

// The flag of the file at `path`: true when there is none; kUpdatePreferenceMessage for a
// link, a folder or another file that is not regular, more than 2,048 bytes, a file that
// changed while read, or a text `parse_update_preference` refuses.
Result<bool> read_update_preference(const std::filesystem::path& path,
                                    platform::FileSystem& files = platform::posix_file_system());

// Replaces the file with the one text of `automatic` through a new temporary sibling (mode
// 0600); on failure the old file stays and no temporary file is left
// (kUpdatePreferenceMessage).
Result<> write_update_preference_file(const std::filesystem::path& path, bool automatic,
                                      platform::FileSystem& files = platform::posix_file_system());

}  // namespace tellora
