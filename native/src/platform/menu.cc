#include "platform/menu.h"

#include <glib.h>

#include <sstream>

namespace tellora::platform {

std::string gtk_accelerator(const std::string& accelerator) {
  std::string result;
  std::stringstream parts(accelerator);
  std::string part;
  std::string key;
  while (std::getline(parts, part, '+')) {
    if (!key.empty()) return {};  // a modifier after the key
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control") {
      result += "<Primary>";
    } else if (part == "Shift") {
      result += "<Shift>";
    } else if (part == "Alt") {
      result += "<Alt>";
    } else if (!part.empty()) {
      key = part;
    } else {
      return {};
    }
  }
  if (key.empty()) return {};
  if (key.size() == 1) {
    char* lower = g_ascii_strdown(key.c_str(), -1);
    key = lower;
    g_free(lower);
  }
  return result + key;
}

}  // namespace tellora::platform
