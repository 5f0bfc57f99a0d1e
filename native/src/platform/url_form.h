// application/x-www-form-urlencoded as the URL Standard writes and reads it: the bodies and
// queries of the OAuth exchanges, judged as the page's URLSearchParams judges them.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tellora::platform {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Appends `value` serialized: ASCII letters, digits and "*-._" as they are, a space as "+",
// every other byte as "%" and two upper-case hexadecimal digits.
void append_form_value(std::string& out, std::string_view value);

// The pairs joined by "&", each name and value joined by "=".
std::string serialize_form(const FormPairs& pairs);

// The pairs of a query or body in order: split at "&" (empty pieces skipped), each at its
// first "=", "+" read as a space, percent escapes decoded, then the bytes read as UTF-8 with
// every ill-formed sequence replaced by U+FFFD.
FormPairs parse_form(std::string_view text);

}  // namespace tellora::platform
