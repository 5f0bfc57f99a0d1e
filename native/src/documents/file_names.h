// Names of the files the user picks: the default name that a save dialog proposes for a
// document title, and the local path that a dialog's answer (a URI) names.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tellora {

inline constexpr std::string_view kUntitledName = "İsimsiz belge";
inline constexpr std::string_view kFileNameUnreadableMessage = "Dosya adı okunamadı.";

// The first `max_chars` characters of `name` with every control character (U+0000 to
// U+001F, U+007F to U+009F) and each of \ / : * ? " < > | replaced by "-". The characters
// that other systems forbid are replaced too, so a name is the same on every system. A
// byte that is not UTF-8 counts as one character and becomes U+FFFD.
std::string sanitize_file_name(std::string_view name, std::size_t max_chars);

// The text without Unicode White_Space at either end; bytes that are not UTF-8 end the trim.
std::string_view trim_white_space(std::string_view text);

// The default file name (without extension) for a suggested title: its first 150
// characters sanitized, trimmed of Unicode white space, stripped of trailing "."; never
// empty (kUntitledName).
std::string safe_file_name(std::string_view suggested);

// The name of an opened file as the page shows it: the first 255 characters of the file
// name, or nothing when the name is not UTF-8 (callers answer kFileNameUnreadableMessage).
std::optional<std::string> file_display_name(const std::filesystem::path& path);

// The local path that `uri` names: a "file" URI with no host or the host "localhost" (the
// dialog reports a network location with its server as host, which is not a local file).
// Nothing for any other URI. Decoding is GLib's; the path may hold any bytes but NUL.
std::optional<std::filesystem::path> local_file_path(const std::string& uri);

}  // namespace tellora
