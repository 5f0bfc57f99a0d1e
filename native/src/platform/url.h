// URL parsing and serialization for absolute http and https addresses, following the
// WHATWG URL Standard (the rules the page's `URL` applies), so that both sides judge an
// address alike. Hosts go through IDNA (UTS #46, non-transitional) with ICU.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tellora::platform {

enum class HostKind { Domain, Ipv4, Ipv6 };

// A parsed absolute http or https URL, every field already in serialized form.
struct Url {
  std::string scheme;  // "http" or "https"
  std::string username;
  std::string password;
  HostKind host_kind = HostKind::Domain;
  std::string host;                     // never empty: ASCII domain, dotted IPv4, or "[...]" IPv6
  std::optional<std::uint16_t> port;    // absent when default or not given
  std::string path;                     // always begins with "/"
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  // The standard's serialization (what `URL.href` gives).
  std::string href() const;
  // The standard's origin serialization, e.g. "https://example.org:8443".
  std::string origin() const;
};

// Parses `input` as an absolute URL with no base. Answers nothing for a text that is
// not a valid URL, and for any scheme other than http and https.
std::optional<Url> parse_url(std::string_view input);

}  // namespace tellora::platform
