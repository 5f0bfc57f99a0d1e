// The news commands in the router's table; not built yet.
#pragma once

namespace tellora {

class RouteTable;

void register_news_routes(RouteTable& table);

}  // namespace tellora
