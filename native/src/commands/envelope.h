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
#include "commands/text_measures.h"  // is_identifier

namespace tellora {

// The generic text that stands for a message not fit to show, and for a step that failed
// without one of its own.
inline constexpr std::string_view kAiUnavailableMessage =
    "AI işlemi tamamlanamadı. Bağlantı ayarlarını kontrol edin.";
inline constexpr std::string_view kPayloadTooLargeMessage = "İstek boyut sınırını aşıyor.";

// The envelope of `outcome`, as described above.
nlohmann::json wrap_command_result(const Result<nlohmann::json>& outcome);
// A failure envelope for `message` (checked as above).
nlohmann::json failure_envelope(std::string_view message);

// The compact JSON of `value` must fit in `limit` bytes ("İstek boyut sınırını aşıyor.");
// a value that cannot be written (a text with a lone surrogate) gives the generic AI text.
Result<> check_payload_size(const nlohmann::json& value, std::size_t limit);

}  // namespace tellora
