#include "platform/page_painting.h"

#include <epoxy/egl.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace tellora::platform {

namespace {

constexpr const char* kCpuPaintingSwitch = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

bool has_extension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    auto end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// Whether every OpenGL device EGL offers here is a software rasteriser (Mesa names its own
// so): then a page process has no other. Enumerating loads no driver, unlike opening a
// display, which costs a tenth of a second on the software one. False where that cannot be
// asked (no EGL, no device enumeration).
bool gl_is_software() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_EXT_device_enumeration") ||
      !has_extension(client, "EGL_EXT_device_query")) {
    return false;
  }
  std::array<EGLDeviceEXT, 16> devices{};
  EGLint count = 0;
  if (!eglQueryDevicesEXT(static_cast<EGLint>(devices.size()), devices.data(), &count) ||
      count <= 0) {
    return false;
  }
  return std::all_of(devices.begin(), devices.begin() + count, [](EGLDeviceEXT device) {
    return has_extension(eglQueryDeviceStringEXT(device, EGL_EXTENSIONS),
                         "EGL_MESA_device_software");
  });
}

}  // namespace

void choose_page_painting() {
  if (g_getenv(kCpuPaintingSwitch)) return;  // the user's choice stands
  if (gl_is_software()) g_setenv(kCpuPaintingSwitch, "1", FALSE);
}

}  // namespace tellora::platform
