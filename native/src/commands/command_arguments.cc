/*
 * Reads typed arguments out of one JSON object. Every getter goes through find, which records the
 * first error and from then on answers null, so later reads fall back to placeholders such as "",
 * false or 0. A caller can therefore read its arguments in a row, but must look at error() before
 * it uses them.
 */
#include "commands/command_arguments.h"

namespace tellora {

// Only a reference to args is kept, so the JSON must outlive this object; the command name is
// copied.
CommandArguments::CommandArguments(std::string_view command, const nlohmann::json& args)
    : command_(command), args_(args) {}

const nlohmann::json* CommandArguments::find(std::string_view key, std::string_view expected,
                                             bool (nlohmann::json::*is_type)() const noexcept) {
  if (error_) return nullptr;
  // On a value that is no object, find answers end(), so that case is reported as a missing key.
  auto found = args_.find(std::string(key));
  if (found == args_.end()) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: command " +
             command_ + " missing required key " + std::string(key);
    return nullptr;
  }
  if (is_type && !((*found).*is_type)()) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: expected " +
             std::string(expected);
    return nullptr;
  }
  return &*found;
}

std::string CommandArguments::string(std::string_view key) {
  auto found = find(key, "a string", &nlohmann::json::is_string);
  return found ? found->get<std::string>() : std::string();
}

std::optional<std::string> CommandArguments::nullable_string(std::string_view key) {
  auto found = find(key, "a string or null", nullptr);
  if (!found || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + command_ +
             "`: expected a string or null";
    return std::nullopt;
  }
  return found->get<std::string>();
}

bool CommandArguments::boolean(std::string_view key) {
  auto found = find(key, "a boolean", &nlohmann::json::is_boolean);
  return found && found->get<bool>();
}

std::uint64_t CommandArguments::unsigned_integer(std::string_view key) {
  auto found = find(key, "an unsigned integer", &nlohmann::json::is_number_integer);
  // Testing for unsigned storage first matters: 18446744073709551615 read as int64_t would come
  // out as -1 and be refused.
  if (found && !found->is_number_unsigned() && found->get<std::int64_t>() < 0) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + command_ +
             "`: expected an unsigned integer";
    return 0;
  }
  return found ? found->get<std::uint64_t>() : 0;
}

void CommandArguments::refuse(std::string_view key, std::string_view expected) {
  if (error_) return;
  error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: expected " +
           std::string(expected);
}

nlohmann::json CommandArguments::value(std::string_view key) {
  auto found = find(key, "a value", nullptr);
  // A missing key and a present null both give null here; only error() tells them apart.
  return found ? *found : nlohmann::json();
}

}  // namespace tellora
