/*
 * Checks the calling window before the id and touches the backend last; a refused window fails the
 * task itself, while a malformed id comes back as a failure inside an ordinary command envelope.
 */
#include "ai/cancel_ai.h"

#include "commands/envelope.h"
#include "commands/route_table.h"

namespace tellora {

platform::Task<Result<nlohmann::ordered_json>> cancel_ai(AiBackend ai,
                                                         const platform::CallingWindow& window,
                                                         std::string request_id) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  if (!is_identifier(request_id, 100, true)) {
    co_return nlohmann::ordered_json(wrap_command_result(fail(kRequestIdInvalidMessage)));
  }
  cancel_ai_request(ai, request_id);
  co_return nlohmann::ordered_json(wrap_command_result(nlohmann::json(nullptr)));
}

}  // namespace tellora
