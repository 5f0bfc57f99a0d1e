// Hand-written: no maintained C++ library on Debian follows the browser's URL Standard,
// which the page's `URL` applies; ICU supplies the IDNA step.

#include "platform/url.h"

#include <unicode/uidna.h>

#include <array>
#include <charconv>
#include <climits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tellora::platform {
namespace {

constexpr char32_t kEof = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return static_cast<int>((c | 0x20) - 'a' + 10);
  return -1;
}

// Decodes UTF-8 the way browsers do: each ill-formed subsequence becomes one U+FFFD.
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
    out += (needed > 0 && seen == needed) ? cp : kReplacement;
    i = j;
  }
  return out;
}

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

// The ASCII members of each percent-encode set; C0 controls and everything above "~"
// belong to every set.
enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo };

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

void percent_encode(std::string& out, char32_t c, EncodeSet set) {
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
  const bool all_digits = !last.empty() && last.find_first_not_of("0123456789") == last.npos;
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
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
      if (value == 0) return false;
      value = value < 0 ? digit : value * 10 + digit;
      if (value > 255) return false;
      ++pointer;
    }
    address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + value);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece;
  }
  return numbers_seen == 4;
}

std::optional<Ipv6Address> parse_ipv6(std::u32string_view input) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;
    pointer = 2;
    compress = ++piece;
  }
  while (at(pointer) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(pointer) == ':') {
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
      pointer -= length;
      if (!parse_ipv6_tail(input, pointer, address, piece)) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == kEof) return std::nullopt;
    } else if (at(pointer) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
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
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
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
  if (domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(&uts46(), domain.data(), static_cast<int32_t>(domain.size()),
                               out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length) + 1);
      continue;
    }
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
  if (!ascii || ascii->empty()) return std::nullopt;
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  return ascii;
}

struct Host {
  HostKind kind;
  std::string text;
};

std::optional<Host> parse_host(std::u32string_view input) {
  if (input.front() == '[') {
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

bool is_single_dot(std::string_view segment) { return segment == "." || segment == "%2e"; }

bool is_double_dot(std::string_view segment) {
  return segment == ".." || segment == ".%2e" || segment == "%2e." || segment == "%2e%2e";
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  }
  return out;
}

enum class State {
  SchemeStart,
  Scheme,
  AuthoritySlashes,
  AuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  PathStart,
  Path,
  Query,
  Fragment,
};

// The basic URL parser's state machine, cut down to special schemes with no base URL.
class Parser {
 public:
  explicit Parser(std::u32string input) : input_(std::move(input)) {}

  std::optional<Url> run() {
    const auto end = static_cast<std::ptrdiff_t>(input_.size());
    for (;; ++pointer_) {
      if (!step()) return std::nullopt;
      if (pointer_ >= end) break;
    }
    for (const std::string& segment : segments_) url_.path += "/" + segment;
    if (url_.path.empty()) url_.path = "/";
    return std::move(url_);
  }

 private:
  char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size()) ? input_[i] : kEof;
  }
  char32_t c() const { return at(pointer_); }
  bool is_slash() const { return c() == '/' || c() == '\\'; }
  bool ends_authority() const { return c() == kEof || c() == '?' || c() == '#' || is_slash(); }

  bool step() {
    switch (state_) {
      case State::SchemeStart:
        return scheme_start();
      case State::Scheme:
        return scheme();
      case State::AuthoritySlashes:
        state_ = State::AuthorityIgnoreSlashes;
        if (c() == '/' && at(pointer_ + 1) == '/') {
          ++pointer_;
        } else {
          --pointer_;
        }
        return true;
      case State::AuthorityIgnoreSlashes:
        if (!is_slash()) {
          state_ = State::Authority;
          --pointer_;
        }
        return true;
      case State::Authority:
        return authority();
      case State::Host:
        return host();
      case State::Port:
        return port();
      case State::PathStart:
        state_ = State::Path;
        if (!is_slash()) --pointer_;
        return true;
      case State::Path:
        path();
        return true;
      case State::Query:
        query();
        return true;
      case State::Fragment:
        if (c() != kEof) percent_encode(*url_.fragment, c(), EncodeSet::Fragment);
        return true;
    }
    throw std::logic_error("unknown URL parser state");
  }

  bool scheme_start() {
    if (!is_ascii_alpha(c())) return false;
    url_.scheme += static_cast<char>(c() | 0x20);
    state_ = State::Scheme;
    return true;
  }

  bool scheme() {
    const char32_t ch = c();
    if (is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
      url_.scheme += static_cast<char>(is_ascii_alpha(ch) ? (ch | 0x20) : ch);
      return true;
    }
    if (ch != ':' || (url_.scheme != "http" && url_.scheme != "https")) return false;
    state_ = State::AuthoritySlashes;
    return true;
  }

  bool authority() {
    if (c() == '@') {
      take_userinfo();
      return true;
    }
    if (!ends_authority()) {
      buffer_ += c();
      return true;
    }
    if (at_sign_seen_ && buffer_.empty()) return false;
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::Host;
    return true;
  }

  // Only the last "@" ends the user information; earlier ones become part of it.
  void take_userinfo() {
    if (at_sign_seen_) buffer_.insert(0, U"%40");
    at_sign_seen_ = true;
    for (char32_t cp : buffer_) {
      if (cp == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      percent_encode(password_token_seen_ ? url_.password : url_.username, cp, EncodeSet::Userinfo);
    }
    buffer_.clear();
  }

  bool host() {
    if (c() == ':' && !inside_brackets_) {
      state_ = State::Port;
      return take_host();
    }
    if (ends_authority()) {
      --pointer_;
      state_ = State::PathStart;
      return take_host();
    }
    if (c() == '[') inside_brackets_ = true;
    if (c() == ']') inside_brackets_ = false;
    buffer_ += c();
    return true;
  }

  bool take_host() {
    if (buffer_.empty()) return false;
    auto parsed = parse_host(buffer_);
    if (!parsed) return false;
    url_.host_kind = parsed->kind;
    url_.host = std::move(parsed->text);
    buffer_.clear();
    return true;
  }

  bool port() {
    if (is_ascii_digit(c())) {
      buffer_ += c();
      return true;
    }
    if (!ends_authority()) return false;
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (char32_t digit : buffer_) {
        value = value * 10 + (digit - '0');
        if (value > 65535) return false;
      }
      const std::uint32_t default_port = url_.scheme == "https" ? 443 : 80;
      if (value != default_port) url_.port = static_cast<std::uint16_t>(value);
      buffer_.clear();
    }
    state_ = State::PathStart;
    --pointer_;
    return true;
  }

  void path() {
    const char32_t ch = c();
    if (ch != kEof && ch != '?' && ch != '#' && !is_slash()) {
      percent_encode(segment_, ch, EncodeSet::Path);
      return;
    }
    const std::string lowered = ascii_lower(segment_);
    if (is_double_dot(lowered)) {
      if (!segments_.empty()) segments_.pop_back();
      if (!is_slash()) segments_.emplace_back();
    } else if (is_single_dot(lowered)) {
      if (!is_slash()) segments_.emplace_back();
    } else {
      segments_.push_back(segment_);
    }
    segment_.clear();
    if (ch == '?') {
      url_.query.emplace();
      state_ = State::Query;
    } else if (ch == '#') {
      url_.fragment.emplace();
      state_ = State::Fragment;
    }
  }

  void query() {
    if (c() == '#') {
      url_.fragment.emplace();
      state_ = State::Fragment;
    } else if (c() != kEof) {
      percent_encode(*url_.query, c(), EncodeSet::SpecialQuery);
    }
  }

  std::u32string input_;
  std::ptrdiff_t pointer_ = 0;
  State state_ = State::SchemeStart;
  std::u32string buffer_;  // authority, host or port text not yet taken
  std::string segment_;    // the path segment being read, already percent-encoded
  std::vector<std::string> segments_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  Url url_;
};

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }
bool is_tab_or_newline(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }

std::u32string prepare_input(std::string_view input) {
  std::u32string text = decode_utf8(input);
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_c0_control_or_space(text[begin])) ++begin;
  while (end > begin && is_c0_control_or_space(text[end - 1])) --end;
  std::u32string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (!is_tab_or_newline(text[i])) out += text[i];
  }
  return out;
}

}  // namespace

std::string Url::href() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += '@';
  }
  out += host;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

std::optional<Url> parse_url(std::string_view input) { return Parser(prepare_input(input)).run(); }

}  // namespace tellora::platform
