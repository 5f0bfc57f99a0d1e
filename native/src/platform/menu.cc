#include "platform/menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sstream>
#include <unordered_map>

#include "platform/web_window.h"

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

namespace {

void add_accelerator(GtkWidget* item, GtkAccelGroup* accelerators, const std::string& accelerator) {
  std::string gtk = gtk_accelerator(accelerator);
  guint key = 0;
  GdkModifierType modifiers{};
  if (!gtk.empty()) gtk_accelerator_parse(gtk.c_str(), &key, &modifiers);
  if (key != 0) {
    gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
  }
}

template <class Action>
void on_activate(GtkWidget* item, Action action) {
  auto* owned = new Action(std::move(action));
  g_object_set_data_full(G_OBJECT(item), "tellora-action", owned,
                         [](gpointer data) { delete static_cast<Action*>(data); });
  g_signal_connect(
      item, "activate",
      G_CALLBACK(+[](GtkMenuItem*, gpointer data) { (*static_cast<Action*>(data))(); }), owned);
}

// Builds the widget of one entry of a submenu.
struct EntryBuilder {
  WebWindow& window;
  GtkAccelGroup* accelerators;
  const std::function<void(const std::string&)>& on_item;

  GtkWidget* operator()(const MenuItem& item) const {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
    add_accelerator(widget, accelerators, item.accelerator);
    on_activate(widget, [on_item = on_item, id = item.id] {
      if (on_item) on_item(id);
    });
    return widget;
  }

  GtkWidget* operator()(const MenuSeparator&) const { return gtk_separator_menu_item_new(); }

  GtkWidget* operator()(PredefinedItem item) const {
    struct Look {
      const char* label;
      const char* accelerator;
      const char* editing_command;  // null for Close window
    };
    static const std::unordered_map<PredefinedItem, Look> kLooks = {
        {PredefinedItem::CloseWindow, {"_Close", "CmdOrCtrl+W", nullptr}},
        {PredefinedItem::Cut, {"Cu_t", "CmdOrCtrl+X", WEBKIT_EDITING_COMMAND_CUT}},
        {PredefinedItem::Copy, {"_Copy", "CmdOrCtrl+C", WEBKIT_EDITING_COMMAND_COPY}},
        {PredefinedItem::Paste, {"_Paste", "CmdOrCtrl+V", WEBKIT_EDITING_COMMAND_PASTE}},
        {PredefinedItem::SelectAll,
         {"Select _All", "CmdOrCtrl+A", WEBKIT_EDITING_COMMAND_SELECT_ALL}},
    };
    const Look& look = kLooks.at(item);
    GtkWidget* widget = gtk_menu_item_new_with_mnemonic(g_dgettext("gtk30", look.label));
    add_accelerator(widget, accelerators, look.accelerator);
    // GTK sees the keys before the web view, so these act on the page's focused element.
    on_activate(widget, [target = &window, command = look.editing_command] {
      if (!command) return target->request_close();
      if (target->view()) webkit_web_view_execute_editing_command(target->view(), command);
    });
    return widget;
  }
};

}  // namespace

GtkWidget* build_menu_bar(const MenuSpec& menu, WebWindow& window, GtkAccelGroup* accelerators,
                          std::function<void(const std::string& id)> on_item) {
  EntryBuilder build{window, accelerators, on_item};
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& submenu : menu.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.label.c_str());
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), accelerators);
    for (const auto& entry : submenu.entries) {
      gtk_menu_shell_append(GTK_MENU_SHELL(items), std::visit(build, entry));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  return bar;
}

}  // namespace tellora::platform
