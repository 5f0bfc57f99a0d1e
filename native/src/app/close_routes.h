// The close protocol's commands in the router's table: the page's answers to a close and
// the install of a held update, which is a close.
#pragma once

namespace tellora {

class RouteTable;

void register_close_routes(RouteTable& table);

}  // namespace tellora
