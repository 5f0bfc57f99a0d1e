// The previous bounded JSON reader (see previous_json_reader.cc), for comparing verdicts.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"
#include "commands/bounded_json.h"

namespace tellora::previous {

// parse_bounded_json with the document limits, as it answered before.
Result<nlohmann::json> parse_bounded_json(std::string_view text, std::size_t max_bytes);

// parse_bounded_json under other limits (the measured path is not read), as it answered before.
Result<nlohmann::json> parse_bounded_json(std::string_view text, const JsonLimits& limits);

// Receives, one at a time, the elements of the array under one member of the root object, as
// soon as each is read.
class JsonElementSink {
 public:
  virtual ~JsonElementSink() = default;
  // An array under the member opens (again when a later pass or a repeated key reads one):
  // the elements received before no longer belong to the value that will be answered.
  virtual void begin() = 0;
  virtual void element(nlohmann::json&& value) = 0;
};

// parse_bounded_json handing the elements under the root's member `key` to `sink`.
Result<nlohmann::json> parse_bounded_json(std::string_view text, std::size_t max_bytes,
                                          std::string_view key, JsonElementSink& sink);

}  // namespace tellora::previous
