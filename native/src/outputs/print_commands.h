// The print and PDF command. `output_print_document` checks the page's print HTML, puts the
// program's own content-security policy into its head, claims the file-operation slot and
// hands the document to the print window: without a suggested name it opens the print
// dialog and answers at once; with one it prints to "document.pdf" in a fresh private
// temporary folder, reads the file back, checks it, asks for a target in the save dialog
// and writes it with `write_pdf_export`. The temporary folder is removed before the slot is
// released, on every path.
//
// The command is a task on the worker pool; file steps run on the blocking pool with the
// store locked, the dialog on the blocking pool without it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "documents/document_commands.h"
#include "documents/workspace_store.h"
#include "outputs/print_window.h"
#include "platform/file_dialogs.h"
#include "platform/invocation.h"
#include "platform/print_surface.h"
#include "platform/runtime.h"

namespace tellora {

inline constexpr std::string_view kPdfFolderMessage = "PDF için geçici alan hazırlanamadı.";
inline constexpr std::size_t kMaxPrintHtmlBytes = 32'000'000;

// The policy element put right after the document's <head>, 263 bytes.
inline constexpr std::string_view kPrintCspElement =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src "
    "'none'; style-src 'unsafe-inline'; img-src 'none'; font-src 'none'; media-src 'none'; "
    "connect-src 'none'; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action "
    "'none'\">";

// The checked HTML with the policy element inserted, or kPrintFailedMessage: at most
// 32,000,000 bytes, no NUL, ending "</body></html>", beginning
// `<!doctype html><html lang="` with a language of 1 to 16 ASCII letters, digits and "-"
// up to `"><head>`.
Result<std::string> prepare_print_html(std::string_view html);

// `html` with kPrintCspElement inserted at byte `index`.
std::string insert_print_csp(std::string_view html, std::size_t index);

// The save dialog of a PDF export with the default name `safe_file_name(suggested)` + ".pdf".
platform::DialogRequest pdf_dialog_request(std::string_view suggested_name);

// Prints (`suggested_name` null) or saves a PDF; answers save_outcome_json or a message.
platform::Task<CommandAnswer> output_print_document(
    const Backend& backend, platform::Runtime& runtime, platform::FileDialogs& dialogs,
    platform::PrintSurface& surface, PrintClock& clock, const platform::CallingWindow& window,
    std::string html, std::optional<std::string> suggested_name);

}  // namespace tellora
