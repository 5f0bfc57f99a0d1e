// `save_docx`: stores a DOCX export the page built. The command checks the request and the
// package's ZIP structure itself (validate_docx_archive), claims the file-operation slot,
// asks for a target in the save dialog and writes through `write_validated_export`, which
// checks the bytes again and refuses to replace a file that is not a DOCX package.
//
// A task on the worker pool; the dialog and the write run on the blocking pool, the write
// with the workspace store locked, so the slot check and the write cannot interleave with
// another file operation or a close. The references given must outlive the task.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "documents/document_commands.h"
#include "documents/file_operation.h"
#include "platform/file_dialogs.h"
#include "platform/invocation.h"
#include "platform/runtime.h"

namespace tellora {

inline constexpr std::string_view kDocxRequestMessage = "DOCX kayıt isteği geçersiz.";
inline constexpr std::string_view kDocxExtensionMessage =
    "DOCX kayıt hedefinin uzantısı eşleşmiyor.";
inline constexpr std::size_t kMaxDocxBytes = 8'000'000;

// Answers save_outcome_json: {"canceled": true}, or {"canceled": false, "path"}; or the
// first refusal's message. `bytes` is the JSON array the page sent.
platform::Task<CommandAnswer> save_docx(const Backend& backend, platform::Runtime& runtime,
                                        platform::FileDialogs& dialogs,
                                        const platform::CallingWindow& window, nlohmann::json bytes,
                                        std::string suggested_name, std::string document_id);

// The bytes of a JSON array of integers 0 to 255, at most 8,000,000 of them; anything else
// is kDocxArchiveMessage.
Result<std::string> docx_bytes(const nlohmann::json& value);

// The save dialog: "Word belgesi olarak dışa aktar", filter "Word belgesi" (docx), default
// name safe_file_name(suggested_name) + ".docx".
platform::DialogRequest docx_dialog_request(std::string_view suggested_name);

// The blocking step: with the store locked, the operation must still be current; then the
// guarded write. Answers the written path.
Result<std::filesystem::path> write_docx_export(const FileOperation& operation,
                                                const std::filesystem::path& chosen,
                                                std::string_view bytes);

}  // namespace tellora
