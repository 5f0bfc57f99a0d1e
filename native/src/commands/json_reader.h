// The passes of the bounded JSON reader behind parse_bounded_json (see bounded_json.h for
// what they accept and what a parsed value holds).
//
// Pure function; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"
#include "commands/bounded_json.h"

namespace tellora {

// Reads `text` under `limits` with the verdicts of parse_bounded_json; with a sink, what the
// elements of the array under the root object's member `stream_key` hold goes to it as it is
// read, and that array holds null for each.
Result<nlohmann::json> read_bounded_json(std::string_view text, const JsonLimits& limits,
                                         std::string_view stream_key, JsonEventSink* sink);

}  // namespace tellora
