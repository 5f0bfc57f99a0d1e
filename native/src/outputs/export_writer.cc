/*
 * Replaces an exported file in a fixed order: validate the new bytes, settle the target, validate
 * the existing file and its backup, write the backup, compare the target again and replace it.
 * Every check that can refuse a file's format comes before the first write.
 */
#include "outputs/export_writer.h"

#include <optional>
#include <string>

#include "documents/file_access.h"
#include "documents/save_target.h"

namespace tellora {
namespace {

// An existing file of `path` must pass the validator; a missing one passes.
Result<std::optional<std::string>> read_checked(const std::filesystem::path& path,
                                                std::size_t max_bytes,
                                                const ExportValidator& validator,
                                                platform::FileSystem& files) {
  auto read = read_optional_file(path, max_bytes, files);
  if (!read) return read.failure();
  if (read.value()) {
    if (auto valid = validator(*read.value()); !valid) return valid.failure();
  }
  return std::move(read).value();
}

}  // namespace

Result<std::filesystem::path> write_validated_export(
    const std::filesystem::path& chosen, std::string_view bytes, std::string_view extension,
    std::size_t max_bytes, const ExportValidator& validator, std::string_view extension_message,
    platform::FileSystem& files) {
  if (auto valid = validator(bytes); !valid) return valid.failure();
  auto target = resolve_save_target(chosen, extension, extension_message);
  if (!target) return target.failure();
  const auto& [path, extension_added] = target.value();
  if (auto usable = check_save_target(path, extension_added, files); !usable) {
    return usable.failure();
  }
  auto current = read_checked(path, max_bytes, validator, files);
  if (!current) return current.failure();
  auto backup = read_checked(previous_path(path), max_bytes, validator, files);
  if (!backup) return backup.failure();
  // The backup gets the very bytes that passed the validator, not a fresh read. With no existing
  // target, an older backup is left alone.
  if (current.value()) {
    if (!write_file_atomic(previous_path(path), *current.value(), files)) {
      return fail(kFileIoMessage);
    }
  }
  auto again = read_optional_file(path, max_bytes, files);
  if (!again) return again.failure();
  // Comparing the optionals also catches a file that appeared or vanished since the first read. A
  // refusal here leaves the target alone, though the backup may already hold its bytes.
  if (again.value() != current.value()) return fail(kChangedBeforeWriteMessage);
  if (!write_file_atomic(path, bytes, files)) return fail(kFileIoMessage);
  return path;
}

}  // namespace tellora
