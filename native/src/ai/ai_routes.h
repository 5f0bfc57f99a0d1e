// The AI commands in the router's table (generate, cancel, the model list).
#pragma once

namespace tellora {

class RouteTable;

void register_ai_routes(RouteTable& table);

}  // namespace tellora
