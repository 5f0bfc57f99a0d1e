// Reading the members of a JSON value that came from outside, without exceptions: a value of
// another type than the one asked for reads as missing.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tellora {

// The string `value` holds, or null when `value` is null or holds no string.
const std::string* text_of(const nlohmann::json* value);

// The string member `key` of `object`, or null when `object` is no object or the member is
// missing or no string.
const std::string* string_member(const nlohmann::json& object, std::string_view key);

// The string member `key` of `object`, or "" wherever string_member answers null.
std::string string_or_empty(const nlohmann::json& object, std::string_view key);

}  // namespace tellora
