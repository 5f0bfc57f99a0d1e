// Header lists of the AI code's HTTP exchanges.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tellora {

// Request headers in sending order, or response headers with names in lower case (a
// repeated header joined with ", "): name, value.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The value of the header `name` (lower case), when present.
inline std::optional<std::string_view> find_header(const HeaderList& headers,
                                                   std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key == name) return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace tellora
