// The maker-service account session in "corvellan-account.json": its strict format, its
// checks, and the session it names. The token itself lives in the credential store. Runs
// like every store operation, with the store's mutex held, on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "settings/settings_store.h"

namespace tellora {

inline constexpr std::size_t kMaxAccountBytes = 2'048;
// Session tokens begin with the product's name in lower case and an underscore.
inline constexpr std::string_view kSessionTokenPrefix = "tellora_";

struct Account {
  std::string email;
  std::int64_t expires_at = 0;
  std::string credential_ref;
  bool operator==(const Account&) const = default;
};

// Strict reading of the account format and its checks; kSettingsUnreadableMessage.
Result<Account> parse_account(std::string_view bytes);
std::string serialize_account(const Account& account);
Result<std::optional<Account>> read_account_file(const SettingsStore& store);
bool has_active_session(const SettingsStore& store);
Result<std::optional<std::string>> read_session_token(const SettingsStore& store);
Result<SettingsView> sign_out_locally(SettingsStore& store);

// At most 320 bytes, exactly one "@" with text on both sides, no control character and no
// white space (Unicode's, and U+FEFF, which the page counts as white space too).
bool is_valid_email(std::string_view text);
// "tellora_" followed by 43 characters of A-Z a-z 0-9 "_" "-".
bool is_session_token(std::string_view text);

}  // namespace tellora
