/*
 * Connects the output command names to the code that runs them. Two bodies read their arguments
 * first and return a task body, which later receives the application and the calling window and
 * passes on the backend, runtime and dialogs. The third answers at once.
 */
#include "outputs/outputs_routes.h"

#include "commands/route_table.h"
#include "outputs/instagram_image.h"
#include "outputs/print_commands.h"
#include "outputs/print_window.h"

namespace tellora {
namespace {

using platform::Application;
using platform::CallingWindow;

const Backend& backend_of(Application& app) { return app.states().get<Backend>(); }

Body output_print_body(CommandArguments& args) {
  auto html = args.string("html");
  // A print has no suggested name; a PDF has one.
  auto suggested_name = args.nullable_string("suggestedName");
  // Captures by copy, because `args` is only a reference and the task body runs after this
  // function has returned.
  return TaskBody([=](Application& app, const CallingWindow& window) {
    return output_print_document(backend_of(app), app.runtime(), app.dialogs(), app.print_surface(),
                                 steady_print_clock(), window, html, suggested_name);
  });
}

Body save_instagram_body(CommandArguments& args) {
  auto bytes = args.value("bytes");
  auto suggested_name = args.string("suggestedName");
  return TaskBody([=](Application& app, const CallingWindow& window) {
    return save_instagram_image(backend_of(app), app.runtime(), app.dialogs(), window, bytes,
                                suggested_name);
  });
}

}  // namespace

void register_outputs_routes(RouteTable& table) {
  // Takes no arguments and answers true without looking at the application.
  table.add("print_supported",
            reads({}, immediate([](platform::Application&) { return CommandAnswer(true); })));
  table.add("output_print_document", output_print_body);
  table.add("save_instagram_image", save_instagram_body);
}

}  // namespace tellora
