/*
 * Makes a print step's callback run once: with the value given, or with nothing when the last
 * holder goes away unanswered.
 */
#include "platform/print_surface.h"

#include <utility>

namespace tellora::platform {

PrintAnswer::PrintAnswer(std::function<void(std::optional<bool>)> deliver)
    : deliver_(std::move(deliver)) {}

PrintAnswer::PrintAnswer(PrintAnswer&& other) noexcept : deliver_(std::move(other.deliver_)) {
  // A moved-from std::function may still hold its target; without this both objects could deliver.
  other.deliver_ = nullptr;
}

PrintAnswer::~PrintAnswer() {
  if (deliver_) deliver_(std::nullopt);
}

void PrintAnswer::operator()(bool value) {
  if (!deliver_) return;
  // Emptied before the call, so a second call or the destructor finds nothing left, even if
  // `deliver` leads back here.
  auto deliver = std::exchange(deliver_, nullptr);
  deliver(value);
}

}  // namespace tellora::platform
