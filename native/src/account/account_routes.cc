#include "account/account_routes.h"

#include "app/router.h"

namespace tellora {

void register_account_routes(RouteTable& table) {
  table.add("start_corvellan_sign_in", reads({}, unavailable_task()));
  table.add("poll_corvellan_sign_in", reads({}, unavailable_task()));
  table.add("cancel_corvellan_sign_in", reads({}, unavailable_task()));
  table.add("sign_in_corvellan_with_password", reads({{"credentials", 'v'}}, unavailable_task()));
  table.add("sign_out_corvellan", reads({}, unavailable_task()));
  table.add("open_kredo_pricing", reads({}, unavailable_task()));
}

}  // namespace tellora
