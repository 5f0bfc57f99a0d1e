/*
 * Keeps the routes in a map ordered by name and builds routes and bodies for it. A route made by
 * reads goes over the arguments first and answers a body; a body made by immediate passes through
 * guarded, which asks ensure_trusted_window before the command's own code runs.
 */
#include "commands/route_table.h"

#include <stdexcept>

#include "platform/page_scheme.h"

namespace tellora {
namespace {

using platform::Application;
using platform::CallingWindow;

}  // namespace

void RouteTable::add(std::string_view command, Route route, AfterAnswer after_answer) {
  auto [_, added] =
      routes_.emplace(std::string(command), Entry{std::move(route), std::move(after_answer)});
  // emplace leaves the first entry in place when the name is taken, so the throw is what reports
  // the clash.
  if (!added) throw std::logic_error("command registered twice: " + std::string(command));
}

const RouteTable::Entry* RouteTable::find(std::string_view command) const {
  auto found = routes_.find(command);
  return found == routes_.end() ? nullptr : &found->second;
}

std::vector<std::string_view> RouteTable::commands() const {
  std::vector<std::string_view> names;
  // The views point into the map's keys: they stay valid while the table lives, also when commands
  // are added.
  for (const auto& [name, _] : routes_) names.emplace_back(name);
  return names;
}

std::optional<std::string> ensure_trusted_window(const CallingWindow& window) {
  if (window.label() != "main") return std::string(kUntrustedWindow);
  auto address = window.page_address();
  if (!address || !platform::is_main_page(*address)) return std::string(kUntrustedWindow);
  return std::nullopt;
}

CommandAnswer guarded(const CallingWindow& window, const std::function<CommandAnswer()>& body) {
  if (auto refusal = ensure_trusted_window(window)) return fail(*refusal);
  return body();
}

Body immediate(std::function<CommandAnswer(Application&)> body) {
  return ImmediateBody([body = std::move(body)](Application& app, const CallingWindow& window) {
    return guarded(window, [&] { return body(app); });
  });
}

Route reads(std::initializer_list<std::pair<std::string_view, char>> keys, Body body) {
  return [keys = std::vector(keys), body](CommandArguments& args) {
    // The values are dropped here; reading them serves to record argument errors in args.
    for (auto [key, type] : keys) {
      if (type == 's') args.string(key);
      if (type == 'b') args.boolean(key);
      if (type == 'v') args.value(key);
    }
    return body;
  };
}

}  // namespace tellora
