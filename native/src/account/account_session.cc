/*
 * Turns an approved sign-in into a stored session and opens two fixed pages of the maker's site. A
 * session lives in two places: the token in the credential store, and the account file that refers
 * to it by entry name. Writing that file is what switches accounts, so the steps before it touch
 * only the new entry.
 */
#include "account/account_session.h"

#include "base/uuid.h"
#include "commands/open_in_browser.h"
#include "commands/route_table.h"
#include "settings/account_file.h"
#include "settings/connection_rules.h"
#include "settings/maker_site.h"

namespace tellora {

Result<SettingsView> store_session(SettingsStore& store, const ApprovedSession& session,
                                   const std::atomic<std::uint64_t>& generation,
                                   std::uint64_t expected) {
  auto loaded = load_settings(store);
  if (!loaded) return loaded.failure();
  // The expiry second itself counts as expired: with expires_at 1000, a clock reading of 1000 is
  // refused and 999 passes.
  if (!is_valid_email(session.email) || !is_session_token(session.token) ||
      store.clock().utc_seconds() >= session.expires_at) {
    return fail(kSessionAnswerRefusedMessage);
  }
  auto previous = read_account_file(store);
  // An unreadable account file is treated as no previous account: sign-in goes on, and no old
  // entry is deleted.
  std::optional<Account> previous_account = previous ? previous.value() : std::nullopt;
  // A fresh random name keeps the new token from overwriting the entry the current account file
  // still refers to.
  Account account{session.email, session.expires_at, "tellora-session-" + random_uuid_hex()};
  std::string text = serialize_account(account);
  const auto& credentials = store.credentials();
  auto discard = [&](std::string_view message) {
    (void)credentials.delete_entry(account.credential_ref);
    return fail(message);
  };

  if (!credentials.set(account.credential_ref, session.token)) {
    return discard(kKeychainUnavailableMessage);
  }
  auto read_back = credentials.get(account.credential_ref);
  if (!read_back || read_back.value() != session.token) {
    return discard(kKeychainUnavailableMessage);
  }
  if (generation.load() != expected) return discard(kSignInCancelledMessage);
  // A reported write failure still counts as success when the file reads back as exactly the new
  // text; dropping the token then would leave the file naming a deleted entry.
  if (auto written = write_file_atomically(store, store.account_path(), text); !written) {
    auto now = read_optional_settings_file(store, store.account_path());
    if (!now || now.value() != text) return discard(written.error());
  }
  if (previous_account && previous_account->credential_ref != account.credential_ref) {
    (void)credentials.delete_entry(previous_account->credential_ref);
  }
  return build_settings_view(store, loaded.value().settings);
}

std::string connect_page_address() {
  return std::string(kMakerSiteOrigin) + "/tellora-connect.html";
}
std::string pricing_page_address() { return std::string(kMakerSiteOrigin) + "/pricing.html"; }

Result<> open_connect_page(platform::BrowserLauncher& browser) {
  return open_in_browser(browser, connect_page_address());
}

Result<> open_pricing_page(platform::BrowserLauncher& browser) {
  return open_in_browser(browser, pricing_page_address());
}

}  // namespace tellora
