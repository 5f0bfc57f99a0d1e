// The self-update commands in the router's table; this build's updates are unconfigured.
#pragma once

namespace tellora {

class RouteTable;

void register_updates_routes(RouteTable& table);

}  // namespace tellora
