/*
 * Turns name and value pairs into form-encoded text and back. Writing encodes byte by byte, while
 * reading first cuts the text at its separators and only then decodes each part, so an escaped "&"
 * or "=" stays data. Pairs keep their order and duplicates are kept.
 */
#include "platform/url_form.h"

#include "platform/url_text.h"

namespace tellora::platform {

namespace {

// "+" must become a space before percent decoding; the other way round, "%2B" would decode to "+"
// and then be lost as a space.
std::string decode_form_part(std::string_view part) {
  std::string spaced(part);
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  return url_parts::to_utf8(url_parts::decode_utf8(url_parts::percent_decode(spaced)));
}

}  // namespace

void append_form_value(std::string& out, std::string_view value) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '*' || c == '-' || c == '.' || c == '_';
    if (kept) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
}

std::string serialize_form(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair writes at least "=", so `out` is empty only before the first one.
    if (!out.empty()) out += '&';
    append_form_value(out, name);
    out += '=';
    append_form_value(out, value);
  }
  return out;
}

FormPairs parse_form(std::string_view text) {
  FormPairs pairs;
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (piece.empty()) continue;
    auto equals = piece.find('=');
    std::string_view name = piece.substr(0, equals);
    std::string_view value =
        equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    pairs.emplace_back(decode_form_part(name), decode_form_part(value));
  }
  return pairs;
}

}  // namespace tellora::platform
