// The host step of the URL parser (platform/url.cc): IPv4 and IPv6 addresses and domains
// (ICU's UTS #46 for IDNA), as the URL Standard parses and serializes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/url.h"

namespace tellora::platform::url_parts {

// A parsed host and its serialization.
struct Host {
  HostKind kind;
  std::string text;
};

// The host in `input` (the text between the authority and the port or path), or nothing
// when the standard refuses it.
std::optional<Host> parse_host(std::u32string_view input);

}  // namespace tellora::platform::url_parts
