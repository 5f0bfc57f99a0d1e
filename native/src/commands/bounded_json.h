// The bounded JSON reader for every document text that the native side stores or writes for
// the page: the byte limit is tested first, then the bracket depth, then the text is parsed
// strictly (RFC 8259: one value, surrounding white space only), and finally the values are
// counted. Nothing in it recurses on the input's depth.
//
// What a parsed value holds:
// - numbers written without fraction and exponent are integers (unsigned when not negative,
//   signed otherwise); every other number, and an integer too large for 64 bits, is a float;
// - objects keep the last value of a repeated key and iterate their keys in byte order;
// - strings are UTF-8, with one widening: a \u escape of a lone UTF-16 surrogate, which the
//   page's JSON writer emits for a text cut inside a pair, is accepted and held as the three
//   bytes of the surrogate code point in generalized UTF-8 (WTF-8, ED A0 80 to ED BF BF). A
//   high surrogate escape directly followed by a low one is one character of four bytes, as
//   in UTF-8. So `utf16_len` counts each lone surrogate as one unit, as the page does, and
//   two texts are equal exactly when the page's texts are. Raw bytes of the text itself must
//   be well-formed UTF-8.
//   Such a string is not valid UTF-8: nlohmann's dump() throws on it unless it is given
//   nlohmann::json::error_handler_t::replace.
//
// Pure function; safe from any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tellora {

inline constexpr std::size_t kMaxJsonDepth = 64;
inline constexpr std::size_t kMaxJsonValues = 1'000'000;

inline constexpr std::string_view kFileSizeLimitMessage = "Dosya boyutu sınırı aşıldı.";
inline constexpr std::string_view kJsonTooDeepMessage = "Belge yapısı çok derin.";
inline constexpr std::string_view kJsonUnreadableMessage = "Belge JSON kaydı okunamadı.";
inline constexpr std::string_view kJsonTooLargeMessage = "Belge yapısı çok büyük.";

// Parses `text` as one JSON value. Fails, in this order of checks, with
// kFileSizeLimitMessage (more than max_bytes bytes), kJsonTooDeepMessage (a bracket depth
// above 64 outside strings anywhere in the text, whatever else is wrong with it),
// kJsonUnreadableMessage (not one JSON value) or kJsonTooLargeMessage (more than 1,000,000
// values in the parsed value, keys not counted, nor members that a repeated key replaced).
// Memory stays proportional to the text; values past the count limit are not kept (a text
// with more values than that, replaced ones included, is read again to count it, and once
// more to keep it when within the limit).
Result<nlohmann::json> parse_bounded_json(std::string_view text, std::size_t max_bytes);

// The same reader under other limits, for texts that are not documents (the command
// channel's calls, whose byte arrays hold millions of values), or for a check that needs
// only the length of some strings.
//
// An array at `byte_array_path` (the keys from the root object down to it) whose elements
// are all integers 0 to 255 becomes one binary value (nlohmann::json::binary_t) holding
// those bytes, counted as the array with its elements would be; any other value there is
// read as usual.
//
// A string at `measured_string_path` (keys, and kAnyJsonElement for the elements of an
// array, from the root down to the key of the string) is checked as any other but held only
// as its UTF-16 length (see measured_json_text), counted as a string; what json_text_units
// answers for it is what it answers for the string.
inline constexpr std::string_view kAnyJsonElement = "[]";
struct JsonLimits {
  std::size_t max_bytes;
  std::size_t max_depth;
  std::size_t max_values;
  std::vector<std::string_view> byte_array_path = {};
  std::vector<std::string_view> measured_string_path = {};
};
Result<nlohmann::json> parse_bounded_json(std::string_view text, const JsonLimits& limits);

// Receives, as they are read, the values inside the elements of the array under one member
// of the root object (see the overload below), without a parsed value being built for them.
// Within an element, each value is one scalar call, or open() and the calls of the values it
// holds and close(); a value inside an object comes after key(). A repeated key comes again,
// as the text has it: the receiver keeps the last. What a container holds is checked and
// counted as always, but only sent when open() asked for it.
class JsonEventSink {
 public:
  virtual ~JsonEventSink() = default;
  // An array under the member opens (again when a later pass or a repeated key reads one):
  // the values received before no longer belong to the value that will be answered.
  virtual void begin() = 0;
  // The text is valid until the call of the member's value has returned.
  virtual void key(std::string_view key) = 0;
  // Answers whether the values the container holds are to come; its close() comes anyway.
  virtual bool open(bool object) = 0;
  virtual void close() = 0;
  virtual void string(std::string_view text) = 0;
  // A string at the measured path: its UTF-16 length, as json_text_units answers it.
  virtual void measured(std::size_t units) = 0;
  // A number, true, false or null.
  virtual void scalar(const nlohmann::json& value) = 0;
};

// The same reader, handing what each element of the array under the root object's member
// `key` holds to `sink` in place of keeping it: that array holds null for each element, so
// that a text of many large elements is never held whole. Counts and verdicts are as
// without a sink.
Result<nlohmann::json> parse_bounded_json(std::string_view text, const JsonLimits& limits,
                                          std::string_view key, JsonEventSink& sink);

// The value that stands for a string read at a measured path: a binary value without bytes
// whose subtype is the string's UTF-16 length (bytes read from an array carry no subtype).
nlohmann::json measured_json_text(std::size_t units);

// The UTF-16 length of a string (as utf16_len counts it) or of a measured one; nothing for
// any other value.
std::optional<std::size_t> json_text_units(const nlohmann::json& value);

// Whether no bracket outside strings opens deeper than `max_depth`: one pass over the bytes,
// no allocation, so a text can be judged before any parser meets it.
bool depth_within_limit(std::string_view text, std::size_t max_depth);

// The bytes of a binary value or of an array of integers 0 to 255, at most `max_bytes` of
// them; nothing for any other value.
std::optional<std::string> json_bytes(const nlohmann::json& value, std::size_t max_bytes);

}  // namespace tellora
