// The document commands: the automatically saved workspace (`load_workspace`,
// `store_workspace`, `block_workspace`), opening a file that the user picks in the open
// dialog and tying an opened own document file to the page's document (`open_document`,
// `bind_document`), and saving a document to its bound file or to one picked in a save
// dialog (`save_document`).
//
// Each command is a task on the worker pool and runs `ensure_trusted_window` first; their
// routes (document_routes.cc) read the JSON arguments and pass them typed. Store steps run on
// the blocking pool with the store locked (`store_step`); dialogs are awaited on the blocking pool
// too, because `FileDialogs::ask` blocks its caller while the UI thread shows the dialog, and the
// store is never locked across a dialog. `open_document` and `save_document` hold the
// file-operation slot from before their dialog until they answer. The references a command takes
// must stay valid until its task has finished.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "commands/route_table.h"
#include "documents/workspace_store.h"
#include "platform/file_dialogs.h"
#include "platform/invocation.h"
#include "platform/runtime.h"

namespace tellora {

inline constexpr std::string_view kDialogFailedMessage = "Dosya seçimi tamamlanamadı.";
inline constexpr std::string_view kOpenNotLocalMessage = "Yalnız yerel dosyalar açılabilir.";
inline constexpr std::string_view kSaveNotLocalMessage = "Yalnız yerel dosyalara kaydedilebilir.";
inline constexpr std::string_view kUnsupportedOpenMessage =
    "Bu önizlemede bu dosya biçimi açılamaz.";
inline constexpr std::string_view kInvalidSelectionMessage = "Dosya seçimi geçersiz.";
inline constexpr std::string_view kNameTooLongMessage = "Dosya adı çok uzun.";
inline constexpr std::string_view kHtmlExtensionMessage = "HTML belgesi için .html uzantısı seç.";
inline constexpr std::string_view kChangedOutsideMessage =
    "Dosya uygulama dışında değişti. Farklı Kaydet ile yeni bir dosya seçin.";

// A user's file is read to at most this many bytes: when opened, and before a save
// replaces it.
inline constexpr std::size_t kMaxOpenedFileBytes = 8'000'000;
// Longest selection token that reaches the store, in bytes.
inline constexpr std::size_t kMaxTokenBytes = 80;
// Longest `suggestedName` of a save, in UTF-16 units.
inline constexpr std::size_t kMaxSuggestedNameUnits = 200;

// An opened text file: own document files (with a selection token), JSON, plain text and
// Markdown. `name` is the first 255 characters of the file name of the canonical path.
struct OpenedText {
  std::string contents;
  std::string name;
  std::optional<std::string> token;
};

// An opened PDF or DOCX file, handed to the page's converters. `name` is the first 255
// characters of the file name as chosen.
struct OpenedBinary {
  std::string name;
  std::string bytes;
};

using OpenedFile = std::variant<OpenedText, OpenedBinary>;

// The answer of every command that ends in a save dialog; `path` only when a file was
// written.
struct SaveOutcome {
  bool canceled = false;
  std::optional<std::string> path;
};

// The stored workspace text as one JSON string (the bytes of "workspace.json" unchanged), or
// null when there is no file.
platform::Task<CommandAnswer> load_workspace(const Backend& backend, platform::Runtime& runtime,
                                             const platform::CallingWindow& window);
// Replaces "workspace.json" with `contents`; null. Counted in `pending_writes` from after the
// guard until its write step has returned, on every path.
platform::Task<CommandAnswer> store_workspace(const Backend& backend, platform::Runtime& runtime,
                                              const platform::CallingWindow& window,
                                              std::string contents);
// Stops every later read and write of the workspace for this run; null, also when repeated.
platform::Task<CommandAnswer> block_workspace(const Backend& backend, platform::Runtime& runtime,
                                              const platform::CallingWindow& window);
// Shows the open dialog and reads the chosen file: opened_file_json, or null when cancelled.
platform::Task<CommandAnswer> open_document(const Backend& backend, platform::Runtime& runtime,
                                            platform::FileDialogs& dialogs,
                                            const platform::CallingWindow& window);
// Binds the own document file opened under `token` to `document_id`; null. Takes no slot.
platform::Task<CommandAnswer> bind_document(const Backend& backend, platform::Runtime& runtime,
                                            const platform::CallingWindow& window,
                                            std::string token, std::string document_id);
// Writes a document rendered as `format` ("tellora", "txt" or "html"): to its bound file
// without a dialog for a plain own-format save, else to the file picked in the save dialog.
// Answers save_outcome_json.
platform::Task<CommandAnswer> save_document(const Backend& backend, platform::Runtime& runtime,
                                            platform::FileDialogs& dialogs,
                                            const platform::CallingWindow& window,
                                            std::string contents, std::string format,
                                            std::string suggested_name, std::string document_id,
                                            bool save_as);

// The open dialog: "Belge aç" with its one filter of the kinds that open.
platform::DialogRequest open_dialog_request();

// The save dialog of `format` ("tellora", "html", or any other as plain text) with the
// default name `safe_file_name(suggested_name)` + "." + the format's extension.
platform::DialogRequest save_dialog_request(std::string_view format,
                                            std::string_view suggested_name);

// Shows `request` on the blocking pool and awaits it: the local path chosen, nothing when
// the user cancelled, kDialogFailedMessage when the dialog gave no answer, or `not_local`
// for a choice that names no local file. Call with the file-operation slot held.
platform::Task<Result<std::optional<std::filesystem::path>>> choose_file(
    platform::Runtime& runtime, platform::FileDialogs& dialogs, platform::DialogRequest request,
    std::string_view not_local);

// Reads the chosen file for the page, with the store locked and the slot of `generation`
// held. An own document file is remembered under a new selection token. Fails with the
// first refusal (operation no longer current, unsupported kind, unreadable name or file,
// not UTF-8, not a valid document, 128 tokens pending); no refusal uses up a token place.
Result<OpenedFile> open_selected_file(WorkspaceStore& store, const std::filesystem::path& path,
                                      std::uint64_t generation);

// {contents, name, token?} or {bytes: [0..255…], name}.
nlohmann::ordered_json opened_file_json(const OpenedFile& file);

// The bound file of a plain own-format save of `document_id`; nothing for any other save.
std::optional<std::filesystem::path> lookup_binding(const WorkspaceStore& store,
                                                    std::string_view document_id,
                                                    std::string_view format, bool save_as);

// Writes `contents` to the target made from `path`, with the store locked and the slot of
// `generation` held; `bound` when `path` came from lookup_binding. Own-format and plain
// text targets keep a ".previous" backup and an own-format save binds the document to the
// target; HTML replaces its target without a backup. Answers the written path. No failure
// touches the target or the bindings.
Result<std::filesystem::path> save_to_target(WorkspaceStore& store,
                                             const std::filesystem::path& path,
                                             std::string_view contents, std::string_view format,
                                             std::string_view document_id, std::uint64_t generation,
                                             bool bound);

// {canceled} or {canceled, path}.
nlohmann::ordered_json save_outcome_json(const SaveOutcome& outcome);

// A path as text for the page: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace tellora
