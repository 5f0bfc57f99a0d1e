// The guarded writes of exported files whose bytes the page or the print view made:
// `write_validated_export`, the one writer of exported PDF and DOCX files, and the PDF
// export's read and write steps. The writer never replaces a file that fails the same check as the
// new bytes, keeps the replaced file as ".previous" and refuses a target that changed between its
// two reads.
//
// Pure checks are safe from any thread. The read and write steps block: they run on the
// blocking pool with the workspace store locked by their caller, which makes the claim
// check and the file work one step.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "documents/workspace_store.h"
#include "outputs/pdf_check.h"
#include "platform/file_dialogs.h"
#include "platform/file_system.h"

namespace tellora {

inline constexpr std::string_view kPdfExtensionMessage = "PDF kayıt hedefinin uzantısı eşleşmiyor.";

// Checks the bytes of an export; its message is the refusal.
using ExportValidator = std::function<Result<>(std::string_view bytes)>;

// Writes an export to the target made from the dialog's `chosen` path; answers the written
// path. In order: the new bytes pass `validator`; the target resolves with `extension`
// (another extension: `extension_message`; none: it is added, and then an existing file
// at the completed path is refused, since the dialog confirmed replacing another name);
// an existing target and an existing ".previous" backup, each read within `max_bytes`, pass
// `validator` (else its message: a file that is not of the kind is never overwritten); the
// target's bytes go to the backup; the target is read again and must be unchanged
// (kChangedBeforeWriteMessage); the new bytes replace it atomically. Nothing is written
// to the target before every check passed. Blocks.
Result<std::filesystem::path> write_validated_export(
    const std::filesystem::path& chosen, std::string_view bytes, std::string_view extension,
    std::size_t max_bytes, const ExportValidator& validator, std::string_view extension_message,
    platform::FileSystem& files = platform::posix_file_system());

// The save dialog of an export written by `write_validated_export`: `title`, the one filter
// `filter_name` with `extension`, and the safe file name of `suggested_name` plus the extension.
platform::DialogRequest export_dialog_request(std::string_view title, std::string_view filter_name,
                                              std::string_view extension,
                                              std::string_view suggested_name);

// The PDF the print view wrote, read on the locked store while the file operation of
// `generation` is still current. Blocks.
Result<std::string> read_pdf_output(WorkspaceStore& store, std::uint64_t generation,
                                    const std::filesystem::path& path);

// Writes a PDF export to `chosen` on the locked store while the file operation of
// `generation` is still current. Blocks.
Result<std::filesystem::path> write_pdf_export(WorkspaceStore& store, std::uint64_t generation,
                                               const std::filesystem::path& chosen,
                                               std::string_view bytes);

}  // namespace tellora
