// Hand-written: no maintained C++ library on Debian follows the browser's URL Standard,
// which the page's `URL` applies; ICU supplies the IDNA step.

#include "platform/url.h"

#include <array>
#include <charconv>
#include <climits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/url_host.h"
#include "platform/url_text.h"

namespace tellora::platform {
namespace {

using url_parts::decode_utf8;
using url_parts::EncodeSet;
using url_parts::Host;
using url_parts::is_ascii_alpha;
using url_parts::is_ascii_digit;
using url_parts::kEof;
using url_parts::parse_host;
using url_parts::percent_encode;

// Both dot tests expect lower-case text: `path()` passes them the result of `ascii_lower`, so
// "%2E" matches as well.
bool is_single_dot(std::string_view segment) { return segment == "." || segment == "%2e"; }

bool is_double_dot(std::string_view segment) {
  return segment == ".." || segment == ".%2e" || segment == "%2e." || segment == "%2e%2e";
}

// Touches only A to Z and no locale, so bytes above 0x7F pass through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  }
  return out;
}

// States are entered in this order and never returned to; Port, Query and Fragment are skipped
// when the address has no such part.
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
  // Good for one `run()` only: the run moves `url_` out and leaves the position at the end.
  explicit Parser(std::u32string input) : input_(std::move(input)) {}

  // Steps once per position, including the one past the last character, where `c()` is `kEof`;
  // that extra step lets a state finish the text it has buffered.
  std::optional<Url> run() {
    const auto end = static_cast<std::ptrdiff_t>(input_.size());
    for (;; ++pointer_) {
      if (!step()) return std::nullopt;
      // Tested after the step, because a state that meets the end may move `pointer_` back and
      // hand the text to the next state, and then the loop has to go on.
      if (pointer_ >= end) break;
    }
    // An empty last segment gives the trailing slash: "a", "b", "" becomes "/a/b/".
    for (const std::string& segment : segments_) url_.path += "/" + segment;
    // push_back, not an assignment of "/": GCC 12 at -O2 warns falsely (-Wrestrict) on that.
    if (url_.path.empty()) url_.path.push_back('/');
    return std::move(url_);
  }

 private:
  char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size()) ? input_[i] : kEof;
  }
  char32_t c() const { return at(pointer_); }
  // For http and https a backslash counts as a slash wherever the parser looks for one.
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
        // A slash is used up here; "?", "#" or the end is left for the Path state, which then adds
        // the empty segment that makes the path "/".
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
    // The end of input is not ":" either, so a text without a scheme fails here, as "localhost:80"
    // does for its scheme.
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
    // For "a@b@c" the second call gets "b" and makes the username "a%40b". "%" is not in the
    // Userinfo set, so the inserted escape is not encoded twice.
    if (at_sign_seen_) buffer_.insert(0, U"%40");
    at_sign_seen_ = true;
    for (char32_t cp : buffer_) {
      // The first colon of all splits name from password; the flag outlives the call, so later
      // colons are data: "u:p:q" gives the password "p%3Aq".
      if (cp == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      percent_encode(password_token_seen_ ? url_.password : url_.username, cp, EncodeSet::Userinfo);
    }
    buffer_.clear();
  }

  bool host() {
    // A colon between brackets belongs to an IPv6 address and does not start the port.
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
    // Also protects `parse_host`, which reads the first character without a check.
    if (buffer_.empty()) return false;
    auto parsed = parse_host(buffer_);
    if (!parsed) return false;
    url_.host_kind = parsed->kind;
    url_.host = std::move(parsed->text);
    // `port()` collects its digits in the same buffer and needs it empty.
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
        // Checked after each digit, so `value` cannot overflow however many digits follow; leading
        // zeros are harmless.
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

  // Collects one segment until a slash, "?", "#" or the end, then files it. "/a/../b" stores "a",
  // removes it at "..", and stores "b", giving "/b"; ".." with nothing stored is ignored.
  void path() {
    const char32_t ch = c();
    if (ch != kEof && ch != '?' && ch != '#' && !is_slash()) {
      percent_encode(segment_, ch, EncodeSet::Path);
      return;
    }
    const std::string lowered = ascii_lower(segment_);
    if (is_double_dot(lowered)) {
      if (!segments_.empty()) segments_.pop_back();
      // A dot segment at the very end still leaves a directory: "/a/b/.." becomes "/a/", not "/a".
      if (!is_slash()) segments_.emplace_back();
    } else if (is_single_dot(lowered)) {
      if (!is_slash()) segments_.emplace_back();
    } else {
      segments_.push_back(segment_);
    }
    segment_.clear();
    if (ch == '?') {
      // Created even when nothing follows, so `href()` keeps a bare "?"; the Query state also
      // relies on it being present.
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
