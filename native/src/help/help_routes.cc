/*
 * Binds the help and reference command names to their functions. Each route first takes what it
 * needs out of the call's arguments, then returns a body that finds the backend in the
 * application's state and runs the command. Requests and openings become tasks, while the two
 * cancels are answered at once.
 */
#include "help/help_routes.h"

#include "commands/route_table.h"
#include "help/help_commands.h"

namespace tellora {
namespace {

// Hands out shared ownership, because a task may still be waiting on a reply long after the
// route's body has returned.
std::shared_ptr<HelpBackend> help_of(platform::Application& app) {
  return app.states().try_get<HelpBackend>();
}

template <class Command>
Route request_route(Command command) {
  return [command](CommandArguments& args) -> Body {
    // `request` is captured by value, so the body does not refer back to `args` when it runs.
    return TaskBody([command, request = args.value("request")](
                        platform::Application& app, const platform::CallingWindow& window) {
      return command(help_of(app), window, request);
    });
  };
}

Route cancel_route(HelpKind kind) {
  return [kind](CommandArguments& args) -> Body {
    return immediate([kind, id = args.string("id")](platform::Application& app) {
      // A plain reference is enough here, since the cancel finishes within this call.
      return CommandAnswer(cancel_help_command(app.states().get<HelpBackend>(), kind, id));
    });
  };
}

}  // namespace

void register_help_routes(RouteTable& table) {
  table.add("ask_help", request_route(ask_help));
  table.add("lookup_reference", request_route(lookup_reference));
  table.add("cancel_help", cancel_route(HelpKind::Question));
  table.add("cancel_reference", cancel_route(HelpKind::Lookup));
  table.add("open_reference", [](CommandArguments& args) -> Body {
    return TaskBody([request = args.value("request")](platform::Application& app,
                                                      const platform::CallingWindow& window) {
      return open_reference(help_of(app), app.runtime(), window, request);
    });
  });
  table.add(
      "open_reference_license",
      reads({}, TaskBody([](platform::Application& app, const platform::CallingWindow& window) {
              return open_reference_license(help_of(app), app.runtime(), window);
            })));
}

}  // namespace tellora
