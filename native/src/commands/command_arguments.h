// Reads a command's JSON arguments by their exact keys. The first missing or ill-typed key
// becomes the argument error, which names the command and the key; a call with an argument
// error runs neither the window guard nor the command's body.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tellora {

class CommandArguments {
 public:
  CommandArguments(std::string_view command, const nlohmann::json& args);

  std::string string(std::string_view key);
  // A string, or nothing for null.
  std::optional<std::string> nullable_string(std::string_view key);
  bool boolean(std::string_view key);
  std::uint64_t unsigned_integer(std::string_view key);
  // Any JSON value; its shape is checked by the command's owner.
  nlohmann::json value(std::string_view key);

  // Makes `key` the argument error (unless there is one already): its value was read with
  // `value` but is not of the form the command expects.
  void refuse(std::string_view key, std::string_view expected);

  // The argument error, when a read failed.
  const std::optional<std::string>& error() const { return error_; }

 private:
  const nlohmann::json* find(std::string_view key, std::string_view expected,
                             bool (nlohmann::json::*is_type)() const noexcept);

  std::string command_;
  const nlohmann::json& args_;
  std::optional<std::string> error_;
};

}  // namespace tellora
