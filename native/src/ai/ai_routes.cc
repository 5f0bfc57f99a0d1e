/*
 * Adds the AI commands to the router's table. Each entry works in two stages: the outer function
 * reads the command's argument into the task body by value, and the task body later fetches the
 * shared AI state from the application and starts the operation.
 */
#include "ai/ai_routes.h"

#include "ai/ai_commands.h"
#include "ai/cancel_ai.h"
#include "services/ai_route.h"

namespace tellora {

void register_ai_routes(RouteTable& table) {
  table.add("generate", [](CommandArguments& args) -> Body {
    return TaskBody([request = args.value("request")](platform::Application& app,
                                                      const platform::CallingWindow& window) {
      auto ai = ai_of(app);
      // The clock is copied out before the call: `ai` is moved in that call, and the order in
      // which arguments are evaluated is not fixed.
      auto clock = ai.ai_clock;
      return generate(std::move(ai), app.runtime(), window, request, std::move(clock));
    });
  });
  table.add("cancel_ai", [](CommandArguments& args) -> Body {
    return TaskBody([id = args.string("requestId")](platform::Application& app,
                                                    const platform::CallingWindow& window) {
      return cancel_ai(ai_of(app), window, id);
    });
  });
  table.add("list_models", [](CommandArguments& args) -> Body {
    return TaskBody([id = args.string("connectionId")](platform::Application& app,
                                                       const platform::CallingWindow& window) {
      auto ai = ai_of(app);
      auto clock = ai.ai_clock;
      return list_models(std::move(ai), app.runtime(), window, id, std::move(clock));
    });
  });
}

}  // namespace tellora
