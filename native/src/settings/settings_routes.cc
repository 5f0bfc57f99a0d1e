/*
 * Binds each settings command to its route name and, for the three writes, to the one argument it
 * takes from the page.
 */
#include "settings/settings_routes.h"

#include "services/ai_route.h"
#include "settings/settings_commands.h"

namespace tellora {

void register_settings_routes(RouteTable& table) {
  table.add("get_settings", ai_route(get_settings));
  table.add("save_profile", ai_value_route("profile", save_profile));
  table.add("save_connection", ai_value_route("draft", save_connection));
  table.add("remove_connection", ai_text_route("id", remove_connection));
}

}  // namespace tellora
