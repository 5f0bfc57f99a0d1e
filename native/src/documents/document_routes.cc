/*
 * Connects the page's six document commands to the functions that carry them out. A registered
 * function first turns its arguments into a TaskBody; the lambda inside it later receives the
 * application and the calling window and starts the task. Two entries also have a function that
 * sees the command's answer and decides whether spell checking may start.
 */
#include "documents/document_routes.h"

#include "commands/route_table.h"
#include "documents/document_commands.h"

namespace tellora {
namespace {

using platform::Application;
using platform::CallingWindow;

const Backend& backend_of(Application& app) { return app.states().get<Backend>(); }

using WorkspaceCommand = platform::Task<CommandAnswer> (*)(const Backend&, platform::Runtime&,
                                                           const CallingWindow&);

// Serves the commands that need nothing from the page, so loading and blocking share one builder.
// Both lambdas hold the function pointer by value and so depend on no local of this call.
Route workspace_command(WorkspaceCommand command) {
  return [command](CommandArguments&) -> Body {
    return TaskBody([command](Application& app, const CallingWindow& window) {
      return command(backend_of(app), app.runtime(), window);
    });
  };
}

Body store_workspace_body(CommandArguments& args) {
  return TaskBody(
      [contents = args.string("contents")](Application& app, const CallingWindow& window) {
        return store_workspace(backend_of(app), app.runtime(), window, contents);
      });
}

Body open_document_body(CommandArguments&) {
  return TaskBody([](Application& app, const CallingWindow& window) {
    return open_document(backend_of(app), app.runtime(), app.dialogs(), window);
  });
}

Body bind_document_body(CommandArguments& args) {
  // The arguments are read here, not in the lambda, because `args` is only a reference; the lambda
  // keeps its own copies for the later call.
  auto token = args.string("token");
  auto document_id = args.string("documentId");
  return TaskBody([token, document_id](Application& app, const CallingWindow& window) {
    return bind_document(backend_of(app), app.runtime(), window, token, document_id);
  });
}

Body save_document_body(CommandArguments& args) {
  auto contents = args.string("contents");
  auto format = args.string("format");
  auto suggested_name = args.string("suggestedName");
  auto document_id = args.string("documentId");
  bool save_as = args.boolean("saveAs");
  // `[=]` copies the four strings and the flag. Naming `args` in here would instead tie the lambda
  // to an object it does not own.
  return TaskBody([=](Application& app, const CallingWindow& window) {
    return save_document(backend_of(app), app.runtime(), app.dialogs(), window, contents, format,
                         suggested_name, document_id, save_as);
  });
}

// Loading the spelling dictionaries blocks the UI thread for seconds, and every call passes
// through it; so they load once the first workspace is in place: after the first store's
// answer, or after a load that did not come back empty (the page stores nothing then).
void start_spelling(Application& app, const CommandAnswer&) { app.start_spell_checking(); }

void start_spelling_unless_empty(Application& app, const CommandAnswer& answer) {
  // The failure test comes first because a failed answer has no value to read. A failed load and a
  // workspace that was found both start the dictionaries; only a successful null answer leaves
  // that to the store command.
  if (!answer || !answer.value().is_null()) app.start_spell_checking();
}

}  // namespace

void register_document_routes(RouteTable& table) {
  table.add("load_workspace", workspace_command(load_workspace), start_spelling_unless_empty);
  table.add("store_workspace", store_workspace_body, start_spelling);
  table.add("block_workspace", workspace_command(block_workspace));
  table.add("open_document", open_document_body);
  table.add("bind_document", bind_document_body);
  table.add("save_document", save_document_body);
}

}  // namespace tellora
