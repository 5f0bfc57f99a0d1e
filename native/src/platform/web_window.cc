/*
 * Opens a GTK window around one WebKit view and ties the two together until the window is
 * destroyed. `open` builds the widgets, stores the caller's callbacks in a link owned by the
 * top-level widget, and connects the signals before it starts the load. The handlers then decide
 * through that link what may load, which menu entries stay and whether the window may close.
 * Destruction clears the widget pointers, so a `WebWindow` still held elsewhere turns its calls
 * into no-ops. Everything here belongs on the UI thread.
 */
#include "platform/web_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "platform/command_channel.h"
#include "platform/context_menu.h"
#include "platform/page_channel.h"
#include "platform/startup_trace.h"

namespace tellora::platform {
namespace {

// What the window's signal handlers need; GTK frees it with the top-level window.
struct WindowLink {
  // Keeps the `WebWindow` alive for the handlers as long as the GTK window exists, even if no one
  // else holds it.
  std::shared_ptr<WebWindow> window;
  std::function<bool(std::string_view)> navigation_filter;
  WindowSetup setup;
  bool page_shown = false;  // its page committed once; it is never replaced
};

// TRUE means the decision was made here; FALSE leaves it to WebKit's default, which lets a
// navigation go ahead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* link = static_cast<WindowLink*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  // Once shown, the page stays: a reload (location.reload(), history.go(0), the same
  // address again) would restart it outside the close protocol and lose what is not stored.
  if (link->page_shown) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Loading needs a filter that answers true: with no filter or no address, the navigation is
  // refused.
  if (link->navigation_filter && uri && link->navigation_filter(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// An empty answer stands for a separator, and `filter_context_menu` relies on that; an action
// without a nick must therefore get a word of its own.
std::string_view action_nick(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return "";
  auto* actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  GEnumValue* value = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
  // The nicks are static strings of the type, valid after the class is released.
  std::string_view nick = value && value->value_nick ? value->value_nick : "unknown";
  g_type_class_unref(actions);
  return nick;
}

// Drops what the window must not offer, level by level; answers whether anything is left.
bool filter_context_menu(WebKitContextMenu* menu) {
  // Copied first, because removing entries changes the menu's own list.
  std::vector<WebKitContextMenuItem*> items;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    items.push_back(static_cast<WebKitContextMenuItem*>(node->data));
  }
  std::vector<std::string_view> actions;
  for (WebKitContextMenuItem* item : items) {
    std::string_view nick = action_nick(item);
    WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item);
    // Only a submenu whose entry would be kept is filtered. If nothing is left in it, the entry
    // gets a different nick, so that it is no longer judged by its original action.
    if (!nick.empty() && submenu && keeps_context_menu_action(nick) &&
        !filter_context_menu(submenu)) {
      nick = "emptied";
    }
    actions.push_back(nick);
  }
  // The whole level is judged in one call; the answers use the same indexes as `items`.
  std::vector<bool> kept = kept_context_menu_entries(actions);
  bool any = false;
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (kept[index]) {
      any = true;
    } else {
      webkit_context_menu_remove(menu, items[index]);
    }
  }
  return any;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return filter_context_menu(menu) ? FALSE : TRUE;  // TRUE: no menu at all
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Set at the commit and not at the start, so redirects of the first load still go to the filter,
  // and a load that fails before it commits does not lock the window.
  if (event == WEBKIT_LOAD_COMMITTED) {
    static_cast<WindowLink*>(data)->page_shown = true;
    trace_startup("page-committed");
  }
  if (event == WEBKIT_LOAD_FINISHED) trace_startup("page-loaded");
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* link = static_cast<WindowLink*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "ended by the program"
                                                                       : "crashed or killed";
  std::fprintf(stderr, "the page of window %s has ended: %s\n", link->window->label().c_str(), why);
  // Marked before the callback runs, so `page_gone` sees the window in its new state.
  link->window->mark_page_gone();
  if (link->setup.page_gone) link->setup.page_gone(*link->window);
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // the page never opens windows
}

// FALSE lets GTK go on to destroy the window. Without a `may_close` callback it closes at once.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* link = static_cast<WindowLink*>(data);
  bool may_close = !link->setup.may_close || link->setup.may_close(*link->window);
  return may_close ? FALSE : TRUE;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* link = static_cast<WindowLink*>(data);
  // Comes before the callback, so a `destroyed` handler that calls back into the window no longer
  // reaches widgets being torn down.
  link->window->forget();
  if (link->setup.destroyed) link->setup.destroyed(*link->window);
}

WebKitWebView* new_web_view(const WindowSetup& setup, WebKitUserContentManager* content) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page writes the clipboard only on a user's choice, but WebKitGTK hands a choice made
  // with the pointer in a select's popup list to the page outside any user gesture, where a
  // copy is refused. Reading the clipboard stays refused: DOM paste remains off.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // The context and the content manager can be set only at construction, hence `g_object_new` with
  // properties. The view takes its own reference to the settings, so the local one is dropped.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", setup.context, "user-content-manager", content,
      "settings", settings, "is-controlled-by-automation", setup.automation, nullptr));
  g_object_unref(settings);
  return view;
}

// The stream reads `png` in place, without a copy, and is released before the return. Data that
// cannot be decoded just leaves the window without this icon.
void set_icon(GtkWindow* window, std::string_view png) {
  if (png.empty()) return;
  GInputStream* stream =
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  g_object_unref(stream);
}

}  // namespace

std::shared_ptr<WebWindow> WebWindow::open(const WindowSpec& spec, WindowSetup setup) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitWebView* view = new_web_view(setup, content);

  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(top);
  gtk_window_set_title(gtk_window, spec.title.c_str());
  gtk_window_set_default_size(gtk_window, spec.width, spec.height);
  // The minimum size is set on the view, not the window, so a menu bar adds its height on top.
  gtk_widget_set_size_request(GTK_WIDGET(view), spec.min_width, spec.min_height);

  auto window = std::make_shared<WebWindow>(spec.label, gtk_window, view);
  if (setup.channel) setup.channel->attach(content, window);
  // The view holds its own reference to the content manager by now.
  g_object_unref(content);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (setup.menu) {
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(gtk_window, accelerators);
    GtkWidget* bar = build_menu_bar(*setup.menu, *window, accelerators, setup.on_menu_item);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    g_object_unref(accelerators);
  }
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(top), box);

  // Has to be built before `setup` is moved into the link on the next line; after that only
  // `link->setup` may be used.
  std::string address = setup.origin + "/" + spec.page;
  auto* link = new WindowLink{window, spec.navigation_filter, std::move(setup)};
  // GObject deletes the link when the top-level window is finalized, which is after the "destroy"
  // handler has used it.
  g_object_set_data_full(G_OBJECT(top), "tellora-window", link,
                         [](gpointer owned) { delete static_cast<WindowLink*>(owned); });
  // Connected before the load starts, so the first navigation is judged too and its commit is not
  // missed.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), link);
  g_signal_connect(view, "create", G_CALLBACK(on_create_web_view), link);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), link);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), link);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), link);
  g_signal_connect(top, "delete-event", G_CALLBACK(on_delete_event), link);
  g_signal_connect(top, "destroy", G_CALLBACK(on_window_destroyed), link);

  webkit_web_view_load_uri(view, address.c_str());
  // Decoded once the page is on its way: the web process starts meanwhile.
  set_icon(gtk_window, link->setup.icon_png);
  gtk_widget_show_all(top);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return window;
}

WebWindow::WebWindow(std::string label, GtkWindow* window, WebKitWebView* view)
    : label_(std::move(label)), window_(window), view_(view) {}

// Goes through "delete-event", so `may_close` can still refuse. Does nothing once the window is
// gone.
void WebWindow::request_close() {
  if (window_) gtk_window_close(window_);
}

// Skips "delete-event" and thus does not ask `may_close`; the "destroy" handler still runs.
void WebWindow::destroy() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void WebWindow::forget() {
  window_ = nullptr;
  view_ = nullptr;
  listeners_.clear();
}

// One counter serves all events, so an id is not reused within a window.
int WebWindow::listen(const std::string& event) {
  int id = next_listener_++;
  listeners_[event].insert(id);
  return id;
}

// An unknown event or id is ignored. The entry goes with its last listener, because `deliver`
// takes a present entry to mean that someone listens.
void WebWindow::unlisten(const std::string& event, int id) {
  auto found = listeners_.find(event);
  if (found == listeners_.end()) return;
  found->second.erase(id);
  if (found->second.empty()) listeners_.erase(found);
}

// `payload_json` must already be valid JSON, as it is inserted unchanged, while the event name is
// quoted and escaped. Event "saved" with payload 1 gives {"event":"saved","payload":1}. Without a
// view or a listener the event is dropped, not queued.
void WebWindow::deliver(const std::string& event, const std::string& payload_json) {
  if (!view_ || !listeners_.contains(event)) return;
  // The relay of the isolated world hands it to the page; the arguments travel as values,
  // never pasted into script text.
  std::string text =
      "{\"event\":" + nlohmann::json(event).dump() + ",\"payload\":" + payload_json + "}";
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "text", "s", text.c_str());
  const std::string world(kBridgeWorld);
  // No callback is passed, so a script error goes unnoticed here. The call takes over the floating
  // variant, which needs no release.
  webkit_web_view_call_async_javascript_function(view_, "telloraDeliver(text);", -1,
                                                 g_variant_dict_end(&arguments), world.c_str(),
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tellora::platform
