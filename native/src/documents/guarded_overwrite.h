// The overwrite of a document file the user chose: its ".previous" backup first, then the
// target, only while it still holds what its caller read. Blocking: the blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/file_system.h"

namespace tellora {

// Replaces `target` after the caller read it as `expected` (nothing: it did not exist).
// The existing backup must be readable within 8,000,000 bytes and, with `own_format`, one
// of the program's documents; `expected` goes to the backup; the target must still hold
// exactly `expected` (else kChangedBeforeWriteMessage) and is then replaced atomically.
// Backup and replacement keep the target's permission bits (user_file_mode).
// A failure never touches the target, though the backup may have been refreshed.
Result<> guarded_overwrite(const std::filesystem::path& target, std::string_view new_bytes,
                           std::optional<std::string_view> expected, bool own_format,
                           platform::FileSystem& files = platform::posix_file_system());

// Without `own_format`, nothing. With it, `bytes` must be UTF-8 (kNotUtf8Message) and a
// valid own document file with any id (that check's message).
Result<> check_existing_document(bool own_format, std::string_view bytes);

}  // namespace tellora
