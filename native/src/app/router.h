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
//     table.add("news_categories", reads({}, unavailable_task()));  // not built yet
//   }
//
// A route reads every argument key of its command and answers the body; the router answers
// the first argument error itself and runs no body then. Every body runs
// `ensure_trusted_window` first (`guarded` and `immediate` do it for immediate bodies).
// A new command also needs its name in `config::kAppCommands` and its grant in
// native/config/permissions.cc; the channel checks the grant before the router sees the call.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/command_arguments.h"
#include "base/result.h"
#include "platform/application.h"

namespace tellora {

inline constexpr std::string_view kUntrustedWindow = "Bu pencerenin yerel belge erişimi yok.";
inline constexpr std::string_view kBrowserFailedMessage = "Varsayılan tarayıcı açılamadı.";
inline constexpr std::string_view kNotAvailableMessage =
    "Bu işlem bu sürümde henüz kullanılamıyor.";

// A JSON value for the page, or the one Turkish message that rejects the call.
using CommandAnswer = Result<nlohmann::ordered_json>;

// A command's body once its arguments are read: a task on the worker pool, or a short
// immediate body run on the UI thread. The application outlives every body.
using TaskBody = std::function<platform::Task<CommandAnswer>(platform::Application&,
                                                             const platform::CallingWindow&)>;
using ImmediateBody =
    std::function<CommandAnswer(platform::Application&, const platform::CallingWindow&)>;
using Body = std::variant<TaskBody, ImmediateBody>;

// Reads the arguments of a call; answers the body. After an argument error (the first one
// is kept in `args`) the body is never run.
using Route = std::function<Body(CommandArguments&)>;

// What a task command does once its answer is queued for the page, on the worker that ran
// it: UI work it dispatches then runs after the answer has gone out.
using AfterAnswer = std::function<void(platform::Application&, const CommandAnswer&)>;

class RouteTable {
 public:
  struct Entry {
    Route route;
    AfterAnswer after_answer;  // empty: nothing
  };

  // Adds `command`. A name added twice is a programming error (std::logic_error).
  void add(std::string_view command, Route route, AfterAnswer after_answer = {});
  // The entry of `command`, or null.
  const Entry* find(std::string_view command) const;
  // Every command name, in byte order.
  std::vector<std::string_view> commands() const;

 private:
  std::map<std::string, Entry, std::less<>> routes_;
};

// The program's table, built on first use by every subsystem's register function.
const RouteTable& route_table();

// Answers nothing when the window is "main" showing the program's own page, else the
// refusal text. Judges the address the page showed when the call arrived, so it never
// waits for the UI thread.
std::optional<std::string> ensure_trusted_window(const platform::CallingWindow& window);

// The guard, then `body`.
CommandAnswer guarded(const platform::CallingWindow& window,
                      const std::function<CommandAnswer()>& body);

// An immediate body: the guard, then `body` on the UI thread.
Body immediate(std::function<CommandAnswer(platform::Application&)> body);

// A task body for a command whose part of the program is not built yet: the guard, then
// kNotAvailableMessage.
Body unavailable_task();

// A route that reads `keys` ('s' a string, 'b' a boolean, 'v' any value) and answers `body`
// whatever they hold.
Route reads(std::initializer_list<std::pair<std::string_view, char>> keys, Body body);

// Reads the JSON text of a command call by the document reader's rules, so that a lone
// surrogate escape the page writes is kept, under limits that fit the largest call (a
// workspace text, or an 8,000,000-byte file sent as an array of numbers). Such an array
// under "args"."bytes" is kept as one binary value (see parse_bounded_json).
std::optional<nlohmann::json> read_command_json(std::string_view text);

// Handles one call, from any thread; answers false for a name that is none of the
// program's commands.
bool invoke_router(platform::Application& app, platform::Invocation& invocation);

// Opens an https page in the default browser. Blocking: call it from the blocking pool.
// Only a text that is exactly its own serialization is launched, so what was checked is
// what the browser gets.
Result<> open_in_browser(platform::BrowserLauncher& launcher, std::string_view address);

}  // namespace tellora
