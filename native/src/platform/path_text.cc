/*
 * Wraps GLib's file-URI and UTF-8 functions so that callers get standard types, while the strings
 * GLib allocates are freed here.
 */
#include "platform/path_text.h"

#include <glib.h>

#include <memory>

namespace tellora::platform {

std::optional<FileUri> parse_file_uri(const std::string& uri) {
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
  // Both results are owned before the null test, so the early return frees whatever was allocated.
  std::unique_ptr<gchar, decltype(&g_free)> owned_path(path, g_free);
  std::unique_ptr<gchar, decltype(&g_free)> owned_host(host, g_free);
  if (path == nullptr) return std::nullopt;
  FileUri parsed{std::filesystem::path(path), std::nullopt};
  if (host != nullptr) parsed.host = std::string(host);
  return parsed;
}

std::string make_valid_utf8(std::string_view bytes) {
  // The length is passed because a view need not end in NUL.
  std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), g_free);
  return std::string(valid.get());
}

}  // namespace tellora::platform
