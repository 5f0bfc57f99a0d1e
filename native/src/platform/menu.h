// The native menu bar: submenus of items with ids, labels and accelerators, separators, and
// the predefined items that act natively (close window, cut, copy, paste, select all).
// Built and used on the UI thread only.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace tellora::platform {

class WebWindow;

enum class PredefinedItem { CloseWindow, Cut, Copy, Paste, SelectAll };

struct MenuItem {
  std::string id;
  std::string label;
  std::string accelerator;  // e.g. "CmdOrCtrl+Shift+S"; empty for none
  // The page sees the accelerator's key first, so the item acts only after the keys typed
  // before it have reached the page. False for keys the editor would take for itself.
  bool after_typed_keys = true;
  std::string other_accelerator{};  // a second key for the same item, not shown in the menu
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

// The GTK menu bar of `menu` for `window`, its accelerators added to `accelerators`. An
// item calls `on_item` with its id; the predefined items act on `window` and its page.
// The predefined items and those `after_typed_keys` act after the keys typed before them.
GtkWidget* build_menu_bar(const MenuSpec& menu, WebWindow& window, GtkAccelGroup* accelerators,
                          std::function<void(const std::string& id)> on_item);

}  // namespace tellora::platform
