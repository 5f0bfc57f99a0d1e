#include "platform/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/embedded_files.h"
#include "platform/gtk_print_surface.h"
#include "platform/page_channel.h"
#include "platform/page_scheme.h"
#include "platform/spelling.h"
#include "platform/startup_trace.h"
#include "platform/ui_thread.h"

namespace tellora::platform {

struct Application::Impl {
  Application* app = nullptr;
  WebKitWebContext* context = nullptr;  // the main window's; lives as long as the process
  std::atomic<bool> spelling_requested = false;
  std::unique_ptr<PageChannel> channel;
  int exit_code = 0;
  std::function<void()> after_loop;
  std::function<void(Application&, ExitRequest&)> on_exit_requested;
  std::optional<MenuSpec> menu;
  std::function<void(Application&, const std::string&)> on_menu_item;

  mutable std::mutex windows_mutex;
  std::unordered_map<std::string, std::shared_ptr<WebWindow>> windows;  // guarded by windows_mutex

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

  // The registry forgets a window that is gone; the last one gone asks to exit.
  void window_destroyed(WebWindow& window) {
    bool last = false;
    {
      std::lock_guard lock(windows_mutex);
      windows.erase(window.label());
      last = windows.empty();
    }
    if (last) request_exit();
  }

  std::optional<std::string> make_context();
  std::optional<std::string> make_channel();
  WindowSetup page_window_setup();
};

namespace {

constexpr const char* kRelayResource = "/tellora/native/channel-relay.js";

// Tasks never block a worker (they await), so a few workers keep pace with the page; more
// than one lets a long step of one call (reading a large workspace's JSON) leave the others
// running.
constexpr std::size_t kWorkerThreads = 4;
// Each file, Secret Service or browser step, and each open file dialog, holds a blocking
// thread until it ends: eight leave room for autosave and the close while a dialog is open
// and a keyring prompt waits.
constexpr std::size_t kBlockingThreads = 8;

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

// Downloads reach $HOME past the navigation filter (the context menu's "Download Linked
// File", a link's download attribute); the program fetches nothing for the page.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// WebKitGTK checks no spelling until it is given dictionaries, which it loads on the UI
// thread.
void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> languages = spelling_languages(g_get_language_names());
  std::vector<const char*> language_names;
  for (const auto& language : languages) language_names.push_back(language.c_str());
  language_names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, language_names.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  trace_startup("spell-checking");
}

// The main window's context: website data (the page's local storage) persists inside the
// program's data folder and the page comes from the program's own scheme.
WebKitWebContext* new_page_context(const std::filesystem::path& folder,
                                   const std::string& security_policy) {
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", (folder / "web-data").c_str(), "base-cache-directory",
      (folder / "web-cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  register_page_scheme(context, security_policy);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  return context;
}

}  // namespace

std::optional<std::string> Application::Impl::make_context() {
  if (context) return std::nullopt;
  std::filesystem::path folder;
  try {
    folder = app->data_folder();
  } catch (const std::exception& error) {
    return error.what();
  }
  context = new_page_context(folder, app->config().security_policy);
  if (app->flavor_.allow_automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return std::nullopt;
}

std::optional<std::string> Application::Impl::make_channel() {
  if (channel) return std::nullopt;
  std::string relay;
  try {
    relay = embedded_file(kRelayResource);
  } catch (const std::exception&) {
    return std::string("missing embedded file ") + kRelayResource;
  }
  // One strand: calls are read off the UI thread but still reach the router in their order.
  auto strand = std::make_shared<asio::strand<asio::thread_pool::executor_type>>(
      asio::make_strand(app->runtime().workers()));
  channel = std::make_unique<PageChannel>(
      std::move(relay), app->config().permissions.rules, app->handlers_.read_json,
      [application = app](Invocation& invocation) {
        auto& handler = application->handlers_.command;
        return handler && handler(*application, invocation);
      },
      [strand](std::function<void()> work) { asio::post(*strand, std::move(work)); });
  return std::nullopt;
}

WindowSetup Application::Impl::page_window_setup() {
  WindowSetup setup;
  setup.context = context;
  setup.origin = std::string(kPageOrigin);
  setup.automation = app->flavor_.allow_automation;
  setup.channel = channel.get();
  if (menu) {
    setup.menu = &*menu;
    setup.on_menu_item = [this](const std::string& id) {
      if (on_menu_item) on_menu_item(*app, id);
    };
  }
  setup.icon_png = app->config().window_icon_png;
  return setup;
}

Application::Application(std::shared_ptr<const config::AppConfiguration> config, BuildFlavor flavor,
                         Handlers handlers)
    : config_(std::move(config)),
      flavor_(std::move(flavor)),
      handlers_(std::move(handlers)),
      runtime_(std::make_unique<Runtime>(kWorkerThreads, kBlockingThreads)),
      impl_(std::make_unique<Impl>()) {
  impl_->app = this;
}

PrintSurface& Application::print_surface() {
  if (!flavor_.print_surface) throw std::logic_error("this build has no print surface");
  return flavor_.print_surface(*this);
}

// Tasks hold the application: the running ones finish before any part of it goes.
Application::~Application() { runtime_->stop(); }

std::filesystem::path Application::data_folder() const {
  const char* base = g_get_user_data_dir();  // $XDG_DATA_HOME or ~/.local/share
  if (!base || !*base) throw std::runtime_error("the user data folder is unknown");
  return std::filesystem::path(base) / config_->identifier;
}

Application::Outcome Application::run(std::function<void(Application&, ExitRequest&)> on_exit) {
  mark_ui_thread();
  g_set_prgname("tellora");  // the window class the desktop file names
  if (!gtk_init_check(nullptr, nullptr)) {
    // A display that is named but does not answer is a different fault from none at all.
    const char* named = g_getenv("DISPLAY");
    if (named && *named) return {101, std::string("the display ") + named + " could not be opened"};
    return {101, "no display to show the window on (set DISPLAY or WAYLAND_DISPLAY)"};
  }
  impl_->on_exit_requested = std::move(on_exit);
  trace_startup("display");

  // Nothing on disk before the setup hook: the store makes and locks the data folder, and
  // the web context (whose data lives inside it) comes with the first window.
  if (handlers_.setup) {
    if (auto error = handlers_.setup(*this)) return {101, error};
  }
  trace_startup("setup");
  asio::post(runtime_->blocking(), remove_stale_print_window_files);
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal, on_exit_signal, impl_.get());
  gtk_main();
  // The process ends without destroying its windows.
  remove_print_window_files();
  if (impl_->after_loop) impl_->after_loop();
  return {impl_->exit_code, std::nullopt};
}

void Application::exit(int code) { exit_then(code, nullptr); }

void Application::exit_then(int code, std::function<void()> after_loop) {
  dispatch_to_ui([this, code, after_loop = std::move(after_loop)]() mutable {
    impl_->exit_code = code;
    if (after_loop) impl_->after_loop = std::move(after_loop);
    gtk_main_quit();
  });
}

std::shared_ptr<WebWindow> Application::window(std::string_view label) const {
  std::lock_guard lock(impl_->windows_mutex);
  auto found = impl_->windows.find(std::string(label));
  return found == impl_->windows.end() ? nullptr : found->second;
}

void Application::emit(std::string_view label, std::string_view event,
                       const nlohmann::ordered_json& payload) {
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
  if (auto error = impl_->make_context()) return error;
  if (auto error = impl_->make_channel()) return error;
  return add_window(spec, impl_->page_window_setup());
}

void Application::start_spell_checking() {
  if (impl_->spelling_requested.exchange(true)) return;
  dispatch_to_ui([impl = impl_.get()] {
    if (impl->context) enable_spell_checking(impl->context);
  });
}

std::optional<std::string> Application::add_window(const WindowSpec& spec, WindowSetup setup) {
  if (window(spec.label)) return "a window labelled " + spec.label + " exists already";
  Impl* impl = impl_.get();
  setup.may_close = [impl](WebWindow& closing) { return impl->allow_close(closing); };
  setup.destroyed = [impl](WebWindow& gone) { impl->window_destroyed(gone); };
  setup.page_gone = [impl](WebWindow& window) {
    if (impl->app->handlers_.page_gone) impl->app->handlers_.page_gone(*impl->app, window);
  };
  auto made = WebWindow::open(spec, std::move(setup));
  std::lock_guard lock(impl_->windows_mutex);
  impl_->windows.emplace(spec.label, std::move(made));
  return std::nullopt;
}

}  // namespace tellora::platform
