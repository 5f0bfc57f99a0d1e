// The connection record that the AI code works with: what the settings store resolves for a
// connection id, the key included. It lives only in memory, for one command.
#pragma once

#include <string>

namespace tellora {

inline constexpr std::string_view kManagedConnectionId = "tellora-account";

struct ResolvedConnection {
  std::string id;
  std::string name;
  std::string provider;  // "gateway", "openai", "openrouter", "anthropic", "xai" or "custom"
  std::string base_url;
  std::string key;  // the API key, or the maker session token for the managed connection
};

}  // namespace tellora
