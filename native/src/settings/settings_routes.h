// The settings commands in the router's table.
#pragma once

namespace tellora {

class RouteTable;

void register_settings_routes(RouteTable& table);

}  // namespace tellora
