// The files compiled into the executable as a GResource bundle: the page, the channel's
// relay script and the window icon. Safe from any thread.
#pragma once

#include <string>

namespace tellora::platform {

// The bytes of the embedded file at `path` (e.g. "/tellora/native/icon.png"). Throws
// std::runtime_error with GLib's reason when the bundle holds no such file.
std::string embedded_file(const std::string& path);

}  // namespace tellora::platform
