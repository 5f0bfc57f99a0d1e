// The native menu bar: submenus of items with ids, labels and accelerators, separators, and
// the predefined items that act natively (close window, cut, copy, paste, select all).
// Built and used on the UI thread only.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace tellora::platform {

enum class PredefinedItem { CloseWindow, Cut, Copy, Paste, SelectAll };

struct MenuItem {
  std::string id;
  std::string label;
  std::string accelerator;  // e.g. "CmdOrCtrl+Shift+S"; empty for none
};

struct MenuSeparator {};

using MenuEntry = std::variant<MenuItem, MenuSeparator, PredefinedItem>;

struct Submenu {
  std::string label;
  std::vector<MenuEntry> entries;
};

struct MenuSpec {
  std::vector<Submenu> submenus;
};

// Turns "CmdOrCtrl+Shift+S" into GTK's "<Primary><Shift>s"; answers an empty text for an
// accelerator it cannot read.
std::string gtk_accelerator(const std::string& accelerator);

}  // namespace tellora::platform
