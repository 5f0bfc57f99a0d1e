#include "help/help_routes.h"

#include "app/router.h"

namespace tellora {

void register_help_routes(RouteTable& table) {
  table.add("ask_help", reads({{"request", 'v'}}, unavailable_task()));
  table.add("lookup_reference", reads({{"request", 'v'}}, unavailable_task()));
  // Cancellations answer null whatever the id; nothing of help runs yet to cancel.
  auto cancel = reads({{"id", 's'}},
                      immediate([](platform::Application&) { return CommandAnswer(nullptr); }));
  table.add("cancel_help", cancel);
  table.add("cancel_reference", cancel);
  table.add("open_reference", reads({{"request", 'v'}}, unavailable_task()));
  table.add("open_reference_license", reads({}, unavailable_task()));
}

}  // namespace tellora
