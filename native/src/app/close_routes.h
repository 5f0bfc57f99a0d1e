// The close protocol's two commands in the router's table: the page's answers to a close.
#pragma once

namespace tellora {

class RouteTable;

void register_close_routes(RouteTable& table);

}  // namespace tellora
