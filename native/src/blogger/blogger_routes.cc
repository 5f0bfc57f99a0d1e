/*
 * Enters the Blogger commands in the route table and binds them to the application's services. A
 * route reads its arguments first and returns a body; the body gets the backend, run time and
 * browser from the Application it is handed when it runs. Commands without arguments have a fixed
 * body, while submit and open post build theirs from the values they read.
 */
#include "blogger/blogger_routes.h"

#include "blogger/blogger.h"
#include "blogger/blogger_api_commands.h"
#include "blogger/blogger_commands.h"
#include "blogger/blogger_connect.h"
#include "blogger/blogger_post.h"
#include "commands/route_table.h"
#include "documents/workspace_store.h"

namespace tellora {
namespace {

using platform::Application;
using platform::CallingWindow;

// Called inside the bodies, not at registration, so the table can be filled before any backend is
// in the application's states.
std::shared_ptr<BloggerBackend> blogger_of(platform::Application& app) {
  return app.states().try_get<BloggerBackend>();
}

// A command without JSON arguments that runs `command` on the backend and the run time.
template <class Command>
Route backend_route(Command command) {
  // `command` is captured by value because the body is run after this function has returned.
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
  table.add("blogger_list_blogs", backend_route(blogger_list_blogs));
  table.add("blogger_submit", [](CommandArguments& args) -> Body {
    auto post = read_post(args.value("post"));
    // The code below does not count on reject leaving the lambda: value_or puts an empty Post in
    // place of a missing one, so the optional is never dereferenced while empty.
    if (!post) args.reject("post", "expected a Blogger post");
    bool publish = args.boolean("publish");
    return TaskBody(
        [post = post.value_or(Post{}), publish](Application& app, const CallingWindow& window) {
          return blogger_submit(blogger_of(app), app.states().get<Backend>(), app.runtime(), window,
                                post, publish);
        });
  });
  table.add("blogger_open_post", [](CommandArguments& args) -> Body {
    auto blog_id = args.string("blogId");
    auto post_id = args.string("postId");
    // The ids are copied into the body, since the locals of this reader are gone by the time the
    // body runs.
    return TaskBody([blog_id, post_id](Application& app, const CallingWindow& window) {
      return blogger_open_post(blogger_of(app), app.runtime(), app.browser(), window, blog_id,
                               post_id);
    });
  });
}

}  // namespace tellora
