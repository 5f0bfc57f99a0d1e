/*
 * Turns the text of a page's call into a ChannelCall or a ChannelFault, and a command's result
 * back into reply text. parse_channel_call lets the reader parse the text, then checks id, command
 * and arguments in that order, so a later fault can carry the id already read. On the way back,
 * answer_json_text renders the value and channel_value wraps that text, while channel_error builds
 * the failure reply.
 */
#include "platform/command_channel.h"

#include <charconv>

namespace tellora::platform {

namespace {

// The id at the very start of a text the reader refused (too large, too deep, cut short):
// `{"id":` then an integer that fits, then a separator. Hand-written: only this prefix is
// looked at, whatever follows it.
std::int64_t leading_call_id(std::string_view text) {
  auto skip_space = [&text] {
    while (!text.empty() &&
           (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r'))
      text.remove_prefix(1);
  };
  auto take = [&text, &skip_space](std::string_view word) {
    skip_space();
    if (!text.starts_with(word)) return false;
    text.remove_prefix(word.size());
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return 0;
  skip_space();
  std::size_t end = text.starts_with('-') ? 1 : 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  std::int64_t id = 0;
  auto [stop, error] = std::from_chars(text.data(), text.data() + end, id);
  // A lone minus, no digits or a number beyond 64 bits ends here as 0, the id that stands for
  // none.
  if (error != std::errc() || stop != text.data() + end) return 0;
  text.remove_prefix(end);
  skip_space();
  // The separator proves the number is whole: {"id":12,"cmd" gives 12, but {"id":12.5 and a text
  // cut off after {"id":12 give 0.
  return !text.empty() && (text[0] == ',' || text[0] == '}') ? id : 0;
}

// Hand-written: the JSON library writes a binary value as an object of its own, and a JSON
// value for each byte costs more than the file's read.
template <typename Json>
bool holds_binary(const Json& value) {
  // Must come before the structured test, since a binary value is neither object nor array.
  if (value.is_binary()) return true;
  if (!value.is_structured()) return false;
  for (const auto& item : value) {
    if (holds_binary(item)) return true;
  }
  return false;
}

template <typename Json>
void write_answer(const Json& value, std::string& out) {
  // Answers without bytes (a catalogue of 10,000 models among them) are written in one go.
  if (!holds_binary(value)) {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  } else if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    // A byte takes at most three digits and a comma, plus two brackets for the list, so the
    // appends below never reallocate.
    out.reserve(out.size() + bytes.size() * 4 + 2);
    out.push_back('[');
    for (std::size_t index = 0; index < bytes.size(); ++index) {
      if (index > 0) out.push_back(',');
      char digits[3];
      auto [end, error] = std::to_chars(digits, digits + sizeof digits, bytes[index]);
      out.append(digits, end);
    }
    out.push_back(']');
  } else if (value.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out.push_back(',');
      first = false;
      // The key goes through the string branch, which quotes and escapes it.
      write_answer(Json(key), out);
      out.push_back(':');
      write_answer(item, out);
    }
    out.push_back('}');
  } else if (value.is_array()) {
    out.push_back('[');
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (index > 0) out.push_back(',');
      write_answer(value[index], out);
    }
    out.push_back(']');
  }
}

}  // namespace

std::string answer_json_text(const nlohmann::json& value) {
  std::string out;
  write_answer(value, out);
  return out;
}

std::string answer_json_text(const nlohmann::ordered_json& value) {
  std::string out;
  write_answer(value, out);
  return out;
}

std::variant<ChannelCall, ChannelFault> parse_channel_call(std::string_view text,
                                                           const JsonReader& read_json) {
  nlohmann::json message;
  if (read_json) {
    // When the reader answers nothing, message stays null and fails the object test below.
    if (auto read = read_json(text)) message = std::move(*read);
  } else {
    message = nlohmann::json::parse(text, nullptr, false);
  }
  if (message.is_discarded() || !message.is_object()) {
    return ChannelFault{leading_call_id(text), "malformed call"};
  }
  auto id = message.find("id");
  auto command = message.find("cmd");
  auto args = message.find("args");
  // A fraction such as 1.0 is no integer here, so it is refused with id 0.
  if (id == message.end() || !id->is_number_integer()) return ChannelFault{0, "call without id"};
  const auto call_id = id->get<std::int64_t>();
  if (command == message.end() || !command->is_string()) {
    return ChannelFault{call_id, "call without command"};
  }
  // Absent args leave the empty object, so a handler can rely on args being an object.
  ChannelCall call{call_id, command->get<std::string>(), nlohmann::json::object()};
  if (args != message.end()) {
    if (!args->is_object()) return ChannelFault{call_id, "arguments are not an object"};
    call.args = std::move(*args);
  }
  return call;
}

std::string channel_value(std::int64_t id, std::string_view value_json) {
  // The value is spliced in unchecked, so it must be one complete JSON value: id 7 with [0,255]
  // gives {"id":7,"ok":true,"value":[0,255]}.
  return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":" + std::string(value_json) +
         "}";
}

std::string channel_error(std::int64_t id, std::string_view message) {
  // Built through the library because the message may hold quotes or invalid UTF-8, which need
  // escaping or replacing.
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
