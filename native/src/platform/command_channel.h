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

// A message that is not a well-formed call: the reason, and the call's id when it could be
// recovered (0 when not), so that the page's promise still settles.
struct ChannelFault {
  std::int64_t id = 0;
  std::string reason;
};

// Reads JSON text into a value; nothing when the text is not acceptable JSON.
using JsonReader = std::function<std::optional<nlohmann::json>(std::string_view text)>;

// Reads one call with `read_json` (nlohmann's strict parser when none is given). The id of
// a call that does not read comes from the read value, else from the text's start, where
// the page writes it: {"id":n,...
std::variant<ChannelCall, ChannelFault> parse_channel_call(std::string_view text,
                                                           const JsonReader& read_json = {});

// A command's answer as compact JSON text. Binary values (bytes read from a file) are written
// as arrays of numbers 0 to 255, without a JSON value for each byte; texts the program never
// produced (a lone surrogate kept from the page) are replaced, never thrown over.
std::string answer_json_text(const nlohmann::json& value);
std::string answer_json_text(const nlohmann::ordered_json& value);

// The answer texts. `value_json` is already JSON text.
std::string channel_value(std::int64_t id, std::string_view value_json);
std::string channel_error(std::int64_t id, std::string_view message);

// The shell's own refusals, named after the command as the page sent it.
std::string unknown_command_error(std::string_view command);
std::string refused_command_error(std::string_view command);

}  // namespace tellora::platform
