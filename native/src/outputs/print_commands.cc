/*
 * Turns the page's HTML into a printout or a PDF file. `output_print_document` does the checks
 * that need no slot, claims it, and keeps one answer variable for both branches so that they meet
 * at a single release point. `save_pdf` runs the PDF branch as its own coroutine, whose
 * `PdfFolder` is destroyed when that coroutine ends. The generation number of the slot travels
 * through its store steps, and each of them fails once the operation is no longer current.
 */
#include "outputs/print_commands.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "base/blocking_step.h"
#include "commands/route_table.h"
#include "documents/file_operation.h"
#include "documents/validation.h"
#include "outputs/pdf_storage.h"
#include "platform/file_system.h"

namespace tellora {
namespace {

using platform::Runtime;
using platform::Task;

constexpr std::string_view kHtmlStart = "<!doctype html><html lang=\"";
constexpr std::string_view kHeadStart = "\"><head>";
constexpr std::string_view kHtmlEnd = "</body></html>";
constexpr std::size_t kMaxLanguageBytes = 16;

bool is_language_byte(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '-';
}

// The private folder of one PDF export; removed with everything in it when the command
// ends, a failure to remove it ignored.
class PdfFolder {
 public:
  // Answers nothing when the temporary directory can't be found or the private folder can't be
  // made, so an existing object starts out owning a real folder.
  static std::optional<PdfFolder> make() {
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);  // honours TMPDIR
    if (error) return std::nullopt;
    auto made = platform::make_private_folder(base, "tellora-pdf-");
    if (!made) return std::nullopt;
    return PdfFolder(std::move(*made));
  }
  // Empties the source path, so the destructor of the moved-from object doesn't remove the folder
  // that the new one owns.
  PdfFolder(PdfFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PdfFolder& operator=(PdfFolder&&) = delete;
  ~PdfFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path document() const { return path_ / "document.pdf"; }

 private:
  explicit PdfFolder(std::filesystem::path path) : path_(std::move(path)) {}
  // Empty after a move, which means there is nothing to remove.
  std::filesystem::path path_;
};

// The PDF branch once the slot is held: print to the folder, read and check, ask, write.
Task<CommandAnswer> save_pdf(const Backend& backend, Runtime& runtime,
                             platform::FileDialogs& dialogs, platform::PrintSurface& surface,
                             PrintClock& clock, std::string html, std::string suggested_name,
                             std::uint64_t generation) {
  // Lives in the coroutine frame, so each `co_return` below also removes the folder.
  auto folder = PdfFolder::make();
  if (!folder) co_return fail(kPdfFolderMessage);
  auto printing = print_in_window(surface, clock, PrintJob{std::move(html), folder->document()});
  if (auto printed = co_await std::move(printing); !printed) co_return printed.failure();

  // Captures the path and the generation by value, as the step runs later on another thread.
  auto read = [generation, path = folder->document()](WorkspaceStore& store) {
    return read_pdf_output(store, generation, path);
  };
  auto reading = store_step(runtime, backend, std::move(read));
  auto bytes = co_await std::move(reading);
  if (!bytes) co_return bytes.failure();
  // The check needs only the bytes, so it runs between store steps and not while the store is
  // locked.
  if (auto valid = validate_pdf_output(bytes.value()); !valid) co_return valid.failure();
  // Confirms the operation once more, so that the user isn't asked for a target that could no
  // longer be written.
  auto check = [generation](WorkspaceStore& store) {
    return check_file_operation(store, generation);
  };
  auto checking = store_step(runtime, backend, std::move(check));
  if (auto current = co_await std::move(checking); !current) co_return current.failure();

  auto choosing =
      choose_file(runtime, dialogs, pdf_dialog_request(suggested_name), kSaveNotLocalMessage);
  auto chosen = co_await std::move(choosing);
  if (!chosen) co_return chosen.failure();
  // No chosen path is a normal answer without a path, not a failure, and no target has been
  // touched.
  if (!chosen.value()) co_return save_outcome_json(SaveOutcome{true, std::nullopt});
  // Moves the PDF into the step, which avoids copying up to 32,000,000 bytes; the outer `bytes`
  // must not be read after this.
  auto write = [generation, target = *chosen.value(),
                bytes = std::move(bytes).value()](WorkspaceStore& store) {
    return write_pdf_export(store, generation, target, bytes);
  };
  auto writing = store_step(runtime, backend, std::move(write));
  auto written = co_await std::move(writing);
  if (!written) co_return written.failure();
  co_return save_outcome_json(SaveOutcome{false, path_text(written.value())});
}

}  // namespace

Result<std::string> prepare_print_html(std::string_view html) {
  // Both ends are compared byte for byte, so other spacing, letter case or a trailing newline is
  // refused.
  if (html.size() > kMaxPrintHtmlBytes || html.find('\0') != std::string_view::npos ||
      !html.ends_with(kHtmlEnd) || html.size() <= 26 || !html.starts_with(kHtmlStart)) {
    return fail(kPrintFailedMessage);
  }
  // Finds the first head start after the opening. In a document with the language "tr", the
  // opening takes 27 bytes, `head` is 29 and the policy goes in at 29 + 8 = 37.
  std::size_t head = html.find(kHeadStart, kHtmlStart.size());
  if (head == std::string_view::npos) return fail(kPrintFailedMessage);
  std::string_view language = html.substr(kHtmlStart.size(), head - kHtmlStart.size());
  if (language.empty() || language.size() > kMaxLanguageBytes) return fail(kPrintFailedMessage);
  // Spaces and quotes are not allowed, so a second attribute on the html element makes the
  // document fail here.
  for (char byte : language) {
    if (!is_language_byte(byte)) return fail(kPrintFailedMessage);
  }
  return insert_print_csp(html, head + kHeadStart.size());
}

// The caller must pass an `index` no larger than the size of `html`, since `substr` throws beyond
// it.
std::string insert_print_csp(std::string_view html, std::size_t index) {
  std::string prepared;
  prepared.reserve(html.size() + kPrintCspElement.size());
  prepared.append(html.substr(0, index));
  prepared.append(kPrintCspElement);
  prepared.append(html.substr(index));
  return prepared;
}

platform::DialogRequest pdf_dialog_request(std::string_view suggested_name) {
  return export_dialog_request("PDF olarak dışa aktar", "PDF belgesi", "pdf", suggested_name);
}

Task<CommandAnswer> output_print_document(const Backend& backend, Runtime& runtime,
                                          platform::FileDialogs& dialogs,
                                          platform::PrintSurface& surface, PrintClock& clock,
                                          const platform::CallingWindow& window, std::string html,
                                          std::optional<std::string> suggested_name) {
  // The window and the HTML are checked before the claim, so a refused call never occupies the
  // slot.
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto prepared = prepare_print_html(html);
  if (!prepared) co_return prepared.failure();
  auto claiming = run_file_step(runtime, backend);
  auto claimed = co_await std::move(claiming);
  if (!claimed) co_return claimed.failure();
  // Held in an optional so that it can be released by hand before the coroutine returns.
  std::optional<FileOperation> slot(std::move(claimed).value());
  // The branches below assign this instead of returning, so that each reaches the release at the
  // end.
  CommandAnswer answer = fail(kPrintFailedMessage);
  if (!suggested_name) {
    // The empty second member leaves `pdf_path` unset, which selects the print dialog.
    auto printing = print_in_window(surface, clock, PrintJob{std::move(prepared).value(), {}});
    auto printed = co_await std::move(printing);
    answer = printed ? CommandAnswer(save_outcome_json(SaveOutcome{false, std::nullopt}))
                     : CommandAnswer(printed.failure());
  } else if (utf16_len(*suggested_name) > kMaxSuggestedNameUnits) {
    answer = fail(kNameTooLongMessage);
  } else {
    // Must outlive `saving`, which holds a reference to it until the await completes.
    platform::ParentedDialogs parented(dialogs, window);
    auto saving = save_pdf(backend, runtime, parented, surface, clock, std::move(prepared).value(),
                           std::move(*suggested_name), slot->generation());
    answer = co_await std::move(saving);
  }
  slot.reset();  // the folder is gone by now; the slot is free before the page hears back
  co_return answer;
}

}  // namespace tellora
