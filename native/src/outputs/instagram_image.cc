/*
 * Takes the card's JPEG from the page's JSON to a file the user picks. save_instagram_image checks
 * the window, name and image, claims the file operation, waits for the dialog and hands the write
 * to a blocking thread. There write_instagram_export locks the store, and write_instagram_image
 * checks the operation's generation and the image again before it replaces the file. The
 * generation number ties the late write to the claim made before the dialog.
 */
#include "outputs/instagram_image.h"

#include <unicode/utf8.h>

#include <climits>
#include <optional>

#include "base/blocking_step.h"
#include "commands/bounded_json.h"
#include "commands/file_access.h"
#include "commands/route_table.h"
#include "documents/file_names.h"
#include "documents/file_operation.h"
#include "documents/save_target.h"
#include "documents/validation.h"

namespace tellora {
namespace {

// With the 16 characters of the fixed ending, a suggested file name has at most 71 characters.
constexpr std::size_t kStemCharacters = 55;

// The first `count` UTF-8 characters of `text`.
std::string_view first_characters(std::string_view text, std::size_t count) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  // ICU's macro indexes with int32_t, so a longer text is considered only up to that length.
  auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  int32_t end = 0;
  // Steps over whole characters, so the cut never splits a valid one: for "çay" and a count of 2,
  // end goes from 0 to 2 to 3 bytes.
  for (std::size_t taken = 0; end < length && taken < count; ++taken) U8_FWD_1(data, end, length);
  return text.substr(0, static_cast<std::size_t>(end));
}

// Picks the extension the target is resolved with. photo.JPEG gives jpeg, so that spelling is
// accepted; any other name, with or without an extension, gives jpg.
std::string expected_extension(const std::filesystem::path& chosen) {
  auto extension = file_extension(chosen);
  if (extension && is_valid_utf8(*extension) && extension->size() == 4) {
    std::string lower = *extension;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "jpeg") return "jpeg";
  }
  return "jpg";
}

}  // namespace

Result<std::string> instagram_bytes(const nlohmann::json& value) {
  auto bytes = json_bytes(value, kMaxInstagramJpegBytes);
  if (!bytes) return fail(kInstagramJpegMessage);
  return std::move(*bytes);
}

std::string instagram_name_stem(std::string_view suggested_name) {
  std::string_view name = trim_white_space(suggested_name);
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  std::string safe = safe_file_name(name);
  // The cut comes after safe_file_name so that it applies to the final characters, and the trim
  // comes last because a cut can expose a space: 54 letters, a space and more text end as the 54
  // letters.
  return std::string(trim_white_space(first_characters(safe, kStemCharacters)));
}

platform::DialogRequest instagram_dialog_request(std::string_view suggested_name) {
  platform::DialogRequest request;
  request.kind = platform::DialogKind::Save;
  request.title = "Instagram görselini kaydet";
  request.filter = {"JPEG görseli", {"jpg", "jpeg"}};
  request.suggested_name = instagram_name_stem(suggested_name) + " - Instagram.jpg";
  return request;
}

Result<std::filesystem::path> write_instagram_image(WorkspaceStore& store,
                                                    const std::filesystem::path& chosen,
                                                    std::string_view bytes,
                                                    std::uint64_t generation) {
  // The dialog may have been open for long, so the claim is checked again before anything touches
  // the disk.
  if (auto current = check_file_operation(store, generation); !current) return current.failure();
  if (auto valid = validate_instagram_jpeg(bytes); !valid) return valid.failure();
  auto target = resolve_save_target(chosen, expected_extension(chosen), kInstagramExtensionMessage);
  if (!target) return target.failure();
  const auto& [path, extension_added] = target.value();
  // Linux dialogs add no extension: a name typed without one must not replace the existing
  // file at the completed path, which the user was never asked about.
  if (!check_save_target(path, extension_added, *store.files)) return fail(kFileIoMessage);
  if (!write_file_atomic(path, bytes, user_file_mode(path, *store.files), *store.files)) {
    return fail(kFileIoMessage);
  }
  return path;
}

Result<std::filesystem::path> write_instagram_export(const Backend& backend,
                                                     std::uint64_t generation,
                                                     const std::filesystem::path& chosen,
                                                     std::string_view bytes) {
  // The lock is held over the whole call, so the generation check and the write happen under one
  // hold of it.
  auto written = with_store(backend, [&](WorkspaceStore& store) {
    return write_instagram_image(store, chosen, bytes, generation);
  });
  if (!written) return written.failure();
  return std::move(written).value();
}

// The reference parameters are used after suspensions, so the caller must keep those objects alive
// until the task ends. The JSON and the name are taken by value and live in the coroutine.
platform::Task<CommandAnswer> save_instagram_image(
    const Backend& backend, platform::Runtime& runtime, platform::FileDialogs& dialogs,
    const platform::CallingWindow& window, nlohmann::json bytes_value, std::string suggested_name) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  if (utf16_len(suggested_name) > kMaxSuggestedNameUnits) co_return fail(kInstagramNameMessage);
  auto bytes = instagram_bytes(bytes_value);
  if (!bytes) co_return bytes.failure();
  if (auto valid = validate_instagram_jpeg(bytes.value()); !valid) co_return valid.failure();
  auto request = instagram_dialog_request(suggested_name);
  // Claimed only after the name and image have passed, so bad input neither occupies the file
  // operation nor opens a dialog.
  auto claiming = run_file_step(runtime, backend);
  auto claimed = co_await std::move(claiming);
  if (!claimed) co_return claimed.failure();
  std::optional<FileOperation> slot(std::move(claimed).value());
  platform::ParentedDialogs parented(dialogs, window);
  auto choosing = choose_file(runtime, parented, std::move(request), kSaveNotLocalMessage);
  auto chosen = co_await std::move(choosing);
  if (!chosen) co_return chosen.failure();
  // No chosen path means the dialog was cancelled, which is a normal answer and not a failure.
  if (!chosen.value()) co_return save_outcome_json(SaveOutcome{true, std::nullopt});
  // The closure owns its copies and takes the image by move, so the blocking thread does not
  // depend on this coroutine's locals; bytes must not be used after this.
  auto write = [backend, generation = slot->generation(), target = *chosen.value(),
                image = std::move(bytes).value()] {
    return write_instagram_export(backend, generation, target, image);
  };
  auto writing = run_blocking(runtime, std::move(write));
  auto written = co_await std::move(writing);
  // The claim is held until the write has finished, then given up before the answer is built.
  // Earlier returns destroy it with the coroutine's locals.
  slot.reset();
  if (!written) co_return written.failure();
  co_return save_outcome_json(SaveOutcome{false, path_text(written.value())});
}

}  // namespace tellora
