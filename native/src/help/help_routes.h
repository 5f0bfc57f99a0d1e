// The help and reference commands in the router's table.
#pragma once

namespace tellora {

class RouteTable;

void register_help_routes(RouteTable& table);

}  // namespace tellora
