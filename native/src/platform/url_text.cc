/*
 * Converts between UTF-8 bytes and code points, and applies and removes percent escapes. The
 * parser works on the code points from `decode_utf8`, and `percent_encode` turns each back into
 * bytes as it is written out. Bad input never fails here: ill-formed UTF-8 is replaced and
 * malformed escapes are kept.
 */
#include "platform/url_text.h"

#include <stdexcept>

namespace tellora::platform::url_parts {
namespace {

std::string_view encode_set_members(EncodeSet set) {
  switch (set) {
    case EncodeSet::Fragment:
      return " \"<>`";
    case EncodeSet::Query:
      return " \"#<>";
    case EncodeSet::SpecialQuery:
      return " \"#'<>";
    case EncodeSet::Path:
      return " \"#<>?^`{}";
    case EncodeSet::Userinfo:
      return " \"#<>?^`{}/:;=@[\\]|";
  }
  throw std::logic_error("unknown percent-encode set");
}

}  // namespace

// Setting bit 0x20 folds "A" to "F" onto lower case. `kEof` gives -1, so callers may pass it
// without a check.
int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return static_cast<int>((c | 0x20) - 'a' + 10);
  return -1;
}

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += lead;
      ++i;
      continue;
    }
    int needed = 0;
    // The allowed range of the second byte is narrower after some leads: E0 and F0 would otherwise
    // admit overlong forms, ED surrogates, and F4 values above U+10FFFF. Later bytes get the full
    // range again.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      cp = lead & 0x0F;
      lower = lead == 0xE0 ? 0xA0 : 0x80;
      upper = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      cp = lead & 0x07;
      lower = lead == 0xF0 ? 0x90 : 0x80;
      upper = lead == 0xF4 ? 0x8F : 0xBF;
    }
    std::size_t j = i + 1;
    int seen = 0;
    for (; seen < needed && j < bytes.size(); ++seen, ++j) {
      const auto next = static_cast<unsigned char>(bytes[j]);
      if (next < lower || next > upper) break;
      cp = (cp << 6) | (next & 0x3F);
      lower = 0x80;
      upper = 0xBF;
    }
    // A byte that cannot lead has `needed` 0 and becomes a replacement by itself.
    out += (needed > 0 && seen == needed) ? cp : kReplacement;
    // A byte that broke the sequence is not swallowed but read as a new lead: E2 41 gives U+FFFD
    // and then "A".
    i = j;
  }
  return out;
}

// U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

void percent_encode(std::string& out, char32_t c, EncodeSet set) {
  // The range test comes first, so the narrowing cast sees printable ASCII only. "%" is in none of
  // the sets, so escapes already in the text stay as they are.
  const bool encode = c < 0x20 || c > 0x7E ||
                      encode_set_members(set).find(static_cast<char>(c)) != std::string_view::npos;
  if (!encode) {
    out += static_cast<char>(c);
    return;
  }
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string bytes;
  append_utf8(bytes, c);
  for (unsigned char byte : bytes) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
}

// Makes a single pass and does not decode its own output: "%2541" gives "%41".
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(static_cast<unsigned char>(text[i + 1]));
      const int low = hex_value(static_cast<unsigned char>(text[i + 2]));
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace tellora::platform::url_parts
