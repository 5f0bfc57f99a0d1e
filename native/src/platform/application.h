// The desktop application shell over GTK 3 and WebKitGTK: the event loop, the registry of
// the windows that show the page, the main window's web context with the program's own
// origin (page_scheme.h), the command channel (page_channel.h), events to the page, the
// native menu, close and exit requests that can be prevented, the shared state registry and
// the asynchronous run time. The window itself is web_window.h's, the menu bar menu.h's.
//
// Everything here runs on the UI thread unless a method says otherwise. Commands reach the
// program through `Handlers::command`, which the channel calls on a worker after the
// permission check, one call at a time in the order the page sent them.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_configuration.h"
#include "platform/browser.h"
#include "platform/file_dialogs.h"
#include "platform/http_client.h"
#include "platform/invocation.h"
#include "platform/menu.h"
#include "platform/print_surface.h"
#include "platform/runtime.h"
#include "platform/state_registry.h"
#include "platform/web_window.h"

namespace tellora::platform {

class Application;

// A request that the handler may prevent (close of a window, exit of the application).
class Preventable {
 public:
  void prevent() { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

struct WindowCloseRequest : Preventable {};
struct ExitRequest : Preventable {};

class Application;

// How this build of the program differs from the other: only the end-to-end build allows
// WebDriver automation, answers file dialogs from a script and connects service hosts to
// the tests' fake servers. Unit tests give their own dialogs and print surface.
struct BuildFlavor {
  bool allow_automation = false;
  std::unique_ptr<FileDialogs> dialogs;
  HttpTestRouting routing;  // empty in the program users run
  // The print window's surface (gtk_print_surface in both programs); none in a test that
  // prints nothing.
  std::function<PrintSurface&(Application&)> print_surface;
  // Google's OAuth client: what the builder gave the program, or the fake services' test
  // client in the automation build. Secrets: never printed or logged.
  std::string google_client_id;
  std::string google_client_secret;
  // The test updater block's JSON text in the end-to-end build (empty when none was given);
  // absent in the program users run.
  std::optional<std::string> test_updater;
};
BuildFlavor make_build_flavor();  // defined once per build

class Application {
 public:
  struct Handlers {
    // Handles one command call, on a worker; answers false for a name that is none of the
    // program's.
    std::function<bool(Application&, Invocation&)> command;
    // The setup hook; answers an error text to stop start-up.
    std::function<std::optional<std::string>(Application&)> setup;
    // Close requests of windows (the close button, the menu's Close window).
    std::function<void(Application&, WebWindow&, WindowCloseRequest&)> window_close;
    // Reads the JSON text of command calls; nlohmann's strict parser when unset.
    std::function<std::optional<nlohmann::json>(std::string_view)> read_json;
    // The process showing a window's page has ended; on the UI thread.
    std::function<void(Application&, WebWindow&)> page_gone;
  };

  Application(std::shared_ptr<const config::AppConfiguration> config, BuildFlavor flavor,
              Handlers handlers);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Initializes GTK, runs the setup hook and then the event loop until `exit`. Answers the
  // process's exit code, or an error text when set-up failed (the loop did not run).
  struct Outcome {
    int exit_code = 0;
    std::optional<std::string> setup_error;
  };
  Outcome run(std::function<void(Application&, ExitRequest&)> on_exit_requested);

  const config::AppConfiguration& config() const { return *config_; }
  StateRegistry& states() { return states_; }
  Runtime& runtime() { return *runtime_; }
  FileDialogs& dialogs() { return *flavor_.dialogs; }
  // The build's print surface; std::logic_error in a test build that gave none.
  PrintSurface& print_surface();
  BrowserLauncher& browser() { return browser_; }
  const HttpTestRouting& test_routing() const { return flavor_.routing; }
  const std::string& google_client_id() const { return flavor_.google_client_id; }
  const std::string& google_client_secret() const { return flavor_.google_client_secret; }
  const std::optional<std::string>& test_updater() const { return flavor_.test_updater; }

  // The program's data folder: $XDG_DATA_HOME (or ~/.local/share) joined with the
  // application identifier. Only resolved: the workspace store creates it. Throws
  // std::runtime_error when the user data folder is unknown.
  std::filesystem::path data_folder() const;

  // Creates a window of the program's page, with the command channel and the menu bar;
  // answers an error text on failure. Call from the setup hook or later.
  std::optional<std::string> create_window(const WindowSpec& spec);
  // Creates a window of another kind (its own context and origin, no channel, ...). Its
  // close requests go to `Handlers::window_close` and the registry keeps it until it is gone,
  // as for every window. Answers an error text when the label is taken.
  std::optional<std::string> add_window(const WindowSpec& spec, WindowSetup setup);
  // The window with this label, or null. Safe from any thread.
  std::shared_ptr<WebWindow> window(std::string_view label) const;

  // Sets the menu bar of every window of the program's page made after this call.
  void set_menu(MenuSpec menu, std::function<void(Application&, const std::string& id)> on_item);

  // Sends an event with a JSON payload to the page of the window `label`, when it listens; an
  // object's members go in the order they were put in. Safe from any thread; a missing window
  // or a page that does not listen is ignored.
  void emit(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload);

  // Loads the spelling dictionaries of the page windows' context and turns spell checking
  // on, once, after the UI work queued before this call (an answer just sent). The load
  // blocks the UI thread for seconds (Turkish); keys typed meanwhile wait and are checked.
  // Safe from any thread.
  void start_spell_checking();

  // Leaves the event loop; `run` then answers `code`. Safe from any thread.
  void exit(int code);
  // Leaves the event loop as `exit` does, then runs `after_loop` on this thread once the loop
  // has ended, before `run` answers: a restart execs the new program there.
  void exit_then(int code, std::function<void()> after_loop);

  struct Impl;

 private:
  std::shared_ptr<const config::AppConfiguration> config_;
  BuildFlavor flavor_;
  Handlers handlers_;
  StateRegistry states_;
  DesktopBrowserLauncher browser_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tellora::platform
