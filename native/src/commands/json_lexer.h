// The scalar tokens of the bounded JSON reader, strictly as RFC 8259 writes them, with the
// one widening that bounded_json.h describes (lone surrogate escapes as generalized UTF-8).
// Each reader starts at the token's first byte, answers false on a malformed token and
// otherwise leaves `p` just past it.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tellora {

// A string from its opening quote, its decoded text appended to `out`. Raw bytes must be
// well-formed UTF-8 and above 0x1F; text between escapes is copied in one piece.
bool read_json_string(const char*& p, const char* end, std::string& out);

// Whether a text read_json_string gave holds a lone surrogate escape (ED A0..BF: raw
// surrogates are refused, so these bytes can only come from an escape).
bool has_lone_surrogate(std::string_view text);

// The same check of a string as read_json_string, keeping only the UTF-16 length of its text
// (as utf16_len counts it) in `units`.
bool measure_json_string(const char*& p, const char* end, std::size_t& units);

// A number: without fraction and exponent an integer (unsigned when not negative), else, or
// past 64 bits, a float; past the double range infinity or zero, as JSON.parse answers.
bool read_json_number(const char*& p, const char* end, nlohmann::json& out);

// The same check of a number as read_json_number, without its value.
bool skip_json_number(const char*& p, const char* end);

inline bool is_json_digit(char c) { return c >= '0' && c <= '9'; }

// White space between tokens: space, tab, line feed, carriage return.
inline void skip_json_space(const char*& p, const char* end) {
  while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
}

// Exactly `word` ("true", "false" or "null").
bool read_json_literal(const char*& p, const char* end, std::string_view word);

}  // namespace tellora
