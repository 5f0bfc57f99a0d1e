/*
 * Looks up string members by pointer into the JSON value, so a result holds only while that value
 * lives unchanged; string_or_empty answers a copy instead.
 */
#include "commands/json_fields.h"

namespace tellora {

const std::string* text_of(const nlohmann::json* value) {
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

const std::string* string_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : text_of(&*found);
}

std::string string_or_empty(const nlohmann::json& object, std::string_view key) {
  const std::string* text = string_member(object, key);
  // A member holding "" and a missing one look alike to the caller.
  return text != nullptr ? *text : std::string();
}

}  // namespace tellora
