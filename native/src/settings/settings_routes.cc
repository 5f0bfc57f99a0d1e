#include "settings/settings_routes.h"

#include "app/router.h"

namespace tellora {

void register_settings_routes(RouteTable& table) {
  table.add("get_settings", reads({}, unavailable_task()));
  table.add("save_profile", reads({{"profile", 'v'}}, unavailable_task()));
  table.add("save_connection", reads({{"draft", 'v'}}, unavailable_task()));
  table.add("remove_connection", reads({{"id", 's'}}, unavailable_task()));
}

}  // namespace tellora
