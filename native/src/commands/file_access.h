// Guarded file access: the bounded reader of every file that a user or another program may
// also touch (the workspace, documents, settings, transfer records, export targets), and
// the replacement of such files through a flushed temporary sibling, with a ".previous"
// backup where the caller wants one. Untrusted files are bounded before they are read and
// re-examined afterwards; only regular files are read (links, folders, FIFOs and devices
// are refused, so a read can never hang); a target that changed since its caller read it
// is left alone.
//
// Every function blocks and runs on the blocking pool. None takes a lock: callers keep two
// writers of one file apart (the workspace store's mutex, the settings store's lock). Every
// failure is one fixed Turkish sentence below. The file system parameter is for tests.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/file_system.h"

namespace tellora {

inline constexpr std::string_view kFileIoMessage =
    "Dosya okunamadı veya kaydedilemedi. Önceki kayıt korundu.";
inline constexpr std::string_view kNotRegularFileMessage =
    "Dosya normal bir dosya değil veya boyut sınırını aşıyor.";
inline constexpr std::string_view kChangedWhileReadMessage =
    "Dosya okuma sırasında değişti veya sınırı aşıyor.";
inline constexpr std::string_view kNotUtf8Message =
    "Dosyanın UTF-8 metni okunamadı; asıl dosya korundu.";
inline constexpr std::string_view kChangedBeforeWriteMessage =
    "Dosya başka bir işlemde değişti; üzerine yazılmadı.";

// The whole file, at most `limit` bytes (inclusive). A link, or any failure to examine,
// open or read it: kFileIoMessage. Anything but a regular file, or a larger one:
// kNotRegularFileMessage. A file whose size or modification time moved while it was
// read: kChangedWhileReadMessage.
Result<std::string> read_file_limited(const std::filesystem::path& path, std::size_t limit,
                                      platform::FileSystem& files = platform::posix_file_system());

// As read_file_limited, but a path that does not exist answers nothing.
Result<std::optional<std::string>> read_optional_file(
    const std::filesystem::path& path, std::size_t limit,
    platform::FileSystem& files = platform::posix_file_system());

// Permission bits of the program's own files (the workspace and its backup, settings): the
// user's alone. Its data folder is kPrivateFolderMode.
inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateFolderMode = 0700;

// Replaces `path` with `bytes`: a new sibling ".tmp" + 6 random letters and digits gets
// exactly the permission bits `mode` (whatever the umask), is written, flushed and renamed
// over the target, then the folder is flushed. A failure up to the rename (kFileIoMessage)
// removes the temporary file and leaves the target as it was. Once renamed the target holds
// the new bytes, so a failed flush of the folder no longer fails the write: the caller must
// not go on believing the old contents are there.
Result<> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                           platform::FileSystem& files = platform::posix_file_system());

// Flushes the folder itself, so that a rename in it survives a crash; false on any failure.
bool flush_folder(const std::filesystem::path& folder,
                  platform::FileSystem& files = platform::posix_file_system());

// The permission bits for replacing a user's file at `path`: those of the regular file there,
// so that a replaced file and its ".previous" keep them; for a new file, 0666 less the
// process's umask, as creating it directly would give.
mode_t user_file_mode(const std::filesystem::path& path,
                      platform::FileSystem& files = platform::posix_file_system());

// An exclusive whole-file lock taken without waiting: `path` is opened for reading and
// writing (created when missing, never truncated, never through a link) and flock'ed, not
// record-locked (record locks vanish when any descriptor of the file closes). `busy` when
// another process holds it; an empty `file` otherwise means the file could not be opened.
struct ExclusiveLock {
  platform::FileDescriptor file;
  bool busy = false;
};
ExclusiveLock lock_file_exclusive(const std::filesystem::path& path,
                                  platform::FileSystem& files = platform::posix_file_system());

// The backup path of a file: its whole path followed by ".previous".
std::filesystem::path previous_path(const std::filesystem::path& path);

// True when `bytes` are well-formed UTF-8 (no surrogates, no overlong forms); NUL passes.
bool is_valid_utf8(std::string_view bytes);

}  // namespace tellora
