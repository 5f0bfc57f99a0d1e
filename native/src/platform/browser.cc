/*
 * Asks GIO to launch the address's default handler and reduces the outcome to a bool, freeing the
 * error.
 */
#include "platform/browser.h"

#include <gio/gio.h>

namespace tellora::platform {

bool DesktopBrowserLauncher::open(const std::string& address) {
  GError* error = nullptr;
  gboolean launched = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return launched;
}

}  // namespace tellora::platform
