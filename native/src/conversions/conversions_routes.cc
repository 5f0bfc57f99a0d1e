#include "conversions/conversions_routes.h"

#include "app/router.h"

namespace tellora {

void register_conversions_routes(RouteTable& table) {
  table.add("save_docx", reads({{"bytes", 'v'}, {"suggestedName", 's'}, {"documentId", 's'}},
                               unavailable_task()));
}

}  // namespace tellora
