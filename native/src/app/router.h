// The command router: the single entry of every command call from the page. It holds the
// table of the program's 45 commands and dispatches a call, on the channel's worker: it
// reads the call's arguments by their keys, then hands an immediate body to the UI thread
// or a task body to the worker pool. The bodies live with their subsystems, not here.
//
// Registering commands. Each subsystem folder has `<folder>_routes.{h,cc}` with one
// function `void register_<folder>_routes(RouteTable&)`, which `route_table` calls once:
//
//   void register_news_routes(RouteTable& table) {
//     table.add("news_open_source", [](CommandArguments& args) -> Body {
//       auto id = args.string("id");  // argument errors come before the guard
//       return TaskBody([id](platform::Application& app, const platform::CallingWindow& window) {
//         return news_open_source(app.states().get<NewsBackend>(), app.runtime(), window, id);
//       });
//     });
//     table.add("news_categories", [](CommandArguments&) -> Body {
//       return TaskBody([](platform::Application& app, const platform::CallingWindow& window) {
//         return news_categories(news_of(app), ai_of(app), app.runtime(), window);
//       });
//     });
//   }
//
// A route reads every argument key of its command and answers the body; the router answers
// the first argument error itself and runs no body then. Every body runs
// `ensure_trusted_window` first (`guarded` and `immediate` do it for immediate bodies).
// A new command also needs its name in `config::kAppCommands` and its grant in
// native/config/permissions.cc; the channel checks the grant before the router sees the call.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "commands/route_table.h"
#include "platform/application.h"
#include "platform/invocation.h"

namespace tellora {

// The program's table, built on first use by every subsystem's register function.
const RouteTable& route_table();

// Reads the JSON text of a command call by the document reader's rules, so that a lone
// surrogate escape the page writes is kept, under limits that fit the largest call (a
// workspace text, or an 8,000,000-byte file sent as an array of numbers). Such an array
// under "args"."bytes" is kept as one binary value (see parse_bounded_json).
std::optional<nlohmann::json> read_command_json(std::string_view text);

// Handles one call, from any thread; answers false for a name that is none of the
// program's commands.
bool invoke_router(platform::Application& app, platform::Invocation& invocation);

}  // namespace tellora
