// The text rules of a help question and a reference query. Texts come from the page as
// UTF-8 that may hold lone surrogates (the channel keeps them); such a text fails its rule,
// as it could be neither written in a request body nor echoed unchanged.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tellora {

inline constexpr std::size_t kMaxQuestionUnits = 500;
inline constexpr std::size_t kMaxQueryUnits = 120;
inline constexpr std::size_t kMaxQueryWords = 8;

inline constexpr std::string_view kBadQuestionMessage =
    "Yardım sorunuzu yazın. Soru en fazla 500 karakter olabilir.";
inline constexpr std::string_view kBadQueryMessage =
    "Bir kelime veya kısa kavram seçin. En fazla 120 karakter ve 8 kelime aranabilir.";

// A character below U+0020 or U+007F; with `allow_tab_lf_cr`, U+0009, U+000A and U+000D pass.
bool has_forbidden_control(std::string_view text, bool allow_tab_lf_cr);

// Removes U+FEFF and Unicode White_Space from both ends, but keeps U+0085.
std::string_view trim_help_text(std::string_view text);

// Not blank under Unicode White_Space, at most `max` UTF-16 units, no forbidden control.
bool is_clean_help_text(std::string_view text, std::size_t max, bool allow_tab_lf_cr);

// The words of `text` split at Unicode White_Space, joined by single spaces.
std::string collapse_whitespace(std::string_view text);

// The trimmed question to send, or kBadQuestionMessage.
Result<std::string> check_help_question(std::string_view question);

// The collapsed query to search and echo, or kBadQueryMessage.
Result<std::string> check_reference_query(std::string_view query);

}  // namespace tellora
