// Letters and digits of a text outside its web addresses, as the page's source-excerpt rule
// counts them, in time linear in the text's length.
#pragma once

#include <cstddef>
#include <string_view>

namespace tellora {

// How many letters and digits (code points of L and N) `text` keeps once every web address
// is removed, counted up to `enough`. The addresses are the matches of the page's pattern
// under the flags "giu":
//
//   \b(?:[a-z][a-z\d+.-]*:\/\/|www\.)[^\s<>]+
//   |\b(?:[\p{L}\p{N}-]+\.)+[\p{L}]{2,}(?:[/?#][^\s<>]*)?
//
// with JavaScript's \s, and \b and [a-z] taking U+017F and U+212A. Ill-formed UTF-8 is
// neither a letter nor part of an address.
std::size_t letters_outside_web_addresses(std::string_view text, std::size_t enough);

}  // namespace tellora
