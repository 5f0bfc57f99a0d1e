// The settings commands: get_settings, save_profile, save_connection and remove_connection.
// Each checks its caller, passes the AI backend's gate, hands one settings-store operation
// to the blocking pool (settings/store_step.h) and answers the result envelope with the
// SettingsView, or with the first failure's message. Only the window guard's refusal is a
// plain failure of the call.
//
// Tasks on the run time's worker pool; the store work runs on the blocking pool.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/result.h"
#include "platform/invocation.h"
#include "platform/runtime.h"
#include "services/ai_backend.h"
#include "settings/settings_store.h"

namespace tellora {

using CommandResult = Result<nlohmann::ordered_json>;

inline constexpr std::size_t kMaxProfileBytes = 2'000;
inline constexpr std::size_t kMaxDraftBytes = 80'000;

platform::Task<CommandResult> get_settings(AiBackend ai, platform::Runtime& runtime,
                                           const platform::CallingWindow& window);
platform::Task<CommandResult> save_profile(AiBackend ai, platform::Runtime& runtime,
                                           const platform::CallingWindow& window,
                                           nlohmann::json profile);
platform::Task<CommandResult> save_connection(AiBackend ai, platform::Runtime& runtime,
                                              const platform::CallingWindow& window,
                                              nlohmann::json draft);
platform::Task<CommandResult> remove_connection(AiBackend ai, platform::Runtime& runtime,
                                                const platform::CallingWindow& window,
                                                std::string id);

// The envelope of a settings view or its failure, as the page receives it.
CommandResult settings_envelope(const Result<SettingsView>& view);
CommandResult envelope_answer(const Result<nlohmann::json>& outcome);

}  // namespace tellora
