// Storing an approved maker-account session and opening the maker's pages in the browser.
// Blocking: store_session runs on the blocking pool with the settings store's mutex held;
// the page openings are blocking-pool steps too.
#pragma once

#include <atomic>
#include <cstdint>

#include "account/account_client.h"
#include "platform/browser.h"
#include "settings/settings_store.h"

namespace tellora {

// Checks the session again, writes the token under a new entry and reads it back, checks
// that the session generation still equals `expected` (after the token is stored, so a
// cancel or close that comes meanwhile wins), writes the account file, then deletes the
// previous session's entry. Every failure removes the new entry and leaves the previous
// account as it was.
Result<SettingsView> store_session(SettingsStore& store, const ApprovedSession& session,
                                   const std::atomic<std::uint64_t>& generation,
                                   std::uint64_t expected);

std::string connect_page_address();
std::string pricing_page_address();
Result<> open_connect_page(platform::BrowserLauncher& browser);
Result<> open_pricing_page(platform::BrowserLauncher& browser);

}  // namespace tellora
