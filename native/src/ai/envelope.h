// The result envelope that the AI, settings and account commands answer instead of failing
// toward the page: {"ok": true, "value": V} or {"ok": false, "error": {"message": M}}, keys in
// byte order. A message that is empty, longer than 600 UTF-16 units or holds a control
// character is replaced by the generic AI text, so a raw or multi-line error never reaches
// the user; so is a value that cannot be written as JSON. Also the two argument checks these
// commands share. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace tellora {

inline constexpr std::string_view kPayloadTooLargeMessage = "İstek boyut sınırını aşıyor.";

nlohmann::json wrap_command_result(const Result<nlohmann::json>& outcome);
// A failure envelope for `message` (checked as above).
nlohmann::json failure_envelope(std::string_view message);

// 1 to `max` bytes, each an ASCII letter, digit, "-" or, with `underscore`, "_".
bool is_identifier(std::string_view text, std::size_t max, bool underscore);

// The compact JSON of `value` must fit in `limit` bytes ("İstek boyut sınırını aşıyor.");
// a value that cannot be written (a text with a lone surrogate) gives the generic AI text.
Result<> check_payload_size(const nlohmann::json& value, std::size_t limit);

}  // namespace tellora
