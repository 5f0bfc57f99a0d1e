// The output commands in the router's table: whether printing is offered, printing, the Instagram
// image.
#pragma once

namespace tellora {

class RouteTable;

void register_outputs_routes(RouteTable& table);

}  // namespace tellora
