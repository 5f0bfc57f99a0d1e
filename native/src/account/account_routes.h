// The account commands in the router's table (sign-in, sign-out, the pricing page).
#pragma once

namespace tellora {

class RouteTable;

void register_account_routes(RouteTable& table);

}  // namespace tellora
