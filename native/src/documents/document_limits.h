// The limits of a document's parts, shared by its checks on a parsed value
// (validate_document) and as a workspace streams past (validate_workspace), with the small
// readers of a parsed value both use.
//
// Constants and pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace tellora {

inline constexpr std::size_t kMaxDocuments = 100;
inline constexpr std::size_t kMaxTitleUnits = 200;
inline constexpr std::size_t kMaxOps = 50'000;
inline constexpr std::size_t kMaxTextUnits = 2'000'000;
inline constexpr std::size_t kMaxAttributes = 32;
inline constexpr std::size_t kMaxAttributeUnits = 2'048;
inline constexpr std::size_t kMaxContributions = 2'000;
inline constexpr std::size_t kMaxTokens = 100'000;

// The member under `key` of an object; null for a missing member or a value of another type.
inline const nlohmann::json* object_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Written as an integer and equal to 1 (1.0 and 1e0 are floats and do not qualify).
inline bool is_integer_one(const nlohmann::json* value) {
  return value != nullptr && value->is_number_integer() && value->get<std::int64_t>() == 1;
}

}  // namespace tellora
