// The strict JSON reading of the program's own settings and account files.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace tellora {

// One JSON value with nothing but JSON white space around it, a key given twice in an
// object refused and numbers kept as written (1.0 stays a float). Nothing when unreadable.
std::optional<nlohmann::json> parse_strict_json(std::string_view bytes);

// The fields of a record, given as an object with exactly these keys or as an array of
// exactly these many values in this order; nothing otherwise.
std::optional<std::vector<const nlohmann::json*>> read_record(
    const nlohmann::json& value, std::initializer_list<std::string_view> keys);

}  // namespace tellora
