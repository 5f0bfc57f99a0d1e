/*
 * Turns the host text of a URL into its serialized form, or refuses it. Bracketed text is read as
 * IPv6; other text is percent-decoded, passed through ICU, and then judged by its last label. A
 * number there commits the host to IPv4, so "example.1" is refused and not taken for a domain. The
 * one piece of shared state is the ICU handle, opened on first use.
 */
#include "platform/url_host.h"

#include <unicode/uidna.h>

#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/url_text.h"

namespace tellora::platform::url_parts {
namespace {

// Answers at least one part, even for empty text, so callers may use `back()`. The parts are views
// into `text`, and "1." gives "1" and "".
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t dot; (dot = text.find('.', start)) != std::string_view::npos; start = dot + 1) {
    parts.push_back(text.substr(start, dot - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Values at or above this are refused by every caller, so larger ones need not be exact.
constexpr std::uint64_t kIpv4Saturated = std::uint64_t{1} << 33;

// Reads "0x10" as 16, "010" as 8 and "10" as 10. A bare "0x" counts as zero, while "08" fails
// because 8 is no octal digit.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char ch : text) {
    const int digit = hex_value(static_cast<unsigned char>(ch));
    if (digit < 0 || digit >= radix) return std::nullopt;
    // The cap keeps the next multiplication far below 64 bits, however long the text is.
    value = std::min(value * radix + digit, kIpv4Saturated);
  }
  return value;
}

bool ends_in_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Text such as "08" is no valid number but still counts as numeric, so the host goes to
  // `parse_ipv4` and is refused there.
  const bool all_digits = !last.empty() && last.find_first_not_of("0123456789") == last.npos;
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // Also keeps the shift counts below from wrapping, as they subtract from 5 and 3.
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  const std::size_t count = numbers.size();
  std::uint64_t address = numbers.back();
  if (address >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out += '.';
  }
  return out;
}

using Ipv6Address = std::array<std::uint16_t, 8>;

// Reads the dotted IPv4 tail of an IPv6 address into two pieces from `piece` on.
bool parse_ipv6_tail(std::u32string_view input, std::size_t& pointer, Ipv6Address& address,
                     std::size_t& piece) {
  // The tail needs two free pieces, so it can start at piece 6 at the latest.
  if (piece > 6) return false;
  int numbers_seen = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };
  while (at(pointer) != kEof) {
    if (numbers_seen > 0) {
      if (at(pointer) != '.' || numbers_seen >= 4) return false;
      ++pointer;
    }
    if (!is_ascii_digit(at(pointer))) return false;
    int value = -1;
    while (is_ascii_digit(at(pointer))) {
      const int digit = static_cast<int>(at(pointer) - '0');
      // A digit after a leading zero is refused: "0" is fine, "01" is not.
      if (value == 0) return false;
      value = value < 0 ? digit : value * 10 + digit;
      if (value > 255) return false;
      ++pointer;
    }
    // Two numbers share a piece, high byte first: 192 and 168 give 192 * 256 + 168 = 0xC0A8.
    address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + value);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece;
  }
  return numbers_seen == 4;
}

// Fills the pieces from the left and notes in `compress` where those after "::" begin; they are
// moved to the right end once the input is read.
std::optional<Ipv6Address> parse_ipv6(std::u32string_view input) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;
    pointer = 2;
    // The "::" takes up a piece of its own, which stays zero, so it stands for at least one zero
    // piece.
    compress = ++piece;
  }
  while (at(pointer) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(pointer) == ':') {
      // The colon after each piece is consumed below, so one met here is the second of a "::", and
      // only one of those may occur.
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    for (; length < 4 && hex_value(at(pointer)) >= 0; ++length, ++pointer) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(pointer)));
    }
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hexadecimal but belong to the dotted tail, which has to read them
      // again as decimal.
      pointer -= length;
      if (!parse_ipv6_tail(input, pointer, address, piece)) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      // A single colon at the end is refused; "1::" passes, since a second colon follows.
      if (at(pointer) == kEof) return std::nullopt;
    } else if (at(pointer) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // For "::1" `compress` is 1 and `piece` is 2, so one swap exchanges pieces 7 and 1. Going from
    // the back keeps the order of the moved pieces, and zeros fill the gap.
    std::size_t swaps = piece - *compress;
    for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps) {
      std::swap(address[piece], address[*compress + swaps - 1]);
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a lone zero piece written as "0"; the strict comparison keeps the first
  // of equally long runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best) {
      best = end - i;
      compress = i;
    }
    i = end == i ? i + 1 : end;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      // After an earlier piece one colon is already written, so one more completes the "::"; at
      // the start both are needed.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    // Four digits hold the largest piece, ffff, so the conversion cannot run out of room.
    std::array<char, 4> hex{};
    const auto end = std::to_chars(hex.data(), hex.data() + hex.size(), address[i], 16).ptr;
    out.append(hex.data(), end);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// Non-transitional UTS #46 with CheckBidi and CheckJoiners, no STD3 rules. ICU always checks
// hyphens and DNS lengths; the standard turns both off, so those errors are ignored.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Opened once, with threads that arrive together waiting for it. If opening throws, the static
// stays uninitialized and the next call tries again.
const UIDNA& uts46() {
  static const std::unique_ptr<UIDNA, decltype(&uidna_close)> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU IDNA is unavailable");
    return std::unique_ptr<UIDNA, decltype(&uidna_close)>(opened, &uidna_close);
  }();
  return *idna;
}

std::optional<std::string> idna_to_ascii(const std::string& domain) {
  // ICU takes lengths as `int32_t`; this bound also keeps the doubled buffer size within that
  // range.
  if (domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(&uts46(), domain.data(), static_cast<int32_t>(domain.size()),
                               out.data(), static_cast<int32_t>(out.size()), &info, &status);
    // ICU reports the length it needs, so the second attempt has room; a second overflow refuses
    // the host.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length) + 1);
      continue;
    }
    // `status` tells of a failed call, `info.errors` of a domain that broke the rules; both have
    // to be looked at.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  static constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  return c <= 0x1F || c >= 0x7F || kForbidden.find(static_cast<char>(c)) != kForbidden.npos;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  auto ascii = idna_to_ascii(domain);
  // Empty labels are among the ignored errors, so a domain that maps to nothing, such as a lone
  // soft hyphen, has to be caught here.
  if (!ascii || ascii->empty()) return std::nullopt;
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  return ascii;
}

}  // namespace

// `input` must not be empty; `Parser::take_host` sees to that.
std::optional<Host> parse_host(std::u32string_view input) {
  if (input.front() == '[') {
    // A lone "[" fails here too, so the length minus 2 below cannot wrap.
    if (input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return Host{HostKind::Ipv6, serialize_ipv6(*address)};
  }
  // Percent-decoded bytes that are not UTF-8 turn into U+FFFD, which IDNA refuses.
  const std::string domain = to_utf8(decode_utf8(percent_decode(to_utf8(input))));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  if (!ends_in_number(*ascii)) return Host{HostKind::Domain, std::move(*ascii)};
  auto ipv4 = parse_ipv4(*ascii);
  if (!ipv4) return std::nullopt;
  return Host{HostKind::Ipv4, std::move(*ipv4)};
}

}  // namespace tellora::platform::url_parts
