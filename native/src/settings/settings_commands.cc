/*
 * Runs the four settings commands as coroutines that turn a call from the page into one operation
 * on the settings store. Each command refuses a wrong calling window first, then tests its input
 * and the AI backend's gate, and only then starts a store step. The two payload commands share
 * `payload_write`, which ends in `write_step`; removal goes to `write_step` directly, while
 * reading skips the settings-operation gate. Every outcome after the window check passes through
 * `envelope_answer`.
 */
#include "settings/settings_commands.h"

#include "commands/envelope.h"
#include "commands/route_table.h"
#include "settings/connection_rules.h"
#include "settings/store_step.h"

namespace tellora {
namespace {

using platform::Task;

// A settings write: the size or id check, the settings-operation gate, then the step.
template <class F>
Task<CommandResult> write_step(AiBackend ai, platform::Runtime& runtime, F operation,
                               AfterStep after) {
  // `ai` is still needed here, so it is moved only afterwards, into the step. The guard goes along
  // with it instead of ending in this function.
  auto guard = begin_settings_operation(ai);
  if (!guard) co_return envelope_answer(guard.failure());
  auto task = run_store_step(std::move(ai), runtime, std::move(operation), after,
                             std::optional<GateGuard>(std::move(guard).value()));
  co_return settings_envelope(co_await std::move(task));
}

// A write of one JSON payload from the page: window, size, then the write step.
template <class F>
Task<CommandResult> payload_write(AiBackend ai, platform::Runtime& runtime,
                                  const platform::CallingWindow& window, nlohmann::json payload,
                                  std::size_t max_bytes, F operation, AfterStep after) {
  // The window comes first so that a refused caller learns nothing about its payload, and its
  // refusal fails the call itself rather than filling an envelope.
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  if (auto size = check_payload_size(payload, max_bytes); !size) {
    co_return envelope_answer(size.failure());
  }
  // The lambda owns the payload because the operation runs later, on the blocking pool.
  auto task = write_step(
      std::move(ai), runtime,
      [payload = std::move(payload), operation = std::move(operation)](SettingsStore& store) {
        return operation(store, payload);
      },
      after);
  co_return co_await std::move(task);
}

}  // namespace

// The answer is a successful `CommandResult` even when `outcome` failed: the message travels
// inside the envelope.
CommandResult envelope_answer(const Result<nlohmann::json>& outcome) {
  return nlohmann::ordered_json(wrap_command_result(outcome));
}

CommandResult settings_envelope(const Result<SettingsView>& view) {
  if (!view) return envelope_answer(view.failure());
  return envelope_answer(view.value().to_json());
}

Task<CommandResult> get_settings(AiBackend ai, platform::Runtime& runtime,
                                 const platform::CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  // A read only asks whether the backend is open; it takes no operation guard and passes none to
  // the step.
  if (auto open = check_ai_open(ai); !open) co_return envelope_answer(open.failure());
  auto task = run_store_step(std::move(ai), runtime, settings_view, AfterStep::Nothing);
  co_return settings_envelope(co_await std::move(task));
}

Task<CommandResult> save_profile(AiBackend ai, platform::Runtime& runtime,
                                 const platform::CallingWindow& window, nlohmann::json profile) {
  return payload_write(std::move(ai), runtime, window, std::move(profile), kMaxProfileBytes,
                       save_profile_value, AfterStep::Nothing);
}

Task<CommandResult> save_connection(AiBackend ai, platform::Runtime& runtime,
                                    const platform::CallingWindow& window, nlohmann::json draft) {
  // A changed connection invalidates AI work, which a changed profile name does not.
  return payload_write(std::move(ai), runtime, window, std::move(draft), kMaxDraftBytes,
                       save_connection_draft, AfterStep::InvalidateAiWork);
}

Task<CommandResult> remove_connection(AiBackend ai, platform::Runtime& runtime,
                                      const platform::CallingWindow& window, std::string id) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  // A malformed id is answered before the gate is taken or the store touched.
  if (!is_connection_id(id)) co_return envelope_answer(fail(kConnectionIdInvalidMessage));
  auto task = write_step(
      std::move(ai), runtime,
      [id = std::move(id)](SettingsStore& store) { return remove_stored_connection(store, id); },
      AfterStep::InvalidateAiWork);
  co_return co_await std::move(task);
}

}  // namespace tellora
