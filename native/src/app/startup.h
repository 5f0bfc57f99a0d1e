// Start-up of the program: the setup hook that builds the shared states, the native menu
// and window "main", and the handlers of menu, window and exit events. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/application.h"
#include "platform/program_file.h"

namespace tellora {

inline constexpr std::string_view kStartupFailure = "CorVellan masaüstü uygulaması başlatılamadı.";

// The menu bar of the program.
platform::MenuSpec build_app_menu();

// True exactly for the program's own page addresses.
bool filter_navigation(std::string_view address);

// Forwards a menu item to the page as "tellora:menu" or "tellora:edit".
void on_menu_event(platform::Application& app, const std::string& id);

// The setup hook; `program` is the file an update install replaces and restarts.
std::optional<std::string> setup_app(platform::Application& app,
                                     std::shared_ptr<platform::ProgramFile> program);
void on_window_event(platform::Application& app, platform::WebWindow& window,
                     platform::WindowCloseRequest& request);
void on_exit_requested(platform::Application& app, platform::ExitRequest& request);
// The main window's page has ended: a pending close no longer waits for it.
void on_page_gone(platform::Application& app, platform::WebWindow& window);

}  // namespace tellora
