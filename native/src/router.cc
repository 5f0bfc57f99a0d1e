/*
 * Checks a call's name against the command list and answers it through the invocation's responder.
 * Immediate commands are answered before `invoke_router` returns; the others move into a coroutine
 * that is spawned on the runtime. Either way `ensure_trusted_window` comes first, then
 * `print_supported` resolves to true and every other command is rejected with `kNotAvailable`.
 */
#include "router.h"

#include <algorithm>
#include <array>

#include "config/permissions.h"

namespace tellora {
namespace {

// Commands answered at once on the UI thread; all others run as tasks.
constexpr std::array<std::string_view, 6> kImmediateCommands = {
    "cancel_help",     "cancel_reference",       "get_update_state",
    "print_supported", "blogger_cancel_connect", "set_automatic_updates",
};

constexpr std::string_view kNotAvailable = "Bu işlem bu sürümde henüz kullanılamıyor.";

bool is_command(std::string_view name) {
  // A name outside 8 to 31 bytes is refused before the search, even if it is listed, so a new
  // command must fit these bounds.
  if (name.size() < 8 || name.size() > 31) return false;
  return std::find(config::kAppCommands.begin(), config::kAppCommands.end(), name) !=
         config::kAppCommands.end();
}

bool is_immediate(std::string_view name) {
  return std::find(kImmediateCommands.begin(), kImmediateCommands.end(), name) !=
         kImmediateCommands.end();
}

// Bodies of commands whose subsystems are not built yet: the guard, then a plain refusal.
void run_unavailable(platform::Invocation& invocation) {
  if (auto refusal = ensure_trusted_window(*invocation.window)) {
    return invocation.responder->reject(*refusal);
  }
  invocation.responder->reject(std::string(kNotAvailable));
}

void run_immediate(platform::Invocation& invocation) {
  if (invocation.command == "print_supported") {
    if (auto refusal = ensure_trusted_window(*invocation.window)) {
      return invocation.responder->reject(*refusal);
    }
    return invocation.responder->resolve(true);
  }
  run_unavailable(invocation);
}

// Takes the invocation by value so that the coroutine frame owns it after `invoke_router` has
// returned.
platform::Task<void> run_task(platform::Invocation invocation) {
  run_unavailable(invocation);
  co_return;
}

}  // namespace

std::optional<std::string> ensure_trusted_window(const platform::CallingWindow& window) {
  if (window.label() != "main") return std::string(kUntrustedWindow);
  auto address = window.current_url();
  if (!address) return std::string(kUntrustedWindow);
  bool own = std::any_of(std::begin(kAppOrigins), std::end(kAppOrigins),
                         [&](std::string_view origin) { return *address == origin; });
  if (!own) return std::string(kUntrustedWindow);
  return std::nullopt;
}

bool invoke_router(platform::Application& app, platform::Invocation& invocation) {
  if (!is_command(invocation.command)) return false;
  if (is_immediate(invocation.command)) {
    run_immediate(invocation);
  } else {
    // Leaves `invocation` moved from, so the caller must not use it after a true answer.
    app.runtime().spawn(run_task(std::move(invocation)));
  }
  return true;
}

}  // namespace tellora
