#include "ai/ai_routes.h"

#include "ai/ai_commands.h"
#include "ai/ai_route.h"
#include "ai/cancel_ai.h"

namespace tellora {

void register_ai_routes(RouteTable& table) {
  table.add("generate", [](CommandArguments& args) -> Body {
    return TaskBody([request = args.value("request")](platform::Application& app,
                                                      const platform::CallingWindow& window) {
      return generate(ai_of(app), app.runtime(), window, request, system_ai_clock());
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
      return list_models(ai_of(app), app.runtime(), window, id, system_ai_clock());
    });
  });
}

}  // namespace tellora
