/*
 * Runs the DOCX save as a chain of steps, each of which can end it with a message. save_docx
 * checks the window, the arguments and the package, then claims the slot; save_with_slot awaits
 * the dialog and then the write, which write_docx_export does under the store's lock. The
 * FileOperation is passed along by shared pointer, so that the blocking write keeps it alive too.
 */
#include "conversions/docx_commands.h"

#include <optional>
#include <utility>

#include "base/blocking_step.h"
#include "commands/bounded_json.h"
#include "commands/route_table.h"
#include "conversions/docx_storage.h"
#include "documents/validation.h"
#include "outputs/pdf_storage.h"

namespace tellora {
namespace {

// The dialog and the write, once the slot is held.
platform::Task<CommandAnswer> save_with_slot(platform::Runtime& runtime,
                                             platform::FileDialogs& dialogs,
                                             std::shared_ptr<const FileOperation> operation,
                                             std::string bytes, std::string suggested_name) {
  auto chosen = co_await choose_file(runtime, dialogs, docx_dialog_request(suggested_name),
                                     kSaveNotLocalMessage);
  if (!chosen) co_return chosen.failure();
  // An empty path inside a successful result means that the user canceled, which is an answer and
  // not a failure.
  if (!chosen.value()) co_return save_outcome_json(SaveOutcome{true, std::nullopt});
  // The closure runs on another thread, so it owns what it uses: a share of the operation, the
  // path and the bytes.
  auto write = [operation, path = *chosen.value(), bytes = std::move(bytes)] {
    return write_docx_export(*operation, path, bytes);
  };
  auto written = co_await run_blocking(runtime, std::move(write));
  if (!written) co_return written.failure();
  co_return save_outcome_json(SaveOutcome{false, path_text(written.value())});
}

}  // namespace

Result<std::string> docx_bytes(const nlohmann::json& value) {
  auto bytes = json_bytes(value, kMaxDocxBytes);
  if (!bytes) return fail(kDocxArchiveMessage);
  return std::move(*bytes);
}

platform::DialogRequest docx_dialog_request(std::string_view suggested_name) {
  return export_dialog_request("Word belgesi olarak dışa aktar", "Word belgesi", "docx",
                               suggested_name);
}

Result<std::filesystem::path> write_docx_export(const FileOperation& operation,
                                                const std::filesystem::path& chosen,
                                                std::string_view bytes) {
  auto step = [&](WorkspaceStore& store) -> Result<std::filesystem::path> {
    // The lock is not held while the dialog is open, so the operation is compared with the store's
    // present state before anything is written.
    if (auto current = check_file_operation(store, operation.generation()); !current) {
      return current.failure();
    }
    return write_validated_export(chosen, bytes, "docx", kMaxDocxBytes, validate_docx_archive,
                                  kDocxExtensionMessage, *store.files);
  };
  return with_store(operation.backend(), step);
}

platform::Task<CommandAnswer> save_docx(const Backend& backend, platform::Runtime& runtime,
                                        platform::FileDialogs& dialogs,
                                        const platform::CallingWindow& window, nlohmann::json bytes,
                                        std::string suggested_name, std::string document_id) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  // The name is measured in UTF-16 units, so a two-byte letter counts 1. document_id is checked
  // here and used by no later step.
  if (!is_document_id(document_id) || utf16_len(suggested_name) > kMaxSuggestedNameUnits) {
    co_return fail(kDocxRequestMessage);
  }
  auto package = docx_bytes(bytes);
  bytes = nullptr;  // the array of numbers is many times the package; let it go now
  if (!package) co_return package.failure();
  // Checked before the slot is claimed, so a bad package ends the call without a dialog and
  // without holding up other file operations.
  if (auto valid = validate_docx_archive(package.value()); !valid) co_return valid.failure();
  auto claimed = co_await run_file_step(runtime, backend);
  if (!claimed) co_return claimed.failure();
  auto operation = std::make_shared<const FileOperation>(std::move(claimed).value());
  // save_with_slot takes the dialogs by reference; this wrapper lives in the coroutine's frame and
  // so lasts until the await is over.
  platform::ParentedDialogs parented(dialogs, window);
  CommandAnswer answer = co_await save_with_slot(
      runtime, parented, operation, std::move(package).value(), std::move(suggested_name));
  operation.reset();  // the slot is free before the page hears the answer
  co_return answer;
}

}  // namespace tellora
