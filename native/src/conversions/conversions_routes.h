// The conversion commands in the router's table (the DOCX save).
#pragma once

namespace tellora {

class RouteTable;

void register_conversions_routes(RouteTable& table);

}  // namespace tellora
