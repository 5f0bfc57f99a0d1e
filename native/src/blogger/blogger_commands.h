// The bodies of `blogger_status` and `blogger_disconnect`, and the `BloggerStatus` answer.
// Each runs the trusted-window guard first; the credential store is reached on the blocking
// pool only.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include "blogger/blogger.h"
#include "commands/route_table.h"
#include "platform/invocation.h"
#include "platform/runtime.h"

namespace tellora {

// {"configured", "connected"} in this order.
nlohmann::ordered_json write_blogger_status(bool configured, bool connected);

// The stored connection as the page sees it; never takes the permit. An unconfigured build
// answers unconnected without reading the store.
platform::Task<CommandAnswer> blogger_status(std::shared_ptr<BloggerBackend> backend,
                                             platform::Runtime& runtime,
                                             const platform::CallingWindow& window);

// Deletes the stored refresh token under the permit; nothing is sent to Google.
platform::Task<CommandAnswer> blogger_disconnect(std::shared_ptr<BloggerBackend> backend,
                                                 platform::Runtime& runtime,
                                                 const platform::CallingWindow& window);

}  // namespace tellora
