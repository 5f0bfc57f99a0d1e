// Saving the Instagram card's JPEG. The page checks the image before it sends it; the native
// side checks it again before the save dialog opens and once more right before the write,
// with the same rule (`validate_instagram_jpeg`): one 8-bit 1080 × 1350 baseline, extended
// or progressive frame before a scan, the start and end markers as the first and last
// bytes. The image replaces an existing file atomically, without a ".previous" backup.
//
// `save_instagram_image` is a task on the worker pool; the write runs on the blocking pool
// with the store locked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "documents/document_commands.h"
#include "documents/workspace_store.h"
#include "outputs/jpeg_check.h"
#include "platform/file_dialogs.h"
#include "platform/invocation.h"
#include "platform/runtime.h"

namespace tellora {

inline constexpr std::string_view kInstagramNameMessage =
    "Instagram görselinin dosya adı geçersiz.";
inline constexpr std::string_view kInstagramExtensionMessage =
    "Instagram görseli için JPEG uzantısı seç.";

// The bytes of a JSON array of whole numbers 0 to 255 (at most 8,000,000 of them), or
// kInstagramJpegMessage.
Result<std::string> instagram_bytes(const nlohmann::json& value);

// The default file name's stem: the name trimmed, its leading "." removed, made safe, cut to
// 55 characters and trimmed at its end.
std::string instagram_name_stem(std::string_view suggested_name);

// The save dialog: "Instagram görselini kaydet", "<stem> - Instagram.jpg", "JPEG görseli".
platform::DialogRequest instagram_dialog_request(std::string_view suggested_name);

// Writes the image to the target made from `chosen` on the locked store while the file
// operation of `generation` is still current; answers the written path. Blocks.
Result<std::filesystem::path> write_instagram_image(WorkspaceStore& store,
                                                    const std::filesystem::path& chosen,
                                                    std::string_view bytes,
                                                    std::uint64_t generation);

// Locks the store and runs write_instagram_image. Blocks.
Result<std::filesystem::path> write_instagram_export(const Backend& backend,
                                                     std::uint64_t generation,
                                                     const std::filesystem::path& chosen,
                                                     std::string_view bytes);

// The command: answers save_outcome_json or a message.
platform::Task<CommandAnswer> save_instagram_image(
    const Backend& backend, platform::Runtime& runtime, platform::FileDialogs& dialogs,
    const platform::CallingWindow& window, nlohmann::json bytes, std::string suggested_name);

}  // namespace tellora
