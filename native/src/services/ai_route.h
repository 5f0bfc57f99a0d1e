// Routes of the commands that run on the AI backend (settings, account and AI): each task
// gets a copy of the backend's shared handles, so it never reaches back into the registry.
#pragma once

#include <string_view>

#include "commands/route_table.h"
#include "services/ai_backend.h"

namespace tellora {

inline AiBackend ai_of(platform::Application& app) { return app.states().get<AiBackend>(); }

// A command that reads no argument.
template <class Command>
Route ai_route(Command command) {
  return [command](CommandArguments&) -> Body {
    return TaskBody([command](platform::Application& app, const platform::CallingWindow& window) {
      return command(ai_of(app), app.runtime(), window);
    });
  };
}

// A command with one argument of any JSON value under `key`.
template <class Command>
Route ai_value_route(std::string_view key, Command command) {
  return [key, command](CommandArguments& args) -> Body {
    return TaskBody([command, value = args.value(key)](platform::Application& app,
                                                       const platform::CallingWindow& window) {
      return command(ai_of(app), app.runtime(), window, value);
    });
  };
}

// A command with one text argument under `key`.
template <class Command>
Route ai_text_route(std::string_view key, Command command) {
  return [key, command](CommandArguments& args) -> Body {
    return TaskBody([command, text = args.string(key)](platform::Application& app,
                                                       const platform::CallingWindow& window) {
      return command(ai_of(app), app.runtime(), window, text);
    });
  };
}

}  // namespace tellora
