// Reads the release manifest's bytes as JSON: one value, at most 64 brackets deep, and no
// object naming a member twice (two readers could disagree on which one counts). Pure;
// safe from any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace tellora {

inline constexpr std::size_t kMaxManifestDepth = 64;

// The value, or nothing for text that is not one JSON value, nests deeper than
// kMaxManifestDepth or repeats a key within one object.
std::optional<nlohmann::json> parse_manifest_json(std::string_view bytes);

}  // namespace tellora
