// The settings commands in the router's table; not built yet, each answers that it is unavailable.
#pragma once

namespace tellora {

class RouteTable;

void register_settings_routes(RouteTable& table);

}  // namespace tellora
