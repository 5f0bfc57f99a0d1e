#include "updates/updates_routes.h"

#include "commands/route_table.h"
#include "updates/updates.h"

namespace tellora {
namespace {

CommandAnswer update_state(platform::Application& app) {
  auto state = update_state_snapshot(app.states().get<UpdateBackend>());
  if (!state) return state.failure();
  return CommandAnswer(state.value().to_json());
}

}  // namespace

void register_updates_routes(RouteTable& table) {
  table.add("get_update_state", reads({}, immediate(update_state)));
  // Unconfigured updates keep the preference as it is and answer the current state.
  table.add("set_automatic_updates", reads({{"enabled", 'b'}}, immediate(update_state)));
  table.add("check_for_updates", reads({}, unavailable_task()));
}

}  // namespace tellora
