#include "documents/document_commands.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <utility>

#include "base/ascii.h"
#include "base/sha256.h"
#include "commands/file_access.h"
#include "commands/route_table.h"
#include "documents/file_names.h"
#include "documents/file_operation.h"
#include "documents/guarded_overwrite.h"
#include "documents/output_text.h"
#include "documents/save_target.h"
#include "documents/validation.h"
#include "platform/path_text.h"
#include "platform/startup_trace.h"

namespace tellora {
namespace {

using platform::CallingWindow;
using platform::DialogKind;
using platform::DialogRequest;
using platform::FileDialogs;
using platform::Runtime;
using platform::Task;

constexpr std::string_view kOwnFormat = "tellora";
constexpr std::string_view kHtmlFormat = "html";

// Counts one workspace write in flight for as long as it lives, so that the count is
// restored on every path, a step that did not complete included.
class PendingWrite {
 public:
  explicit PendingWrite(std::shared_ptr<std::atomic<std::uint64_t>> count)
      : count_(std::move(count)) {
    count_->fetch_add(1);
  }
  ~PendingWrite() { count_->fetch_sub(1); }
  PendingWrite(const PendingWrite&) = delete;
  PendingWrite& operator=(const PendingWrite&) = delete;

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> count_;
};

// ---- opening ----

// The extension of `path` in ASCII lower case; empty when it has none or it is not UTF-8.
std::string lowercase_extension(const std::filesystem::path& path) {
  auto extension = file_extension(path);
  if (!extension || !is_valid_utf8(*extension)) return {};
  return ascii_lowercase(*extension);
}

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// UTF-16 or UTF-32 without a byte-order mark passes as UTF-8 when its characters are mostly
// ASCII, every second or fourth byte then NUL, and the page would show each NUL as a control
// character. A NUL belongs to no text a person writes, yet one left in a log is no reason to
// refuse the file (the page shows it as U+FFFD and says so): only text of which a tenth or
// more of the bytes are NUL is refused, where UTF-16 that passes has about a third or more.
bool is_utf8_text(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return false;
  const auto nuls = static_cast<std::size_t>(std::ranges::count(bytes, '\0'));
  return nuls == 0 || nuls * 10 < bytes.size();
}

bool is_text_kind(std::string_view extension) {
  return is_native_extension(extension) || extension == "txt" || extension == "md" ||
         extension == "json" || extension == "markdown";
}

Result<OpenedFile> open_binary(WorkspaceStore& store, const std::filesystem::path& path,
                               std::uint64_t generation) {
  auto name = file_display_name(path);
  if (!name) return fail(kFileNameUnreadableMessage);
  auto bytes = read_file_limited(path, kMaxOpenedFileBytes, *store.files);
  if (!bytes) return bytes.failure();
  if (auto current = check_file_operation(store, generation); !current) return current.failure();
  return OpenedFile(OpenedBinary{std::move(*name), std::move(bytes).value()});
}

Result<OpenedFile> open_text(WorkspaceStore& store, const std::filesystem::path& chosen,
                             std::uint64_t generation, std::string_view extension) {
  std::error_code error;
  auto path = std::filesystem::canonical(chosen, error);
  if (error) return fail(kFileIoMessage);
  auto read = read_file_limited(path, kMaxOpenedFileBytes, *store.files);
  if (!read) return read.failure();
  if (!is_utf8_text(read.value())) return fail(kNotUtf8Message);
  bool own = is_native_extension(extension);
  // The binding judges the file as it is on disk, byte-order mark and all.
  const Sha256Digest digest = own ? sha256(read.value()) : Sha256Digest{};
  std::string text = std::move(read).value();
  // A byte-order mark is no text: kept, it would hide before the first character and go out
  // again with every export; and the page's JSON reader refuses it where this one skips it.
  if (text.starts_with(kUtf8ByteOrderMark)) text.erase(0, kUtf8ByteOrderMark.size());
  if (own || extension == "json") {
    if (auto valid = validate_document_file(text); !valid) return valid.failure();
  }
  if (auto current = check_file_operation(store, generation); !current) return current.failure();
  // The name is checked before a token is made, so a refused open keeps every token place.
  auto name = file_display_name(path);
  if (!name) return fail(kFileNameUnreadableMessage);
  OpenedText opened{std::move(text), std::move(*name), std::nullopt};
  if (own) {
    auto token = add_selection(store, FileBinding{path, digest});
    if (!token) return token.failure();
    opened.token = std::move(token).value();
  }
  return OpenedFile(std::move(opened));
}

// ---- saving ----

struct SaveRequest {
  std::string contents;
  std::string format;
  std::string suggested_name;
  std::string document_id;
  bool save_as = false;
};

// Whether the bound target still holds what the document's binding last saw: the bytes
// with the recorded digest, or no file when the document has no binding any more.
bool bound_file_unchanged(const WorkspaceStore& store, std::string_view document_id,
                          const std::optional<std::string>& current) {
  auto entry = store.bindings.find(std::string(document_id));
  if (entry == store.bindings.end()) return !current;
  return current && sha256(*current) == entry->second.digest;
}

Result<std::filesystem::path> export_html(WorkspaceStore& store,
                                          const std::filesystem::path& chosen,
                                          std::string_view contents) {
  auto target = resolve_save_target(chosen, kHtmlFormat, kHtmlExtensionMessage);
  if (!target) return target.failure();
  const auto& [path, extension_added] = target.value();
  if (auto usable = check_save_target(path, extension_added, *store.files); !usable) {
    return usable.failure();
  }
  if (auto written =
          write_file_atomic(path, contents, user_file_mode(path, *store.files), *store.files);
      !written) {
    return written.failure();
  }
  return path;
}

Result<std::filesystem::path> save_document_file(WorkspaceStore& store,
                                                 const std::filesystem::path& chosen,
                                                 std::string_view contents, std::string_view format,
                                                 std::string_view document_id, bool bound) {
  bool own = format == kOwnFormat;
  auto target = resolve_document_target(chosen, format);
  if (!target) return target.failure();
  const auto& [path, extension_added] = target.value();
  // The dialog confirmed replacing the name the user typed, not the completed one.
  if (extension_added) {
    if (auto usable = check_save_target(path, true, *store.files); !usable) {
      return usable.failure();
    }
  }
  auto current = read_optional_file(path, kMaxOpenedFileBytes, *store.files);
  if (!current) return current.failure();
  const std::optional<std::string>& bytes = current.value();
  if (bound && !bound_file_unchanged(store, document_id, bytes)) {
    return fail(kChangedOutsideMessage);
  }
  if (bytes) {
    if (auto existing = check_existing_document(own, *bytes); !existing) {
      return existing.failure();
    }
  }
  std::optional<std::string_view> expected;
  if (bytes) expected = *bytes;
  if (auto written = guarded_overwrite(path, contents, expected, own, *store.files); !written) {
    return written.failure();
  }
  if (own) {
    store.bindings.insert_or_assign(std::string(document_id), FileBinding{path, sha256(contents)});
  }
  return path;
}

// The save once the slot is held: the bound file or the dialog's choice, then the write.
Task<CommandAnswer> save_with_slot(const Backend& backend, Runtime& runtime, FileDialogs& dialogs,
                                   SaveRequest request, std::uint64_t generation) {
  auto lookup = [id = request.document_id, format = request.format, save_as = request.save_as](
                    WorkspaceStore& store) { return lookup_binding(store, id, format, save_as); };
  auto bound_path = co_await store_step(runtime, backend, std::move(lookup));
  if (!bound_path) co_return bound_path.failure();
  bool bound = bound_path.value().has_value();
  std::filesystem::path target;
  if (bound) {
    target = *bound_path.value();
  } else {
    auto dialog = save_dialog_request(request.format, request.suggested_name);
    auto chosen = co_await choose_file(runtime, dialogs, std::move(dialog), kSaveNotLocalMessage);
    if (!chosen) co_return chosen.failure();
    if (!chosen.value()) co_return save_outcome_json(SaveOutcome{true, std::nullopt});
    target = *chosen.value();
  }
  auto save = [target = std::move(target), request = std::move(request), generation,
               bound](WorkspaceStore& store) {
    return save_to_target(store, target, request.contents, request.format, request.document_id,
                          generation, bound);
  };
  auto written = co_await store_step(runtime, backend, std::move(save));
  if (!written) co_return written.failure();
  co_return save_outcome_json(SaveOutcome{false, path_text(written.value())});
}

// The open once the slot is held: the dialog, then the read.
Task<CommandAnswer> open_with_slot(const Backend& backend, Runtime& runtime, FileDialogs& dialogs,
                                   std::uint64_t generation) {
  auto dialog = open_dialog_request();
  auto chosen = co_await choose_file(runtime, dialogs, std::move(dialog), kOpenNotLocalMessage);
  if (!chosen) co_return chosen.failure();
  if (!chosen.value()) co_return nlohmann::ordered_json(nullptr);
  auto open = [path = *chosen.value(), generation](WorkspaceStore& store) {
    return open_selected_file(store, path, generation);
  };
  auto opened = co_await store_step(runtime, backend, std::move(open));
  if (!opened) co_return opened.failure();
  co_return opened_file_json(opened.value());
}

}  // namespace

// ---- workspace commands ----

Task<CommandAnswer> load_workspace(const Backend& backend, Runtime& runtime,
                                   const CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto read = co_await store_step(runtime, backend,
                                  [](WorkspaceStore& store) { return read_workspace(store); });
  if (!read) co_return read.failure();
  platform::trace_startup("workspace-loaded");
  if (!read.value()) co_return nlohmann::ordered_json(nullptr);
  co_return nlohmann::ordered_json(std::move(*read.value()));
}

Task<CommandAnswer> store_workspace(const Backend& backend, Runtime& runtime,
                                    const CallingWindow& window, std::string contents) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  Result<> written;
  {
    PendingWrite pending(backend.pending_writes);
    auto write = [text = std::move(contents)](WorkspaceStore& store) {
      return write_workspace(store, text);
    };
    written = co_await store_step(runtime, backend, std::move(write));
  }
  if (!written) co_return written.failure();
  platform::trace_startup("workspace-stored");
  co_return nlohmann::ordered_json(nullptr);
}

Task<CommandAnswer> block_workspace(const Backend& backend, Runtime& runtime,
                                    const CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto blocked = co_await store_step(runtime, backend,
                                     [](WorkspaceStore& store) { mark_workspace_blocked(store); });
  if (!blocked) co_return blocked.failure();
  co_return nlohmann::ordered_json(nullptr);
}

// ---- opening and binding ----

Task<CommandAnswer> open_document(const Backend& backend, Runtime& runtime, FileDialogs& dialogs,
                                  const CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto claimed = co_await run_file_step(runtime, backend);
  if (!claimed) co_return claimed.failure();
  std::optional<FileOperation> slot(std::move(claimed).value());
  platform::ParentedDialogs parented(dialogs, window);
  CommandAnswer answer = co_await open_with_slot(backend, runtime, parented, slot->generation());
  slot.reset();  // the slot is free before the page hears the answer
  co_return answer;
}

Task<CommandAnswer> bind_document(const Backend& backend, Runtime& runtime,
                                  const CallingWindow& window, std::string token,
                                  std::string document_id) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  if (token.size() > kMaxTokenBytes) co_return fail(kInvalidSelectionMessage);
  auto bind = [token = std::move(token), id = std::move(document_id)](WorkspaceStore& store) {
    return bind_selection(store, token, id);
  };
  auto bound = co_await store_step(runtime, backend, std::move(bind));
  if (!bound) co_return bound.failure();
  co_return nlohmann::ordered_json(nullptr);
}

// ---- saving ----

Task<CommandAnswer> save_document(const Backend& backend, Runtime& runtime, FileDialogs& dialogs,
                                  const CallingWindow& window, std::string contents,
                                  std::string format, std::string suggested_name,
                                  std::string document_id, bool save_as) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  if (auto valid = validate_save_request(contents, format, document_id); !valid) {
    co_return valid.failure();
  }
  if (utf16_len(suggested_name) > kMaxSuggestedNameUnits) co_return fail(kNameTooLongMessage);
  auto claimed = co_await run_file_step(runtime, backend);
  if (!claimed) co_return claimed.failure();
  std::optional<FileOperation> slot(std::move(claimed).value());
  SaveRequest request{std::move(contents), std::move(format), std::move(suggested_name),
                      std::move(document_id), save_as};
  platform::ParentedDialogs parented(dialogs, window);
  CommandAnswer answer =
      co_await save_with_slot(backend, runtime, parented, std::move(request), slot->generation());
  slot.reset();  // the slot is free before the page hears the answer
  co_return answer;
}

// ---- dialogs ----

DialogRequest open_dialog_request() {
  DialogRequest request;
  request.kind = DialogKind::Open;
  request.title = "Belge aç";
  request.filter = {"Tellora, Word, PDF ve metin belgeleri",
                    {"tlra", "tellora", "txt", "md", "markdown", "json", "docx", "pdf"}};
  return request;
}

DialogRequest save_dialog_request(std::string_view format, std::string_view suggested_name) {
  DialogRequest request;
  request.kind = DialogKind::Save;
  std::string extension;
  if (format == kOwnFormat) {
    request.title = "Belgeyi kaydet";
    request.filter = {"Tellora belgesi (.tlra)", {"tlra", "tellora"}};
    extension = "tlra";
  } else if (format == kHtmlFormat) {
    request.title = "HTML olarak dışa aktar";
    request.filter = {"HTML belgesi", {"html"}};
    extension = "html";
  } else {
    request.title = "Belgeyi kaydet";
    request.filter = {"Düz metin", {std::string(format)}};
    extension = format;
  }
  request.suggested_name = safe_file_name(suggested_name) + "." + extension;
  return request;
}

Task<Result<std::optional<std::filesystem::path>>> choose_file(Runtime& runtime,
                                                               FileDialogs& dialogs,
                                                               DialogRequest request,
                                                               std::string_view not_local) {
  std::string refusal(not_local);  // kept in the frame across the wait
  // Named, not a temporary of the co_await expression: g++ 12 copies such temporaries
  // bitwise into the coroutine frame, which breaks strings held in them.
  auto ask = [&dialogs, request = std::move(request)] { return dialogs.ask(request); };
  platform::DialogChoice choice;
  try {
    choice = co_await runtime.run_blocking(std::move(ask));
  } catch (...) {
    co_return fail(kDialogFailedMessage);  // the dialog went away without an answer
  }
  if (!choice) co_return std::optional<std::filesystem::path>();
  auto path = local_file_path(*choice);
  if (!path) co_return fail(refusal);
  co_return std::optional<std::filesystem::path>(std::move(*path));
}

// ---- store steps ----

Result<OpenedFile> open_selected_file(WorkspaceStore& store, const std::filesystem::path& path,
                                      std::uint64_t generation) {
  if (auto current = check_file_operation(store, generation); !current) return current.failure();
  std::string extension = lowercase_extension(path);
  if (extension == "pdf" || extension == "docx") return open_binary(store, path, generation);
  if (!is_text_kind(extension)) return fail(kUnsupportedOpenMessage);
  return open_text(store, path, generation, extension);
}

nlohmann::ordered_json opened_file_json(const OpenedFile& file) {
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  if (const auto* text = std::get_if<OpenedText>(&file)) {
    answer["contents"] = text->contents;
    answer["name"] = text->name;
    if (text->token) answer["token"] = *text->token;
    return answer;
  }
  const auto& binary = std::get<OpenedBinary>(file);
  answer["name"] = binary.name;
  // One binary value, not a JSON value per byte; the channel writes it as numbers.
  answer["bytes"] = nlohmann::ordered_json::binary(
      nlohmann::ordered_json::binary_t::container_type(binary.bytes.begin(), binary.bytes.end()));
  return answer;
}

std::optional<std::filesystem::path> lookup_binding(const WorkspaceStore& store,
                                                    std::string_view document_id,
                                                    std::string_view format, bool save_as) {
  if (format != kOwnFormat || save_as) return std::nullopt;
  auto entry = store.bindings.find(std::string(document_id));
  if (entry == store.bindings.end()) return std::nullopt;
  return entry->second.path;
}

Result<std::filesystem::path> save_to_target(WorkspaceStore& store,
                                             const std::filesystem::path& path,
                                             std::string_view contents, std::string_view format,
                                             std::string_view document_id, std::uint64_t generation,
                                             bool bound) {
  if (auto current = check_file_operation(store, generation); !current) return current.failure();
  if (auto valid = validate_save_request(contents, format, document_id); !valid) {
    return valid.failure();
  }
  const std::string text = format == kOwnFormat ? std::string() : without_lone_surrogates(contents);
  if (format != kOwnFormat) contents = text;  // UTF-8 files: a lone surrogate becomes U+FFFD
  if (format == kHtmlFormat) return export_html(store, path, contents);
  return save_document_file(store, path, contents, format, document_id, bound);
}

nlohmann::ordered_json save_outcome_json(const SaveOutcome& outcome) {
  nlohmann::ordered_json answer = {{"canceled", outcome.canceled}};
  if (outcome.path) answer["path"] = *outcome.path;
  return answer;
}

std::string path_text(const std::filesystem::path& path) {
  return platform::make_valid_utf8(path.native());
}

}  // namespace tellora
