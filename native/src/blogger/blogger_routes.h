// The Blogger commands in the router's table.
#pragma once

namespace tellora {

class RouteTable;

void register_blogger_routes(RouteTable& table);

}  // namespace tellora
