/*
 * Connects the account command names to their functions in the route table. Most go through an
 * adapter, with "credentials" naming the argument that password sign-in receives, while cancel
 * builds its own body that takes the backend from the application when it runs.
 */
#include "account/account_routes.h"

#include "account/account_commands.h"
#include "services/ai_route.h"

namespace tellora {

void register_account_routes(RouteTable& table) {
  table.add("start_corvellan_sign_in", ai_route(start_corvellan_sign_in));
  table.add("poll_corvellan_sign_in", ai_route(poll_corvellan_sign_in));
  // Cancelling only raises the session generation: it needs no run time.
  table.add("cancel_corvellan_sign_in", [](CommandArguments&) -> Body {
    return TaskBody([](platform::Application& app, const platform::CallingWindow& window) {
      return cancel_corvellan_sign_in(ai_of(app), window);
    });
  });
  table.add("sign_in_corvellan_with_password",
            ai_value_route("credentials", sign_in_corvellan_with_password));
  table.add("sign_out_corvellan", ai_route(sign_out_corvellan));
  table.add("open_kredo_pricing", ai_route(open_kredo_pricing));
}

}  // namespace tellora
