// Text measures and trims of the AI code. Three white-space sets meet here, and each rule
// names the one it uses:
// - Unicode White_Space (U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to
//   U+200A, U+2028, U+2029, U+202F, U+205F, U+3000): the request checks, through
//   `trim_unicode_whitespace` of the commands layer;
// - that set plus U+FEFF: model ids and the texts that the page checks again with its
//   ECMAScript trim (names, reasons, aliases, answers), so that nothing passes here that the
//   page then refuses;
// (The ECMAScript set, U+FEFF in and U+0085 out, is `trim_ecmascript` of the settings.)
//
// Texts are UTF-8 and may hold lone surrogates in the generalized form of the bounded JSON
// reader; such bytes count as characters that are neither white space nor control
// characters. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/text_measures.h"

namespace tellora {

inline constexpr std::size_t kMaxModelIdUnits = 300;

// Removes Unicode White_Space and U+FEFF from both ends.
std::string_view trim_shown_text(std::string_view text);

// True when nothing but Unicode White_Space is left after trimming.
bool is_blank(std::string_view text);

// True when the text holds a character below U+0020 or U+007F.
bool has_control_below_space(std::string_view text);

// True when the text holds a character below U+0020 or in U+007F to U+009F.
bool has_control_character(std::string_view text);

// True when every byte is 0x20 to 0x7E or TAB.
bool is_printable_ascii(std::string_view text);

// 1 to 300 UTF-16 units without a character below U+0020, U+007F, Unicode White_Space or
// U+FEFF.
bool is_usable_model_id(std::string_view text);

// A JSON string that is a usable model id.
bool is_valid_model_id(const nlohmann::json& value);

}  // namespace tellora
