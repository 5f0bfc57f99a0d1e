#include "blogger/blogger_routes.h"

#include "blogger/blogger.h"
#include "blogger/blogger_commands.h"
#include "blogger/blogger_connect.h"
#include "commands/route_table.h"

namespace tellora {
namespace {

std::shared_ptr<BloggerBackend> blogger_of(platform::Application& app) {
  return app.states().try_get<BloggerBackend>();
}

// A command without JSON arguments that runs `command` on the backend and the run time.
template <class Command>
Route backend_route(Command command) {
  return reads(
      {}, TaskBody([command](platform::Application& app, const platform::CallingWindow& window) {
        return command(blogger_of(app), app.runtime(), window);
      }));
}

}  // namespace

void register_blogger_routes(RouteTable& table) {
  table.add("blogger_status", backend_route(blogger_status));
  table.add(
      "blogger_connect",
      reads({}, TaskBody([](platform::Application& app, const platform::CallingWindow& window) {
              return blogger_connect(blogger_of(app), app.runtime(), app.browser(), window);
            })));
  table.add("blogger_cancel_connect",
            reads({}, immediate([](platform::Application& app) {
                    advance_blogger_cancel(app.states().get<BloggerBackend>());
                    return CommandAnswer(nullptr);
                  })));
  table.add("blogger_disconnect", backend_route(blogger_disconnect));
  table.add("blogger_list_blogs", reads({}, unavailable_task()));
  table.add("blogger_submit", reads({{"post", 'v'}, {"publish", 'b'}}, unavailable_task()));
  table.add("blogger_open_post", reads({{"blogId", 's'}, {"postId", 's'}}, unavailable_task()));
}

}  // namespace tellora
