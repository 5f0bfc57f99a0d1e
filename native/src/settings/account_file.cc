/*
 * Reads the account file along one path: read_account_file takes the bytes from the store, and
 * parse_account turns them into a checked Account or a failure. The session check, the token
 * lookup and the sign-out start from that read, and a missing file reaches them as an empty
 * optional, not as an error. The file holds only a reference to the token, so reading a token
 * needs the file, an expiry still ahead and a well-formed entry in the credential store.
 */
#include "settings/account_file.h"

#include <algorithm>
#include <cerrno>

#include "commands/json_fields.h"
#include "settings/connection_rules.h"
#include "settings/strict_json.h"

namespace tellora {
namespace {

constexpr std::int64_t kMaxSafeInteger = 9'007'199'254'740'991;  // 2^53 - 1

bool token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

Result<Account> parse_account(std::string_view bytes) {
  if (bytes.size() > kMaxAccountBytes) return fail(kSettingsUnreadableMessage);
  auto value = parse_strict_json(bytes);
  if (!value) return fail(kSettingsUnreadableMessage);
  // The indexes used below follow the order of these names, so the two must change together.
  auto fields = read_record(*value, {"email", "expires_at", "credential_ref"});
  if (!fields) return fail(kSettingsUnreadableMessage);
  auto email = text_of((*fields)[0]);
  auto ref = text_of((*fields)[2]);
  const auto& expires = *(*fields)[1];
  if (email == nullptr || ref == nullptr || !expires.is_number_integer()) {
    return fail(kSettingsUnreadableMessage);
  }
  // An unsigned value is compared before the conversion, because one beyond the int64_t range
  // would come out of it changed.
  if (expires.is_number_unsigned() &&
      expires.get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxSafeInteger)) {
    return fail(kSettingsUnreadableMessage);
  }
  std::int64_t expires_at = expires.get<std::int64_t>();
  // Above 2^53 - 1 the page could not read the expiry back exactly.
  if (expires_at < 1 || expires_at > kMaxSafeInteger || !is_session_ref(*ref) ||
      !is_valid_email(*email)) {
    return fail(kSettingsUnreadableMessage);
  }
  return Account{*email, expires_at, *ref};
}

std::string serialize_account(const Account& account) {
  nlohmann::ordered_json file;
  file["email"] = account.email;
  file["expires_at"] = account.expires_at;
  file["credential_ref"] = account.credential_ref;
  return file.dump();
}

Result<std::optional<Account>> read_account_file(const SettingsStore& store) {
  auto bytes = read_optional_settings_file(store, store.account_path());
  if (!bytes) return bytes.failure();
  if (!bytes.value()) return std::optional<Account>();
  auto account = parse_account(*bytes.value());
  if (!account) return account.failure();
  return std::optional<Account>(std::move(account).value());
}

// An unreadable file counts as no session. The expiry is exclusive: with expires_at 1000, second
// 999 is active and second 1000 is not.
bool has_active_session(const SettingsStore& store) {
  auto account = read_account_file(store);
  return account && account.value() && store.clock().utc_seconds() < account.value()->expires_at;
}

Result<std::optional<std::string>> read_session_token(const SettingsStore& store) {
  auto account = read_account_file(store);
  if (!account) return account.failure();
  if (!account.value() || store.clock().utc_seconds() >= account.value()->expires_at) {
    return std::optional<std::string>();
  }
  auto token = store.credentials().get_optional(account.value()->credential_ref);
  if (!token) return token.failure();
  // A missing entry or a malformed token reads as no session, while a failed lookup has already
  // been passed on as a failure.
  if (!token.value() || !is_session_token(*token.value())) return std::optional<std::string>();
  return token;
}

Result<SettingsView> sign_out_locally(SettingsStore& store) {
  auto account = read_account_file(store);
  if (!account) return account.failure();
  if (account.value()) {
    // The file goes first: if it cannot be removed, the credential stays and the session remains
    // whole. ENOENT counts as removed, and a failed credential deletion does not stop the
    // sign-out.
    if (store.files().unlink(store.account_path()) != 0 && errno != ENOENT) {
      return fail(kSettingsNotSavedMessage);
    }
    (void)store.credentials().delete_entry(account.value()->credential_ref);
  }
  return settings_view(store);
}

bool is_valid_email(std::string_view text) {
  if (text.size() > 320) return false;
  std::size_t at_signs = 0;
  std::size_t at = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    if (text[position] == '@') {
      ++at_signs;
      at = position;
    }
    // Decoding is needed because U+0080 to U+009F and the wider spaces take several bytes in
    // UTF-8, so a check byte by byte could not recognize them.
    auto c = code_point_at(text, position);
    if (!c) return false;
    position += c->second;
    bool control = c->first <= 0x20 || (c->first >= 0x7F && c->first <= 0x9F);
    if (control || is_ecmascript_space(c->first)) return false;
  }
  // Text is needed on both sides: "a@b" has at 1 and 2 < 3 holds, while "a@" fails on 2 < 2.
  return at_signs == 1 && at > 0 && at + 1 < text.size();
}

bool is_session_token(std::string_view text) {
  // The length, 8 + 43 = 51 bytes, is tested first, so the iterator past the prefix stays within
  // the text.
  return text.size() == kSessionTokenPrefix.size() + 43 && text.starts_with(kSessionTokenPrefix) &&
         std::all_of(text.begin() + kSessionTokenPrefix.size(), text.end(), token_char);
}

}  // namespace tellora
