// Reading past a container without keeping anything of it: the bounded JSON reader's way
// through what a JsonEventSink does not read (see bounded_json.h), with the same verdicts,
// checks in the same order and the same count of values as reading it value by value, but
// without a frame or an event for each.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>

namespace tellora {

// A string, number, true, false or null from its first byte: answers whether it is one, with
// `p` past it.
bool skip_json_scalar(const char*& p, const char* end);

enum class JsonSkip { kRead, kMalformed, kTooManyValues };

// From just past the opening bracket of an object (`object`) or an array: answers kRead with
// `p` past its closing bracket; kMalformed where the text is no JSON (a container opening
// `depth_room` or more levels below it counts as malformed, as the reader's depth limit
// does); kTooManyValues as soon as the values it holds pass `value_room`. `values` counts
// the values read, keys not counted, nor the container itself.
JsonSkip skip_json_container(const char*& p, const char* end, bool object, std::size_t depth_room,
                             std::size_t value_room, std::size_t& values);

}  // namespace tellora
