// The Blogger commands in the router's table; only the cancel of a connect acts yet.
#pragma once

namespace tellora {

class RouteTable;

void register_blogger_routes(RouteTable& table);

}  // namespace tellora
