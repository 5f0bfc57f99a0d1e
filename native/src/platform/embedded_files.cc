/*
 * Looks the path up among the process's registered GResources and copies the bytes out.
 */
#include "platform/embedded_files.h"

#include <gio/gio.h>

#include <stdexcept>

namespace tellora::platform {

std::string embedded_file(const std::string& path) {
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!bytes) {
    // The exception copies the message, so the GError can be freed before the throw.
    std::runtime_error missing(error->message);
    g_error_free(error);
    throw missing;
  }
  gsize size = 0;
  auto data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string contents(data, size);
  g_bytes_unref(bytes);
  return contents;
}

}  // namespace tellora::platform
