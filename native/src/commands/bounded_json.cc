/*
 * Gives the bounded reader its three entry points, which differ only in the limits, key and sink
 * they hand to read_bounded_json. The rest works on values already parsed: measured_json_text
 * packs a text's length into the subtype of an empty binary, json_text_units gets it back, and
 * json_bytes turns a binary or an array of numbers into a string.
 */
#include "commands/bounded_json.h"

#include <cstdint>
#include <string>

#include "commands/json_reader.h"
#include "commands/json_scan.h"
#include "commands/text_measures.h"

namespace tellora {

Result<nlohmann::json> parse_bounded_json(std::string_view text, std::size_t max_bytes) {
  return parse_bounded_json(text, JsonLimits{max_bytes, kMaxJsonDepth, kMaxJsonValues});
}

Result<nlohmann::json> parse_bounded_json(std::string_view text, const JsonLimits& limits) {
  return read_bounded_json(text, limits, {}, nullptr);
}

Result<nlohmann::json> parse_bounded_json(std::string_view text, const JsonLimits& limits,
                                          std::string_view key, JsonEventSink& sink) {
  return read_bounded_json(text, limits, key, &sink);
}

nlohmann::json measured_json_text(std::size_t units) { return nlohmann::json::binary({}, units); }

std::optional<std::size_t> json_text_units(const nlohmann::json& value) {
  if (value.is_string()) return utf16_len(value.get_ref<const std::string&>());
  // The subtype test keeps an empty byte array from passing for a text of length 0.
  if (value.is_binary() && value.get_binary().empty() && value.get_binary().has_subtype()) {
    return static_cast<std::size_t>(value.get_binary().subtype());
  }
  return std::nullopt;
}

std::optional<std::string> json_bytes(const nlohmann::json& value, std::size_t max_bytes) {
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    if (bytes.size() > max_bytes) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
  }
  if (!value.is_array() || value.size() > max_bytes) return std::nullopt;
  std::string bytes;
  bytes.reserve(value.size());
  for (const auto& element : value) {
    // Only numbers stored as unsigned pass, so -1, 1.0 and even a positive value stored as signed
    // are refused; 255 becomes the byte FF, while 256 drops the whole result.
    if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255) return std::nullopt;
    bytes.push_back(static_cast<char>(element.get<std::uint64_t>()));
  }
  return bytes;
}

}  // namespace tellora
