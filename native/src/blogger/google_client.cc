/*
 * Judges Google client settings and tokens by their bytes alone, without asking Google, so a
 * passing value has the right form but may still be refused.
 */
#include "blogger/google_client.h"

#include "base/ascii.h"
#include "commands/text_measures.h"

namespace tellora {

namespace {

constexpr std::size_t kMaxGoogleTokenBytes = 4096;
constexpr std::size_t kMaxClientIdPrefix = 160;

}  // namespace

bool is_google_client_id(std::string_view client_id) {
  if (!client_id.ends_with(kGoogleClientIdSuffix)) return false;
  // With the suffix cut off, the length and alphabet rules apply to the prefix alone: the bare
  // suffix fails as empty, and "a.b" before it fails at the dot.
  auto prefix = client_id.substr(0, client_id.size() - kGoogleClientIdSuffix.size());
  if (prefix.empty() || prefix.size() > kMaxClientIdPrefix) return false;
  for (char c : prefix) {
    if (!is_ascii_alnum(c) && c != '-') return false;
  }
  return true;
}

std::optional<GoogleClientSettings> google_client_settings(const GoogleClientBuild& build) {
  auto id = trim_unicode_whitespace(build.client_id);
  if (!is_google_client_id(id)) return std::nullopt;
  GoogleClientSettings settings{std::string(id), std::nullopt};
  // Unlike the id, the secret is kept untrimmed, so one made of spaces counts as given.
  if (!build.client_secret.empty()) settings.client_secret = build.client_secret;
  return settings;
}

bool is_google_token(std::string_view text) {
  if (text.empty() || text.size() > kMaxGoogleTokenBytes) return false;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E) return false;
  }
  return true;
}

}  // namespace tellora
