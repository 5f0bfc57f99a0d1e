/*
 * Settles a call through one stored callback, which doubles as the mark of an open call: an answer
 * moves it out and clears it before calling it, so a later answer or the destructor finds nothing
 * to send.
 */
#include "platform/invocation.h"

#include "platform/command_channel.h"

namespace tellora::platform {

Responder::Responder(Send send) : send_(std::move(send)) {}

Responder::Responder(Responder&& other) noexcept : send_(std::move(other.send_)) {
  // A moved-from std::function may still hold a target, and this object's destructor would then
  // reject a call the new one has yet to answer.
  other.send_ = nullptr;
}

Responder::~Responder() {
  if (send_) send_(false, "Komut yanıt vermeden sonlandı.");
}

void Responder::resolve(const nlohmann::json& value) {
  if (!send_) return;
  auto send = std::move(send_);
  send_ = nullptr;
  send(true, answer_json_text(value));
}

void Responder::resolve(const nlohmann::ordered_json& value) {
  if (!send_) return;
  auto send = std::move(send_);
  send_ = nullptr;
  send(true, answer_json_text(value));
}

void Responder::reject(std::string message) {
  if (!send_) return;
  auto send = std::move(send_);
  send_ = nullptr;
  send(false, std::move(message));
}

}  // namespace tellora::platform
