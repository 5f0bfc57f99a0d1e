#include "ai/ai_routes.h"

#include "app/router.h"

namespace tellora {

void register_ai_routes(RouteTable& table) {
  table.add("generate", reads({{"request", 'v'}}, unavailable_task()));
  table.add("cancel_ai", reads({{"requestId", 's'}}, unavailable_task()));
  table.add("list_models", reads({{"connectionId", 's'}}, unavailable_task()));
}

}  // namespace tellora
