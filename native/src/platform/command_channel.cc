#include "platform/command_channel.h"

namespace tellora::platform {

std::variant<ChannelCall, std::string> parse_channel_call(std::string_view text,
                                                          const JsonReader& read_json) {
  nlohmann::json message;
  if (read_json) {
    auto read = read_json(text);
    if (!read) return std::string("malformed call");
    message = std::move(*read);
  } else {
    message = nlohmann::json::parse(text, nullptr, false);
  }
  if (message.is_discarded() || !message.is_object()) return std::string("malformed call");
  auto id = message.find("id");
  auto command = message.find("cmd");
  auto args = message.find("args");
  if (id == message.end() || !id->is_number_integer()) return std::string("call without id");
  if (command == message.end() || !command->is_string()) return std::string("call without command");
  ChannelCall call{id->get<std::int64_t>(), command->get<std::string>(), nlohmann::json::object()};
  if (args != message.end()) {
    if (!args->is_object()) return std::string("arguments are not an object");
    call.args = std::move(*args);
  }
  return call;
}

std::string channel_value(std::int64_t id, std::string_view value_json) {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":" + std::string(value_json) +
         "}";
}

std::string channel_error(std::int64_t id, std::string_view message) {
  nlohmann::json reply = {{"id", id}, {"ok", false}, {"error", std::string(message)}};
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string unknown_command_error(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string refused_command_error(std::string_view command) {
  return "command " + std::string(command) + " not allowed";
}

}  // namespace tellora::platform
