/*
 * Replaces exported files on disk behind a chain of checks, each of which returns its failure at
 * once. `write_validated_export` is independent of the format: the caller supplies the validator,
 * the extension and the size limit. The PDF functions supply theirs and first confirm that the
 * file operation is still current.
 */
#include "outputs/pdf_storage.h"

#include "commands/file_access.h"
#include "documents/file_names.h"
#include "documents/file_operation.h"
#include "documents/save_target.h"

namespace tellora {

platform::DialogRequest export_dialog_request(std::string_view title, std::string_view filter_name,
                                              std::string_view extension,
                                              std::string_view suggested_name) {
  platform::DialogRequest request;
  request.kind = platform::DialogKind::Save;
  request.title = title;
  request.filter = {std::string(filter_name), {std::string(extension)}};
  // A name that is "report" after `safe_file_name` becomes "report.pdf".
  request.suggested_name = safe_file_name(suggested_name) + "." + std::string(extension);
  return request;
}

Result<std::filesystem::path> write_validated_export(
    const std::filesystem::path& chosen, std::string_view bytes, std::string_view extension,
    std::size_t max_bytes, const ExportValidator& validator, std::string_view extension_message,
    platform::FileSystem& files) {
  if (auto valid = validator(bytes); !valid) return valid.failure();
  auto target = resolve_save_target(chosen, extension, extension_message);
  if (!target) return target.failure();
  const auto& [path, extension_added] = target.value();
  // Linux dialogs add no extension: the user confirmed replacing the name typed, not the
  // completed one.
  if (extension_added) {
    if (auto usable = check_save_target(path, true, files); !usable) return usable.failure();
  }
  // An empty optional means there is no file to protect, so validation and the backup copy are
  // skipped.
  auto current = read_optional_file(path, max_bytes, files);
  if (!current) return current.failure();
  if (current.value()) {
    if (auto valid = validator(*current.value()); !valid) return valid.failure();
  }
  // The old backup is about to be overwritten as well, so it has to pass the same check as the
  // target.
  auto backup = read_optional_file(previous_path(path), max_bytes, files);
  if (!backup) return backup.failure();
  if (backup.value()) {
    if (auto valid = validator(*backup.value()); !valid) return valid.failure();
  }
  // The ".previous" copy and the replaced file keep the permission bits of the file there.
  const mode_t mode = user_file_mode(path, files);
  // Without a current target an older ".previous" file stays as it is.
  if (current.value()) {
    if (!write_file_atomic(previous_path(path), *current.value(), mode, files)) {
      return fail(kFileIoMessage);
    }
  }
  auto again = read_optional_file(path, max_bytes, files);
  if (!again) return again.failure();
  // Compares the optionals, so a file that appeared or vanished since the first read counts as a
  // change, as do different bytes. The backup has already been written by this point.
  if (again.value() != current.value()) return fail(kChangedBeforeWriteMessage);
  if (!write_file_atomic(path, bytes, mode, files)) return fail(kFileIoMessage);
  return path;
}

Result<std::string> read_pdf_output(WorkspaceStore& store, std::uint64_t generation,
                                    const std::filesystem::path& path) {
  // An operation that is no longer current ends the step before the file is read.
  if (auto current = check_file_operation(store, generation); !current) return current.failure();
  return read_file_limited(path, kMaxPdfBytes, *store.files);
}

Result<std::filesystem::path> write_pdf_export(WorkspaceStore& store, std::uint64_t generation,
                                               const std::filesystem::path& chosen,
                                               std::string_view bytes) {
  // Checked again here because the operation may have ended while the save dialog was open.
  if (auto current = check_file_operation(store, generation); !current) return current.failure();
  return write_validated_export(chosen, bytes, "pdf", kMaxPdfBytes, validate_pdf_output,
                                kPdfExtensionMessage, *store.files);
}

}  // namespace tellora
