// The document commands' entries in the router's table: the workspace, opening, binding and saving.
#pragma once

namespace tellora {

class RouteTable;

void register_document_routes(RouteTable& table);

}  // namespace tellora
