// Paths as the desktop writes them in file URIs, and as text for the page, read the way GLib
// reads them (the dialogs' URIs come from GLib). Pure functions; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tellora::platform {

struct FileUri {
  std::filesystem::path path;       // decoded; any bytes but NUL
  std::optional<std::string> host;  // nothing when the URI names no host
};

// The path and host of a "file" URI; nothing for any other URI or one that does not read.
std::optional<FileUri> parse_file_uri(const std::string& uri);

// `bytes` (with no NUL) as UTF-8 text: what is not UTF-8 becomes U+FFFD.
std::string make_valid_utf8(std::string_view bytes);

}  // namespace tellora::platform
