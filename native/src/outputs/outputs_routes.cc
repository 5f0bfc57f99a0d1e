#include "outputs/outputs_routes.h"

#include "app/router.h"

namespace tellora {

void register_outputs_routes(RouteTable& table) {
  table.add("print_supported",
            reads({}, immediate([](platform::Application&) { return CommandAnswer(true); })));
  table.add("output_print_document",
            reads({{"html", 's'}, {"suggestedName", 's'}}, unavailable_task()));
  table.add("save_instagram_image",
            reads({{"bytes", 'v'}, {"suggestedName", 's'}}, unavailable_task()));
}

}  // namespace tellora
