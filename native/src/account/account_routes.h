// The account commands in the router's table (sign-in, sign-out, the pricing page); not built yet.
#pragma once

namespace tellora {

class RouteTable;

void register_account_routes(RouteTable& table);

}  // namespace tellora
