// One command call from the page, as the channel hands it to the command handler: the
// command's name, its JSON arguments, the calling window and the responder that settles the
// page's promise. The responder may be used from any thread, exactly once; a responder that
// is dropped without an answer rejects the call, so the page's promise always settles.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tellora::platform {

// What a command sees of the window that called it. Safe from any thread.
class CallingWindow {
 public:
  virtual ~CallingWindow() = default;
  // The window's label, fixed when the window was made.
  virtual const std::string& label() const = 0;
  // The address the window's page showed when the call arrived (read then, on the UI
  // thread); nothing when it could not be read (the window was gone).
  virtual std::optional<std::string> page_address() const = 0;
};

class Responder {
 public:
  using Send = std::function<void(bool ok, std::string payload)>;
  explicit Responder(Send send);
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;
  ~Responder();

  // Settles the call with a JSON value (an ordered one keeps its keys in their order).
  void resolve(const nlohmann::json& value);
  void resolve(const nlohmann::ordered_json& value);
  // Settles the call as failed with one message text.
  void reject(std::string message);

 private:
  Send send_;
};

struct Invocation {
  std::string command;
  nlohmann::json args;  // always an object
  std::shared_ptr<const CallingWindow> window;
  std::shared_ptr<Responder> responder;
};

}  // namespace tellora::platform
