// The code-point and percent-encoding steps of the URL parser (platform/url.cc), as the URL
// Standard defines them. Internal to the parser and its host step.
#pragma once

#include <string>
#include <string_view>

namespace tellora::platform::url_parts {

inline constexpr char32_t kEof = 0xFFFFFFFF;
inline constexpr char32_t kReplacement = 0xFFFD;

inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The value of a hexadecimal digit, or -1.
int hex_value(char32_t c);

// Decodes UTF-8 the way browsers do: each ill-formed subsequence becomes one U+FFFD.
std::u32string decode_utf8(std::string_view bytes);
// Appends the UTF-8 of `c`.
void append_utf8(std::string& out, char32_t c);
// The UTF-8 of `text`.
std::string to_utf8(std::u32string_view text);

// The ASCII members of each percent-encode set; C0 controls and everything above "~"
// belong to every set.
enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo };

// Appends `c`, percent-encoded when it belongs to `set`.
void percent_encode(std::string& out, char32_t c, EncodeSet set);
// Decodes every "%" followed by two hexadecimal digits; other bytes stay as they are.
std::string percent_decode(std::string_view text);

}  // namespace tellora::platform::url_parts
