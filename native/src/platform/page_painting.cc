#include "platform/page_painting.h"

#include <epoxy/egl.h>
#include <glib.h>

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

// Whether the OpenGL a page process would get is a software rasteriser: Mesa's surfaceless
// display, which takes the GPU's driver where there is one, names its device a software one.
// False where that cannot be asked (another vendor's driver, no EGL).
bool gl_is_software() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_MESA_platform_surfaceless") ||
      !has_extension(client, "EGL_EXT_device_query")) {
    return false;
  }
  EGLDisplay display =
      eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return false;
  if (!eglInitialize(display, nullptr, nullptr)) return false;
  EGLAttrib device = 0;
  bool software = false;
  if (eglQueryDisplayAttribEXT(display, EGL_DEVICE_EXT, &device) && device) {
    software = has_extension(
        eglQueryDeviceStringEXT(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS),
        "EGL_MESA_device_software");
  }
  eglTerminate(display);
  return software;
}

}  // namespace

void choose_page_painting() {
  if (g_getenv(kCpuPaintingSwitch)) return;  // the user's choice stands
  if (gl_is_software()) g_setenv(kCpuPaintingSwitch, "1", FALSE);
}

}  // namespace tellora::platform
