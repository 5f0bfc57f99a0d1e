#include "ai/ai_routes.h"

#include "ai/ai_route.h"
#include "ai/cancel_ai.h"

namespace tellora {

void register_ai_routes(RouteTable& table) {
  table.add("generate", reads({{"request", 'v'}}, unavailable_task()));
  table.add("cancel_ai", [](CommandArguments& args) -> Body {
    return TaskBody([id = args.string("requestId")](platform::Application& app,
                                                    const platform::CallingWindow& window) {
      return cancel_ai(ai_of(app), window, id);
    });
  });
  table.add("list_models", reads({{"connectionId", 's'}}, unavailable_task()));
}

}  // namespace tellora
