#include "platform/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/command_channel.h"
#include "platform/page_scheme.h"
#include "platform/spelling.h"
#include "platform/ui_thread.h"
#include "platform/web_window.h"

namespace tellora::platform {

struct Application::Impl {
  Application* app = nullptr;
  WebKitWebContext* context = nullptr;
  int exit_code = 0;
  std::function<void(Application&, ExitRequest&)> on_exit_requested;
  std::optional<MenuSpec> menu;
  std::function<void(Application&, const std::string&)> on_menu_item;

  mutable std::mutex windows_mutex;
  std::unordered_map<std::string, std::shared_ptr<WebWindow>> windows;  // guarded by windows_mutex

  // Signal handlers get plain pointers; these records live as long as their window.
  struct WindowLink {
    Impl* impl;
    std::shared_ptr<WebWindow> window;
    std::function<bool(std::string_view)> navigation_filter;
  };

  void request_exit() {
    ExitRequest request;
    if (on_exit_requested) on_exit_requested(*app, request);
    if (!request.prevented()) app->exit(0);
  }

  // Answers whether the close of `window` may go ahead.
  bool allow_close(WebWindow& window) {
    WindowCloseRequest request;
    if (app->handlers_.window_close) app->handlers_.window_close(*app, window, request);
    return !request.prevented();
  }

  void handle_message(const std::shared_ptr<WebWindow>& window, JSCValue* message,
                      WebKitScriptMessageReply* reply);
  GtkWidget* build_menu_bar(WebWindow& window, GtkAccelGroup* accelerators);
  GtkWidget* menu_item_widget(WebWindow& window, const MenuItem& item, GtkAccelGroup* accelerators);
  GtkWidget* menu_item_widget(WebWindow& window, const MenuSeparator&, GtkAccelGroup*);
  GtkWidget* menu_item_widget(WebWindow& window, PredefinedItem item, GtkAccelGroup* accelerators);
};

namespace {

std::string resource_text(const char* path) {
  GBytes* bytes = g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) throw std::runtime_error(std::string("missing embedded file ") + path);
  gsize size = 0;
  auto data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

// Sends the channel's answer back to the relay, always on the UI thread.
Responder::Send reply_sender(WebKitScriptMessageReply* reply, JSCContext* context,
                             std::int64_t id) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  auto holder = std::shared_ptr<WebKitScriptMessageReply>(reply, [context](auto* owned) {
    webkit_script_message_reply_unref(owned);
    g_object_unref(context);
  });
  return [holder, context, id](bool ok, std::string payload) {
    std::string text = ok ? channel_value(id, payload) : channel_error(id, payload);
    dispatch_to_ui([holder, context, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(holder.get(), value);
      g_object_unref(value);
    });
  };
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data);

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* link = static_cast<Application::Impl::WindowLink*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (link->navigation_filter && uri && link->navigation_filter(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // the page never opens windows
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data);
void on_window_destroyed(GtkWidget*, gpointer data);

gboolean on_exit_signal(gpointer data) {
  static_cast<Application::Impl*>(data)->request_exit();
  return G_SOURCE_CONTINUE;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<Application::Impl*>(data);
  auto main = impl->app->window("main");
  return main ? main->view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "tellora");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

}  // namespace

Application::Application(std::shared_ptr<const config::AppConfiguration> config, BuildFlavor flavor,
                         Handlers handlers)
    : config_(std::move(config)),
      flavor_(std::move(flavor)),
      handlers_(std::move(handlers)),
      runtime_(std::make_unique<Runtime>(4, 8)),
      impl_(std::make_unique<Impl>()) {
  impl_->app = this;
}

Application::~Application() = default;

std::filesystem::path Application::data_folder() const {
  const char* base = g_get_user_data_dir();  // $XDG_DATA_HOME or ~/.local/share
  if (!base || !*base) throw std::runtime_error("the user data folder is unknown");
  std::filesystem::path folder = std::filesystem::path(base) / config_->identifier;
  std::filesystem::create_directories(folder);
  return folder;
}

Application::Outcome Application::run(std::function<void(Application&, ExitRequest&)> on_exit) {
  mark_ui_thread();
  g_set_prgname("tellora");  // the window class the desktop file names
  if (!gtk_init_check(nullptr, nullptr)) {
    return {101, "no display to show the window on (set DISPLAY or WAYLAND_DISPLAY)"};
  }
  impl_->on_exit_requested = std::move(on_exit);

  std::filesystem::path folder;
  try {
    folder = data_folder();
  } catch (const std::exception& error) {
    return {101, error.what()};
  }
  // Website data (the page's local storage) persists inside the program's data folder.
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", (folder / "web-data").c_str(), "base-cache-directory",
      (folder / "web-cache").c_str(), nullptr);
  impl_->context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  register_page_scheme(impl_->context, config_->security_policy);
  // The editor asks for spell checking; WebKitGTK does none until it is given dictionaries.
  std::vector<std::string> languages = spelling_languages(g_get_language_names());
  std::vector<const char*> language_names;
  for (const auto& language : languages) language_names.push_back(language.c_str());
  language_names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(impl_->context, language_names.data());
  webkit_web_context_set_spell_checking_enabled(impl_->context, TRUE);
  if (flavor_.allow_automation) {
    webkit_web_context_set_automation_allowed(impl_->context, TRUE);
    g_signal_connect(impl_->context, "automation-started", G_CALLBACK(on_automation_started),
                     impl_.get());
  }

  if (handlers_.setup) {
    if (auto error = handlers_.setup(*this)) return {101, error};
  }
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal, on_exit_signal, impl_.get());
  gtk_main();
  return {impl_->exit_code, std::nullopt};
}

void Application::exit(int code) {
  dispatch_to_ui([this, code] {
    impl_->exit_code = code;
    gtk_main_quit();
  });
}

std::shared_ptr<WebWindow> Application::window(std::string_view label) const {
  std::lock_guard lock(impl_->windows_mutex);
  auto found = impl_->windows.find(std::string(label));
  return found == impl_->windows.end() ? nullptr : found->second;
}

void Application::emit(std::string_view label, std::string_view event,
                       const nlohmann::json& payload) {
  std::string payload_json = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  dispatch_to_ui([this, label = std::string(label), event = std::string(event), payload_json] {
    if (auto target = window(label)) target->deliver(event, payload_json);
  });
}

void Application::set_menu(MenuSpec menu,
                           std::function<void(Application&, const std::string&)> on_item) {
  impl_->menu = std::move(menu);
  impl_->on_menu_item = std::move(on_item);
}

std::optional<std::string> Application::create_window(const WindowSpec& spec) {
  if (window(spec.label)) return "a window labelled " + spec.label + " exists already";
  std::string relay;
  try {
    relay = resource_text("/tellora/native/channel-relay.js");
  } catch (const std::exception& error) {
    return error.what();
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string world(kBridgeWorld);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(kMessageHandler).c_str(), world.c_str());
  WebKitUserScript* script = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context, "user-content-manager", content,
      "settings", settings, "is-controlled-by-automation", flavor_.allow_automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);

  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(top);
  gtk_window_set_title(gtk_window, spec.title.c_str());
  gtk_window_set_default_size(gtk_window, spec.width, spec.height);
  gtk_widget_set_size_request(GTK_WIDGET(view), spec.min_width, spec.min_height);

  auto window = std::make_shared<WebWindow>(spec.label, gtk_window, view);
  auto* link = new Impl::WindowLink{impl_.get(), window, spec.navigation_filter};
  g_object_set_data_full(G_OBJECT(top), "tellora-window", link,
                         [](gpointer owned) { delete static_cast<Impl::WindowLink*>(owned); });

  if (!config_->window_icon_png.empty()) {
    GInputStream* stream = g_memory_input_stream_new_from_data(
        config_->window_icon_png.data(), static_cast<gssize>(config_->window_icon_png.size()),
        nullptr);
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
      gtk_window_set_icon(gtk_window, icon);
      g_object_unref(icon);
    }
    g_object_unref(stream);
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (impl_->menu) {
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(gtk_window, accelerators);
    gtk_box_pack_start(GTK_BOX(box), impl_->build_menu_bar(*window, accelerators), FALSE, FALSE, 0);
    g_object_unref(accelerators);
  }
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(top), box);

  g_signal_connect(content, "script-message-with-reply-received::tellora",
                   G_CALLBACK(on_script_message), link);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), link);
  g_signal_connect(view, "create", G_CALLBACK(on_create_web_view), link);
  g_signal_connect(top, "delete-event", G_CALLBACK(on_delete_event), link);
  g_signal_connect(top, "destroy", G_CALLBACK(on_window_destroyed), link);

  {
    std::lock_guard lock(impl_->windows_mutex);
    impl_->windows.emplace(spec.label, window);
  }
  std::string address = std::string(kPageOrigin) + "/" + spec.page;
  webkit_web_view_load_uri(view, address.c_str());
  gtk_widget_show_all(top);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return std::nullopt;
}

namespace {

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* link = static_cast<Application::Impl::WindowLink*>(data);
  link->impl->handle_message(link->window, message, reply);
  return TRUE;  // every call is answered, later or at once
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* link = static_cast<Application::Impl::WindowLink*>(data);
  return link->impl->allow_close(*link->window) ? FALSE : TRUE;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* link = static_cast<Application::Impl::WindowLink*>(data);
  Application::Impl* impl = link->impl;
  bool last = false;
  {
    std::lock_guard lock(impl->windows_mutex);
    impl->windows.erase(link->window->label());
    last = impl->windows.empty();
  }
  link->window->forget();
  if (last) impl->request_exit();
}

}  // namespace

void Application::Impl::handle_message(const std::shared_ptr<WebWindow>& window, JSCValue* message,
                                       WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(message);
  if (!jsc_value_is_string(message)) {
    Responder(reply_sender(reply, context, 0)).reject("malformed call");
    return;
  }
  gchar* raw = jsc_value_to_string(message);
  auto parsed = parse_channel_call(raw, app->handlers_.read_json);
  g_free(raw);
  if (auto* failure = std::get_if<std::string>(&parsed)) {
    Responder(reply_sender(reply, context, 0)).reject(*failure);
    return;
  }
  auto& call = std::get<ChannelCall>(parsed);
  auto responder = std::make_shared<Responder>(reply_sender(reply, context, call.id));

  const gchar* uri = webkit_web_view_get_uri(window->view());
  bool local_page = uri && is_own_page(uri);
  if (!app->config().permissions.rules.allows(call.command, window->label(), local_page)) {
    responder->reject(refused_command_error(call.command));
    return;
  }
  auto event = call.args.find("event");
  bool names_event = event != call.args.end() && event->is_string();
  if (call.command == config::kListenCommand) {
    if (!names_event) return responder->reject("invalid args `event` for command listen");
    return responder->resolve(nlohmann::json(window->listen(event->get<std::string>())));
  }
  if (call.command == config::kUnlistenCommand) {
    auto id = call.args.find("id");
    if (!names_event || id == call.args.end() || !id->is_number_integer()) {
      return responder->reject("invalid args for command unlisten");
    }
    window->unlisten(event->get<std::string>(), id->get<int>());
    return responder->resolve(nlohmann::json(nullptr));
  }
  Invocation invocation{call.command, std::move(call.args), window, responder};
  if (!app->handlers_.command || !app->handlers_.command(*app, invocation)) {
    responder->reject(unknown_command_error(call.command));
  }
}

GtkWidget* Application::Impl::build_menu_bar(WebWindow& window, GtkAccelGroup* accelerators) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& submenu : menu->submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.label.c_str());
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), accelerators);
    for (const auto& entry : submenu.entries) {
      GtkWidget* item = std::visit(
          [&](const auto& value) { return menu_item_widget(window, value, accelerators); }, entry);
      gtk_menu_shell_append(GTK_MENU_SHELL(items), item);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  return bar;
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

}  // namespace

GtkWidget* Application::Impl::menu_item_widget(WebWindow&, const MenuItem& item,
                                               GtkAccelGroup* accelerators) {
  GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
  add_accelerator(widget, accelerators, item.accelerator);
  on_activate(widget, [this, id = item.id] {
    if (on_menu_item) on_menu_item(*app, id);
  });
  return widget;
}

GtkWidget* Application::Impl::menu_item_widget(WebWindow&, const MenuSeparator&, GtkAccelGroup*) {
  return gtk_separator_menu_item_new();
}

GtkWidget* Application::Impl::menu_item_widget(WebWindow& window, PredefinedItem item,
                                               GtkAccelGroup* accelerators) {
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

}  // namespace tellora::platform
