#include "platform/menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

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

struct Accelerator {
  guint key = 0;
  GdkModifierType modifiers{};
};

// GTK runs a window's accelerators before its focused web view sees the key, while keys typed
// just before still wait in WebKit's queue for the page: Ctrl+W or Ctrl+S would act on text
// without its last keys. So the chosen accelerators go to the web view first, behind those
// keys; WebKit hands back a key the page leaves alone, and only then the accelerator acts.
// Once the page's process has ended nothing comes back, and the accelerators act at once.
class TypedKeyOrder {
 public:
  // `owner` lives as long as its GTK window, which owns this.
  explicit TypedKeyOrder(const WebWindow& owner) : owner_(owner) {
    g_signal_connect(owner.gtk_window(), "key-press-event", G_CALLBACK(on_key_press), this);
    // WebKit hands a key back through gtk_main_do_event, which gives it to the grabbing menu or
    // dialog when there is one, never to this window: only a key snooper sees it in every case.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    snooper_ = gtk_key_snooper_install(on_snooped_key, this);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  ~TypedKeyOrder() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_key_snooper_remove(snooper_);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  TypedKeyOrder(const TypedKeyOrder&) = delete;
  TypedKeyOrder& operator=(const TypedKeyOrder&) = delete;

  void add(Accelerator accelerator) { waiting_.push_back(accelerator); }

 private:
  struct Sent {
    guint32 time;
    guint16 keycode;
    guint state;
  };
  // Keys the page handled never come back; only the newest few can.
  static constexpr std::size_t kMaxSent = 8;

  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    return static_cast<TypedKeyOrder*>(data)->key_press(event);
  }

  static gint on_snooped_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    return static_cast<TypedKeyOrder*>(data)->returned(event);
  }

  gboolean key_press(GdkEventKey* event) {
    // A view that is not realized (not yet shown, or torn down) takes no event.
    GtkWidget* view = GTK_WIDGET(owner_.view());
    if (owner_.page_gone() || !view || !gtk_widget_get_realized(view) ||
        !gtk_widget_has_focus(view) || !waits(event))
      return FALSE;
    sent_.push_back({event->time, event->hardware_keycode, event->state});
    if (sent_.size() > kMaxSent) sent_.pop_front();
    gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }

  // A key the view handed back. The snooper sees each key before this window does, so a key
  // only just typed is not among those sent yet.
  gboolean returned(GdkEventKey* event) {
    if (event->type != GDK_KEY_PRESS || !take_returned(event)) return FALSE;
    // The view first clears its note of the key it handed back, else it would pass on the
    // user's next key; then the accelerator acts, also over a menu or dialog opened meanwhile.
    GtkWidget* view = GTK_WIDGET(owner_.view());
    if (view && gtk_widget_get_realized(view))
      gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
    if (GtkWindow* window = owner_.gtk_window()) gtk_window_activate_key(window, event);
    return TRUE;
  }

  bool waits(const GdkEventKey* event) const {
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event->keyval);
    for (const auto& accelerator : waiting_) {
      if (accelerator.key == key && accelerator.modifiers == modifiers) return true;
    }
    return false;
  }

  bool take_returned(const GdkEventKey* event) {
    for (auto it = sent_.begin(); it != sent_.end(); ++it) {
      if (it->time == event->time && it->keycode == event->hardware_keycode &&
          it->state == event->state) {
        sent_.erase(it);
        return true;
      }
    }
    return false;
  }

  const WebWindow& owner_;
  std::vector<Accelerator> waiting_;
  std::deque<Sent> sent_;
  guint snooper_ = 0;
};

Accelerator add_accelerator(GtkWidget* item, GtkAccelGroup* accelerators,
                            const std::string& accelerator,
                            GtkAccelFlags flags = GTK_ACCEL_VISIBLE) {
  std::string gtk = gtk_accelerator(accelerator);
  Accelerator parsed;
  if (!gtk.empty()) gtk_accelerator_parse(gtk.c_str(), &parsed.key, &parsed.modifiers);
  if (parsed.key != 0) {
    gtk_widget_add_accelerator(item, "activate", accelerators, parsed.key, parsed.modifiers, flags);
  }
  return parsed;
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
  TypedKeyOrder* typed_key_order;  // null: no web view to wait for

  void after_typed_keys(Accelerator accelerator) const {
    if (typed_key_order && accelerator.key != 0) typed_key_order->add(accelerator);
  }

  GtkWidget* operator()(const MenuItem& item) const {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
    Accelerator accelerator = add_accelerator(widget, accelerators, item.accelerator);
    Accelerator other =
        add_accelerator(widget, accelerators, item.other_accelerator, GtkAccelFlags{});
    if (item.after_typed_keys) {
      after_typed_keys(accelerator);
      after_typed_keys(other);
    }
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
    // From the keyboard WebKit runs the editing ones itself on the page's focused element,
    // in order with the keys before them; from the menu they act here.
    after_typed_keys(add_accelerator(widget, accelerators, look.accelerator));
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
  TypedKeyOrder* order = nullptr;
  if (window.gtk_window() && window.view()) {
    order = new TypedKeyOrder(window);
    g_object_set_data_full(G_OBJECT(window.gtk_window()), "tellora-typed-key-order", order,
                           [](gpointer owned) { delete static_cast<TypedKeyOrder*>(owned); });
  }
  EntryBuilder build{window, accelerators, on_item, order};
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
