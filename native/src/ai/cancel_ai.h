// The cancel_ai command: cancels the AI generation with this request id (its cancel flag and
// its registered API operations); an id that nothing carries yet is remembered so that its
// generation starts cancelled. Answers the envelope with null.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/invocation.h"
#include "platform/runtime.h"
#include "services/ai_backend.h"

namespace tellora {

platform::Task<Result<nlohmann::ordered_json>> cancel_ai(AiBackend ai,
                                                         const platform::CallingWindow& window,
                                                         std::string request_id);

}  // namespace tellora
