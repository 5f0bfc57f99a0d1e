/*
 * Adds three page commands to the route table, each ending in a close protocol call with a host
 * built when its body runs. The two answers to a close share one route factory and differ only in
 * its flag.
 */
#include "app/close_routes.h"

#include "app/close_protocol.h"
#include "app/router.h"

namespace tellora {
namespace {

// The page's answer to "tellora:before-close" for the close `epoch`.
Route close_answer(bool ready) {
  return [ready](CommandArguments& args) -> Body {
    // Read while the route is built, so a bad epoch is rejected by the router before the protocol
    // is entered.
    std::uint64_t epoch = args.unsigned_integer("epoch");
    return TaskBody(
        [ready, epoch](platform::Application& app, const platform::CallingWindow& window) {
          return ready ? close_ready(close_host(app), window, epoch)
                       : close_failed(close_host(app), window, epoch);
        });
  };
}

}  // namespace

void register_close_routes(RouteTable& table) {
  table.add("close_ready", close_answer(true));
  table.add("close_failed", close_answer(false));
  table.add(
      "request_update_install",
      reads({}, TaskBody([](platform::Application& app, const platform::CallingWindow& window) {
              return request_update_install(close_host(app), window);
            })));
}

}  // namespace tellora
