// What every command's route is made of: the table each `<folder>_routes.cc` registers its
// commands with, the body kinds, the trusted-window guard every body runs first, and the
// small route builders the folders share. The router (app/router.h) builds the program's
// table and dispatches calls; see there how a folder registers its commands.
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

#include "base/result.h"
#include "commands/command_arguments.h"
#include "platform/application.h"

namespace tellora {

inline constexpr std::string_view kUntrustedWindow = "Bu pencerenin yerel belge erişimi yok.";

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

// The commands by name, each with its route and what runs after its answer.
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

// Answers nothing when the window is "main" showing the program's own page, else the
// refusal text. Judges the address the page showed when the call arrived, so it never
// waits for the UI thread.
std::optional<std::string> ensure_trusted_window(const platform::CallingWindow& window);

// The guard, then `body`.
CommandAnswer guarded(const platform::CallingWindow& window,
                      const std::function<CommandAnswer()>& body);

// An immediate body: the guard, then `body` on the UI thread.
Body immediate(std::function<CommandAnswer(platform::Application&)> body);

// A route that reads `keys` ('s' a string, 'b' a boolean, 'v' any value) and answers `body`
// whatever they hold.
Route reads(std::initializer_list<std::pair<std::string_view, char>> keys, Body body);

}  // namespace tellora
