// A calling window with a fixed label and page address, for command tests.
#pragma once

#include <optional>
#include <string>

#include "platform/invocation.h"

namespace tellora::test_support {

class FakeWindow final : public platform::CallingWindow {
 public:
  FakeWindow(std::string label, std::optional<std::string> url)
      : label_(std::move(label)), url_(std::move(url)) {}
  const std::string& label() const override { return label_; }
  std::optional<std::string> page_address() const override { return url_; }

 private:
  std::string label_;
  std::optional<std::string> url_;
};

// Collects what a command answered.
struct Answer {
  bool settled = false;
  bool ok = false;
  std::string payload;
};

inline std::shared_ptr<platform::Responder> recording_responder(std::shared_ptr<Answer> answer) {
  return std::make_shared<platform::Responder>([answer](bool ok, std::string payload) {
    *answer = {true, ok, std::move(payload)};
  });
}

}  // namespace tellora::test_support
