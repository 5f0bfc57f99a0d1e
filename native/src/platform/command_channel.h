// The wire form of the command channel between the page's relay and the shell. A call is
// JSON text {"id": n, "cmd": name, "args": {...}}; an answer is {"id": n, "ok": true,
// "value": v} or {"id": n, "ok": false, "error": message}. Pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tellora::platform {

inline constexpr std::string_view kBridgeWorld = "tellora-bridge";
inline constexpr std::string_view kMessageHandler = "tellora";

struct ChannelCall {
  std::int64_t id = 0;
  std::string command;
  nlohmann::json args;  // an object
};

// Reads JSON text into a value; nothing when the text is not acceptable JSON.
using JsonReader = std::function<std::optional<nlohmann::json>(std::string_view text)>;

// Reads one call with `read_json` (nlohmann's strict parser when none is given); answers
// the reason as text when the message is not a well-formed call.
std::variant<ChannelCall, std::string> parse_channel_call(std::string_view text,
                                                          const JsonReader& read_json = {});

// The answer texts. `value_json` is already JSON text.
std::string channel_value(std::int64_t id, std::string_view value_json);
std::string channel_error(std::int64_t id, std::string_view message);

// The shell's own refusals, named after the command as the page sent it.
std::string unknown_command_error(std::string_view command);
std::string refused_command_error(std::string_view command);

}  // namespace tellora::platform
