// `load_model_catalog`: which chat models of one connection can be used now, in which modes,
// and what a local runtime reports about itself. Built fresh on every call, never cached.
//
// Runs as a task; the caller bounds it in time and cancels it through `cancel`, which ends
// every transfer at once. No locks.
#pragma once

#include <nlohmann/json.hpp>

#include "ai/ai_http.h"
#include "base/result.h"
#include "platform/runtime.h"
#include "services/ai_clock.h"
#include "settings/connection_rules.h"
#include "settings/maker_site.h"

namespace tellora {

// The `ModelCatalog` {connectionId, models, modes, localRuntime?} of the connection, or one
// message. `client` may be null (no AI client could be built).
platform::Task<Result<nlohmann::json>> load_model_catalog(AiHttp* client, const AiClock& clock,
                                                          ResolvedConnection connection,
                                                          platform::CancelSource cancel);

}  // namespace tellora
