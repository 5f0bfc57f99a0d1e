/*
 * Sets the application up and answers its menu and navigation events. Setup proves the data folder
 * first, then installs the menu together with its handler, and creates the main window last, with
 * the navigation filter attached. Menu choices travel by id: the handler turns each known id into
 * an event for the window labelled "main", so the ids in the menu, the ids in the handler and that
 * label must stay in step.
 */
#include "startup.h"

#include <algorithm>

#include "router.h"

namespace tellora {

using platform::MenuItem;
using platform::MenuSeparator;
using platform::PredefinedItem;

platform::MenuSpec build_app_menu() {
  return {{
      {"Dosya",
       {MenuItem{"new", "Yeni belge", "CmdOrCtrl+N"}, MenuItem{"open", "Aç…", "CmdOrCtrl+O"},
        MenuSeparator{}, MenuItem{"save", "Kaydet…", "CmdOrCtrl+S"},
        MenuItem{"save-as", "Farklı kaydet (.tlra)…", "CmdOrCtrl+Shift+S"},
        MenuItem{"export-text", "Düz metin olarak dışa aktar…", ""},
        MenuItem{"export-pdf", "PDF olarak dışa aktar…", "CmdOrCtrl+Shift+E"},
        MenuItem{"print", "Yazdır…", "CmdOrCtrl+P"}, MenuSeparator{}, PredefinedItem::CloseWindow}},
      {"Düzen",
       {MenuItem{"edit-undo", "Geri al", "CmdOrCtrl+Z"},
        MenuItem{"edit-redo", "Yinele", "CmdOrCtrl+Shift+Z"}, MenuSeparator{}, PredefinedItem::Cut,
        PredefinedItem::Copy, PredefinedItem::Paste, PredefinedItem::SelectAll, MenuSeparator{},
        MenuItem{"find", "Bul…", "CmdOrCtrl+F"}}},
      {"Yardım", {MenuItem{"updates", "Güncellemeleri denetle…", ""}}},
  }};
}

// Compares the whole address, so one that merely begins with an accepted origin is refused.
bool filter_navigation(std::string_view address) {
  return std::any_of(std::begin(kAppOrigins), std::end(kAppOrigins),
                     [&](std::string_view origin) { return address == origin; });
}

void on_menu_event(platform::Application& app, const std::string& id) {
  // An id added to the menu must be listed here too, or choosing it does nothing.
  static constexpr std::string_view kForwarded[] = {
      "new", "open", "save", "save-as", "export-text", "export-pdf", "print", "find", "updates"};
  if (std::find(std::begin(kForwarded), std::end(kForwarded), id) != std::end(kForwarded)) {
    app.emit("main", "tellora:menu", id);
  } else if (id == "edit-undo") {
    // Undo and redo go out as a separate event with a bare verb instead of the menu id.
    app.emit("main", "tellora:edit", "undo");
  } else if (id == "edit-redo") {
    app.emit("main", "tellora:edit", "redo");
  }
}

std::optional<std::string> setup_app(platform::Application& app) {
  try {
    // Called only for its exception: a failure ends setup with the error text before any menu or
    // window exists.
    app.data_folder();
  } catch (const std::exception& error) {
    return error.what();
  }
  app.set_menu(build_app_menu(), on_menu_event);
  platform::WindowSpec main_window{
      .label = "main",
      .title = app.config().version + " CorVellan",
      .page = "index.html",
      .width = 1440,
      .height = 960,
      .min_width = 800,
      .min_height = 600,
      .navigation_filter = filter_navigation,
  };
  return app.create_window(main_window);
}

void on_window_event(platform::Application&, platform::WebWindow&, platform::WindowCloseRequest&) {
  // The close protocol takes over close requests once the workspace store exists.
}

void on_exit_requested(platform::Application&, platform::ExitRequest&) {}

}  // namespace tellora
