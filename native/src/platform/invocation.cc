#include "platform/invocation.h"

namespace tellora::platform {

Responder::Responder(Send send) : send_(std::move(send)) {}

Responder::Responder(Responder&& other) noexcept : send_(std::move(other.send_)) {
  other.send_ = nullptr;
}

Responder::~Responder() {
  if (send_) send_(false, "Komut yanıt vermeden sonlandı.");
}

void Responder::resolve(const nlohmann::json& value) {
  if (!send_) return;
  auto send = std::move(send_);
  send_ = nullptr;
  // Texts the program never produced (a lone surrogate kept from the page) are replaced,
  // never thrown over.
  send(true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Responder::resolve(const nlohmann::ordered_json& value) {
  if (!send_) return;
  auto send = std::move(send_);
  send_ = nullptr;
  send(true, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void Responder::reject(std::string message) {
  if (!send_) return;
  auto send = std::move(send_);
  send_ = nullptr;
  send(false, std::move(message));
}

}  // namespace tellora::platform
