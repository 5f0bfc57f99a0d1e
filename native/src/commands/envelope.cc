/*
 * Builds the success and failure envelopes and measures payloads. Both wrap_command_result and
 * check_payload_size learn from a trial dump() whether a value can be written, and turn its
 * exception into a failure; failure_envelope shows a message only when safe_message accepts it.
 */
#include "commands/envelope.h"

#include "commands/file_access.h"

namespace tellora {
namespace {

constexpr std::size_t kMaxMessageUnits = 600;

bool safe_message(std::string_view message) {
  if (message.empty() || !is_valid_utf8(message) || utf16_len(message) > kMaxMessageUnits) {
    return false;
  }
  for (std::size_t i = 0; i < message.size(); ++i) {
    // Unsigned, because where char is signed the bytes from 0x80 up would be negative and fall
    // below 0x20.
    auto byte = static_cast<unsigned char>(message[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < message.size()) {
      // U+0085 (C2 85) is refused, while © (C2 A9) passes.
      auto next = static_cast<unsigned char>(message[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

}  // namespace

nlohmann::json failure_envelope(std::string_view message) {
  std::string_view shown = safe_message(message) ? message : kAiUnavailableMessage;
  return {{"ok", false}, {"error", {{"message", shown}}}};
}

nlohmann::json wrap_command_result(const Result<nlohmann::json>& outcome) {
  if (!outcome) return failure_envelope(outcome.error());
  try {
    (void)outcome.value().dump();
  } catch (const nlohmann::json::exception&) {
    return failure_envelope(kAiUnavailableMessage);
  }
  return {{"ok", true}, {"value", outcome.value()}};
}

Result<> check_payload_size(const nlohmann::json& value, std::size_t limit) {
  std::string text;
  try {
    text = value.dump();
  } catch (const nlohmann::json::exception&) {
    return fail(kAiUnavailableMessage);
  }
  // Counts UTF-8 bytes, not characters: "ş" takes two. Exactly `limit` bytes still pass.
  if (text.size() > limit) return fail(kPayloadTooLargeMessage);
  return {};
}

}  // namespace tellora
