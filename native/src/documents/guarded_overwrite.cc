/*
 * Replaces a document in an order that leaves the target for last: check the old backup, refresh
 * it, read the target again, then write. Each step returns its failure at once, so a later step
 * relies on all earlier ones.
 */
#include "documents/guarded_overwrite.h"

#include "commands/file_access.h"
#include "documents/validation.h"

namespace tellora {

using platform::FileSystem;

Result<> guarded_overwrite(const std::filesystem::path& target, std::string_view new_bytes,
                           std::optional<std::string_view> expected, bool own_format,
                           FileSystem& files) {
  auto backup_path = previous_path(target);
  auto backup = read_optional_file(backup_path, kMaxDocumentFileBytes, files);
  if (!backup) return backup.failure();
  if (backup.value()) {
    // With `own_format`, a foreign file that happens to sit at the backup path stops the overwrite
    // before anything is written.
    if (auto checked = check_existing_document(own_format, *backup.value()); !checked) {
      return checked;
    }
  }
  // The backup holds what the target held, so it gets the target's permission bits too.
  mode_t mode = user_file_mode(target, files);
  if (expected) {
    if (auto saved = write_file_atomic(backup_path, *expected, mode, files); !saved) return saved;
  }
  auto current = read_optional_file(target, kMaxDocumentFileBytes, files);
  if (!current) return current.failure();
  const auto& now = current.value();
  // Existence is compared before contents: if nothing was expected, even an empty file there now
  // counts as a change.
  bool unchanged = now.has_value() == expected.has_value() && (!now || *now == *expected);
  if (!unchanged) return fail(kChangedBeforeWriteMessage);
  return write_file_atomic(target, new_bytes, mode, files);
}

Result<> check_existing_document(bool own_format, std::string_view bytes) {
  if (!own_format) return {};
  if (!is_valid_utf8(bytes)) return fail(kNotUtf8Message);
  return validate_document_file(bytes);
}

}  // namespace tellora
