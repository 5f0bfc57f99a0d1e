/*
 * Binds three update commands to calls on the application's UpdateBackend state and turns each
 * Result into a command answer. State also travels a second way: the check and the preference
 * write are handed an emitter that sends it to window "main" apart from their own answer.
 */
#include "updates/updates_routes.h"

#include "commands/route_table.h"

namespace tellora {
namespace {

CommandAnswer answer(const Result<UpdateState>& state) {
  if (!state) return state.failure();
  return CommandAnswer(state.value().to_json());
}

platform::Task<CommandAnswer> check(platform::Application& app,
                                    const platform::CallingWindow& window) {
  // Comes before check_for_updates is called, so a refused window starts no check.
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto run = check_for_updates(app.states().get<UpdateBackend>(), main_window_update_emitter(app));
  co_return answer(co_await std::move(run));
}

Route preference_route() {
  return [](CommandArguments& args) -> Body {
    // Copies the flag out of args, so the inner closure keeps no reference to them.
    return immediate([enabled = args.boolean("enabled")](platform::Application& app) {
      return answer(write_update_preference(app.states().get<UpdateBackend>(),
                                            main_window_update_emitter(app), enabled));
    });
  };
}

}  // namespace

UpdateEmitter main_window_update_emitter(platform::Application& app) {
  // Holds app by reference: the application must outlive the emitter.
  return [&app](const nlohmann::ordered_json& state) {
    app.emit("main", "tellora:update-state", state);
  };
}

void register_updates_routes(RouteTable& table) {
  table.add("get_update_state",
            reads({}, immediate([](platform::Application& app) {
                    return answer(update_state_snapshot(app.states().get<UpdateBackend>()));
                  })));
  table.add("set_automatic_updates", preference_route());
  table.add("check_for_updates", reads({}, TaskBody(check)));
}

}  // namespace tellora
