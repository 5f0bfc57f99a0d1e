// The self-update commands in the router's table, and the emitter that tells window "main"
// of every change of the update state.
#pragma once

#include "platform/application.h"
#include "updates/updates.h"

namespace tellora {

class RouteTable;

void register_updates_routes(RouteTable& table);

// Emits "tellora:update-state" to window "main"; never waits for the UI thread.
UpdateEmitter main_window_update_emitter(platform::Application& app);

}  // namespace tellora
