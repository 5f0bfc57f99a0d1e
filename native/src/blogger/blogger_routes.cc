#include "blogger/blogger_routes.h"

#include "blogger/blogger.h"
#include "commands/route_table.h"

namespace tellora {

void register_blogger_routes(RouteTable& table) {
  table.add("blogger_status", reads({}, unavailable_task()));
  table.add("blogger_connect", reads({}, unavailable_task()));
  table.add("blogger_cancel_connect",
            reads({}, immediate([](platform::Application& app) {
                    advance_blogger_cancel(app.states().get<BloggerBackend>());
                    return CommandAnswer(nullptr);
                  })));
  table.add("blogger_disconnect", reads({}, unavailable_task()));
  table.add("blogger_list_blogs", reads({}, unavailable_task()));
  table.add("blogger_submit", reads({{"post", 'v'}, {"publish", 'b'}}, unavailable_task()));
  table.add("blogger_open_post", reads({{"blogId", 's'}, {"postId", 's'}}, unavailable_task()));
}

}  // namespace tellora
