// Text that leaves the program as a UTF-8 file or file name. Strings from the page may hold
// lone UTF-16 surrogates, which the channel keeps as the three bytes of generalized UTF-8
// (see bounded_json.h); no UTF-8 reader accepts those, the program's own included.
//
// Pure function; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tellora {

// `text` with each lone surrogate (ED A0 80 to ED BF BF) replaced by one U+FFFD; every other
// byte is kept as it is.
std::string without_lone_surrogates(std::string_view text);

}  // namespace tellora
