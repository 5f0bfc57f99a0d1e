/*
 * Brings the application up and turns its events into page messages or closes. Setup opens the
 * stores, registers each backend in the application's state registry, starts the update task and
 * creates the main window last, so the backends are in place before that window exists. Menu
 * choices are sent to the page as events. Close and exit requests are held back and handed to the
 * close protocol until the closing flag in the registered Backend is set.
 */
#include "app/startup.h"

#include <algorithm>

#include "ai/ai_setup.h"
#include "app/close_protocol.h"
#include "blogger/blogger.h"
#include "documents/workspace_store.h"
#include "help/help_commands.h"
#include "news/news_backend.h"
#include "platform/page_scheme.h"
#include "platform/secret_service_backend.h"
#include "platform/web_window.h"
#include "services/ai_backend.h"
#include "settings/credential_store.h"
#include "updates/updates.h"
#include "updates/updates_routes.h"

namespace tellora {

using platform::MenuItem;
using platform::MenuSeparator;
using platform::PredefinedItem;

// The item ids are matched as text in on_menu_event, so a new MenuItem needs an entry there as
// well; without one, choosing it does nothing. The predefined items carry no id of ours.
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
       // The editor binds these keys itself; the menu keeps them so undo stays one history.
       // Redo also answers Ctrl+Y, the key many users know it by.
       {MenuItem{"edit-undo", "Geri al", "CmdOrCtrl+Z", false},
        MenuItem{"edit-redo", "Yinele", "CmdOrCtrl+Shift+Z", false, "CmdOrCtrl+Y"}, MenuSeparator{},
        PredefinedItem::Cut, PredefinedItem::Copy, PredefinedItem::Paste, PredefinedItem::SelectAll,
        MenuSeparator{}, MenuItem{"find", "Bul…", "CmdOrCtrl+F"}}},
      {"Yardım", {MenuItem{"updates", "Güncellemeleri denetle…", ""}}},
  }};
}

bool filter_navigation(std::string_view address) { return platform::is_main_page(address); }

void on_menu_event(platform::Application& app, const std::string& id) {
  // These ids reach the page unchanged as the payload of one event: "save-as" arrives as
  // "save-as". The two edit ids go out on another event under shorter names, so "edit-undo"
  // arrives as "undo".
  static constexpr std::string_view kForwarded[] = {
      "new", "open", "save", "save-as", "export-text", "export-pdf", "print", "find", "updates"};
  if (std::find(std::begin(kForwarded), std::end(kForwarded), id) != std::end(kForwarded)) {
    app.emit("main", "tellora:menu", id);
  } else if (id == "edit-undo") {
    app.emit("main", "tellora:edit", "undo");
  } else if (id == "edit-redo") {
    app.emit("main", "tellora:edit", "redo");
  }
}

// Answers nothing on success, or the text of the first step that failed, which ends the setup
// there; main shows that text and leaves. Backends registered before the failure stay in the
// registry.
std::optional<std::string> setup_app(platform::Application& app,
                                     std::shared_ptr<platform::ProgramFile> program) {
  std::filesystem::path folder;
  try {
    folder = app.data_folder();
  } catch (const std::exception& error) {
    return error.what();
  }
  auto store = open_workspace_store(folder);
  if (!store) return store.error();
  // The close and exit handlers below fetch this Backend for its closing flag, so it has to be
  // registered before either can be called.
  app.states().manage(std::make_shared<Backend>(std::move(store).value()));

  // One secret service connection object is shared by both credential stores made here.
  auto secrets = std::make_shared<platform::SecretServiceBackend>();
  auto credentials = CredentialStore::create(app.config().identifier, secrets);
  if (!credentials) return credentials.error();
  auto ai = create_ai_backend(folder, credentials.value(),
                              {.routing = app.test_routing(), .browser = nullptr});
  if (!ai) return ai.error();
  app.states().manage(std::move(ai).value());
  app.states().manage(create_help_backend({.routing = app.test_routing(),
                                           .browser = nullptr,
                                           .clock = nullptr,
                                           .version = app.config().version,
                                           .client = nullptr}));
  app.states().manage(
      create_news_backend({.routing = app.test_routing(), .browser = nullptr, .client = nullptr}));

  // The suffix keeps these credentials under a name of their own: an identifier "app" gives the
  // stores "app" and "app.blogger". Changing it would make credentials saved under the earlier
  // name unreachable.
  auto blogger_credentials = CredentialStore::create(app.config().identifier + ".blogger", secrets);
  if (!blogger_credentials) return blogger_credentials.error();
  app.states().manage(std::make_shared<BloggerBackend>(
      folder, blogger_credentials.value(),
      BloggerBuild{{app.google_client_id(), app.google_client_secret()}, app.test_routing()}));
  UpdateBackendOptions update_options;
  update_options.routing = app.test_routing();
  update_options.test_updater = app.test_updater();
  update_options.program = std::move(program);
  auto updates = init_update_controller(app.config(), folder, std::move(update_options));
  // The registry gets its share before the task is spawned, since the task works on the same
  // controller and goes on after this function's own pointer is gone.
  app.states().manage(updates);
  app.runtime().spawn(
      run_update_task(*updates, main_window_update_emitter(app), system_update_task_clock()));

  app.set_menu(build_app_menu(), on_menu_event);
  platform::WindowSpec main_window{
      .label = "main",
      .title = app.config().version + " CorVellan",
      .page = std::string(platform::kMainPage),
      .width = 1440,
      .height = 960,
      .min_width = 800,
      .min_height = 600,
      .navigation_filter = filter_navigation,
  };
  // The window's own failure text, if there is one, becomes the result of the setup.
  return app.create_window(main_window);
}

// Close requests of window "main" and exit requests become the close protocol until the
// protocol itself sets the closing flag.
void on_window_event(platform::Application& app, platform::WebWindow& window,
                     platform::WindowCloseRequest& request) {
  // Other windows close at once, without the protocol.
  if (window.label() != "main") return;
  if (app.states().get<Backend>().closing->load()) return;
  // The window has to stay open while the spawned close waits for the page to store its work; the
  // request itself is not resumed later.
  request.prevent();
  spawn_close_request(close_host(app));
}

void on_page_gone(platform::Application& app, platform::WebWindow& window) {
  // With no page left to confirm, a close already announced would otherwise wait for an answer
  // that cannot come.
  if (window.label() == "main") spawn_close_after_page_gone(close_host(app));
}

void on_exit_requested(platform::Application& app, platform::ExitRequest& request) {
  if (app.states().get<Backend>().closing->load()) return;
  request.prevent();
  auto host = close_host(app);
  // Set on this path only. A close from the window's button keeps the default false, so it does
  // not end an open file dialog, while an exit request does.
  host.must_end = true;
  spawn_close_request(std::move(host));
}

}  // namespace tellora
