// The news commands in the router's table.
#pragma once

namespace tellora {

class RouteTable;

void register_news_routes(RouteTable& table);

}  // namespace tellora
