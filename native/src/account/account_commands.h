// The maker sign-in commands: start, poll and cancel of the device sign-in, sign-out, the
// pricing page, and the password sign-in. They share the sign-in lock (an asynchronous
// mutex: a waiting command is suspended, no worker blocks), which start, poll, sign-out and
// the password sign-in hold until they answer, and the session generation, which cancel,
// sign-out, every start and the close raise so that older work gives up. A poll counts as a
// running account operation from its "token" request until it answers, so a close waits
// until a token just issued is stored or revoked; a close ends the request still waiting.
//
// Tasks on the worker pool; exchanges run on the account client's own threads, store and
// browser steps on the blocking pool. Every answer after the window guard is an envelope.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/invocation.h"
#include "platform/runtime.h"
#include "services/ai_backend.h"
#include "settings/settings_commands.h"

namespace tellora {

platform::Task<CommandResult> start_corvellan_sign_in(AiBackend ai, platform::Runtime& runtime,
                                                      const platform::CallingWindow& window);
platform::Task<CommandResult> poll_corvellan_sign_in(AiBackend ai, platform::Runtime& runtime,
                                                     const platform::CallingWindow& window);
platform::Task<CommandResult> cancel_corvellan_sign_in(AiBackend ai,
                                                       const platform::CallingWindow& window);
platform::Task<CommandResult> sign_out_corvellan(AiBackend ai, platform::Runtime& runtime,
                                                 const platform::CallingWindow& window);
platform::Task<CommandResult> open_kredo_pricing(AiBackend ai, platform::Runtime& runtime,
                                                 const platform::CallingWindow& window);
platform::Task<CommandResult> sign_in_corvellan_with_password(AiBackend ai,
                                                              platform::Runtime& runtime,
                                                              const platform::CallingWindow& window,
                                                              nlohmann::json credentials);

}  // namespace tellora
