/*
 * Turns drafts and ids from the caller into checked settings changes, and stored connections into
 * ones that carry their key. The writes share one path: check the fields, load the settings,
 * change a copy, then commit it together with the loaded state, so a refused field leaves the
 * stored settings as they were. A new key enters the credential store before the settings that
 * name it are committed. The managed connection cannot be saved or removed here; the account file
 * decides whether it appears in the view and whether it can be resolved.
 */
#include "settings/connection_rules.h"

#include <algorithm>
#include <array>

#include "base/uuid.h"
#include "commands/json_fields.h"
#include "commands/text_measures.h"
#include "platform/url.h"
#include "settings/account_file.h"
#include "settings/maker_site.h"

namespace tellora {
namespace {

constexpr std::array<std::string_view, 6> kProviders = {"gateway",   "openai", "openrouter",
                                                        "anthropic", "xai",    "custom"};
// The name limit applies after trimming, the address and key limits before it, so outer white
// space counts only towards the last two.
constexpr std::size_t kMaxNameUnits = 80;
constexpr std::size_t kMaxUrlUnits = 2'048;
constexpr std::size_t kMaxKeyUnits = 16'384;

}  // namespace

// The lead byte gives the length, and each further byte adds six bits. For E2 80 AF the length is
// 3 and the lead leaves 2; the next bytes make 0x80 and then 0x202F. A stray continuation byte, a
// cut-off sequence or a wrong following byte gives nothing. `at` must be below text.size(), since
// the lead byte is read unchecked.
std::optional<std::pair<char32_t, std::size_t>> code_point_at(std::string_view text,
                                                              std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. Length
  // 1 is handled apart because its mask would be 0x3F and turn "A" (0x41) into 1.
  char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  return std::pair{c, length};
}

namespace {

// The code point that ends at `end`, with its length.
std::optional<std::pair<char32_t, std::size_t>> code_point_before(std::string_view text,
                                                                  std::size_t end) {
  // Steps back over continuation bytes, four bytes at most, to a possible lead byte. `end` must be
  // above 0.
  std::size_t start = end;
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  auto found = code_point_at(text, start);
  // The sequence found must end exactly at `end`. In C3 A9 80 the walk from 3 reaches C3, whose
  // length of 2 ends at 2, so the stray last byte gives nothing.
  if (!found || start + found->second != end) return std::nullopt;
  return found;
}

// No character below U+0020 and no U+007F; U+0080 to U+009F pass.
bool free_of_controls(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20, which
    // would refuse all non-ASCII text.
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

bool is_loopback_host(const platform::Url& url) {
  return url.host == "localhost" || url.host == "127.0.0.1" || url.host == "[::1]";
}

// The credential reference is left out of each summary, so the view carries neither the key nor
// the name of its entry.
SettingsView view_without_account(const StoredSettings& settings) {
  SettingsView view;
  view.display_name = settings.profile.display_name;
  for (const auto& c : settings.connections) {
    view.connections.push_back({c.id, c.name, c.provider, c.base_url, true});
  }
  return view;
}

// Returns a reference into `object`, which must outlive it, or to a static null. A missing field
// thus takes the same path as an explicit null, and check_settings_text refuses both as not a
// string.
const nlohmann::json& field_or_null(const nlohmann::json& object, std::string_view key) {
  static const nlohmann::json null_value;
  auto found = object.find(key);
  return found == object.end() ? null_value : *found;
}

}  // namespace

bool is_ecmascript_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// The result is a view into `text`, not a copy. Each loop stops at the first character that is no
// space or does not decode. For text of spaces alone, start reaches the end, the second loop does
// not run and the result is empty.
std::string_view trim_ecmascript(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto c = code_point_at(text, start);
    if (!c || !is_ecmascript_space(c->first)) break;
    start += c->second;
  }
  std::size_t end = text.size();
  while (end > start) {
    auto c = code_point_before(text, end);
    if (!c || !is_ecmascript_space(c->first)) break;
    end -= c->second;
  }
  return text.substr(start, end - start);
}

// A value that is not a string has its own message; one that is empty where that is refused, too
// long or has control characters shares the other. Control characters are looked for after
// trimming, so an outer tab or line break is dropped while an inner one is refused.
Result<std::string> check_settings_text(const nlohmann::json& value, bool allow_empty) {
  if (!value.is_string()) return fail(kFieldInvalidMessage);
  auto trimmed = trim_ecmascript(value.get_ref<const std::string&>());
  if ((trimmed.empty() && !allow_empty) || utf16_len(trimmed) > kMaxNameUnits ||
      !free_of_controls(trimmed)) {
    return fail(kFieldTooLongMessage);
  }
  return std::string(trimmed);
}

bool is_connection_id(std::string_view id) {
  return !id.empty() && id.size() <= 80 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

bool is_provider_id(std::string_view provider) {
  return std::find(kProviders.begin(), kProviders.end(), provider) != kProviders.end();
}

Result<std::string> check_api_url(std::string_view text) {
  if (utf16_len(text) > kMaxUrlUnits) return fail(kApiUrlInvalidMessage);
  auto trimmed = trim_ecmascript(text);
  // Tested on the text itself, before parse_url, so white space, controls, "?" and "#" are refused
  // however the parser would treat them.
  bool forbidden = std::any_of(trimmed.begin(), trimmed.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7F || c == '?' || c == '#';
  });
  if (trimmed.empty() || forbidden) return fail(kApiUrlInvalidMessage);
  auto url = platform::parse_url(trimmed);
  if (!url) return fail(kApiUrlInvalidMessage);
  // Plain HTTP is accepted for a loopback host alone; any other host needs HTTPS.
  bool scheme_ok = url->scheme == "https" || (url->scheme == "http" && is_loopback_host(*url));
  if (!scheme_ok || url->host.empty() || !url->username.empty() || !url->password.empty() ||
      url->query || url->fragment) {
    return fail(kApiUrlInvalidMessage);
  }
  // Dropping trailing slashes gives one stored form, so save_connection_draft does not take an
  // added "/" at the end for a changed address.
  std::string normalized = url->href();
  while (!normalized.empty() && normalized.back() == '/') normalized.pop_back();
  return normalized;
}

// Controls are looked for before trimming, so a key pasted with a line break at its end is
// refused, not shortened. An empty result passes; save_connection_draft takes it as no new key,
// and resolve_stored_connection refuses it.
Result<std::string> check_api_key(std::string_view text) {
  if (utf16_len(text) > kMaxKeyUnits || !free_of_controls(text)) {
    return fail(kApiKeyInvalidMessage);
  }
  return std::string(trim_ecmascript(text));
}

// An account file that is missing or cannot be read leaves the view as it is, so the other
// connections still show. After the expiry the account stays in the view, but its managed
// connection, otherwise placed first, is left out.
void add_account_to_view(const SettingsStore& store, SettingsView& view) {
  auto account = read_account_file(store);
  if (!account || !account.value()) return;
  const Account& found = *account.value();
  if (store.clock().utc_seconds() < found.expires_at) {
    view.connections.insert(
        view.connections.begin(),
        ConnectionSummary{std::string(kManagedConnectionId), std::string(kManagedConnectionName),
                          std::string(kManagedConnectionProvider),
                          std::string(kManagedConnectionBaseUrl), true});
  }
  view.account = AccountSummary{found.email, found.expires_at};
}

SettingsView build_settings_view(const SettingsStore& store, const StoredSettings& settings) {
  SettingsView view = view_without_account(settings);
  add_account_to_view(store, view);
  return view;
}

Result<SettingsView> settings_view(SettingsStore& store) {
  auto loaded = load_settings(store);
  if (!loaded) return loaded.failure();
  return build_settings_view(store, loaded.value().settings);
}

// The name is checked before anything is loaded. An empty name is accepted, but a profile without
// displayName is refused.
Result<SettingsView> save_profile_value(SettingsStore& store, const nlohmann::json& profile) {
  if (!profile.is_object()) return fail(kProfileInvalidMessage);
  auto name = check_settings_text(field_or_null(profile, "displayName"), true);
  if (!name) return name.failure();
  auto loaded = load_settings_with_previous(store);
  if (!loaded) return loaded.failure();
  StoredSettings next = loaded.value().current;
  next.profile.display_name = std::move(name).value();
  return commit_settings(store, next, loaded.value());
}

// Fields are checked first, then the credential reference is chosen, the key stored and the
// settings committed. This order means that a failure before the commit leaves the stored settings
// naming only what they named before.
Result<SettingsView> save_connection_draft(SettingsStore& store, const nlohmann::json& draft) {
  if (!draft.is_object()) return fail(kDraftInvalidMessage);
  std::string id;
  // The presence of "id" decides, not its value: an id of null is refused as invalid and does not
  // create a connection.
  bool is_new = !draft.contains("id");
  if (!is_new) {
    const std::string* given = string_member(draft, "id");
    if (given == nullptr || !is_connection_id(*given)) return fail(kConnectionIdInvalidMessage);
    id = *given;
  } else {
    id = random_uuid();
  }
  if (id == kManagedConnectionId) return fail(kManagedConnectionMessage);
  auto name = check_settings_text(field_or_null(draft, "name"), false);
  if (!name) return name.failure();
  const std::string* provider = string_member(draft, "provider");
  if (provider == nullptr || !is_provider_id(*provider)) return fail(kProviderInvalidMessage);
  const std::string* address = string_member(draft, "baseUrl");
  if (address == nullptr) return fail(kApiUrlInvalidMessage);
  auto base_url = check_api_url(*address);
  if (!base_url) return base_url.failure();
  std::string key;
  if (draft.contains("apiKey")) {
    const std::string* given = string_member(draft, "apiKey");
    if (given == nullptr) return fail(kApiKeyNotTextMessage);
    auto checked = check_api_key(*given);
    if (!checked) return checked.failure();
    key = std::move(checked).value();
  }

  auto loaded = load_settings_with_previous(store);
  if (!loaded) return loaded.failure();
  StoredSettings next = loaded.value().current;
  auto& connections = next.connections;
  auto stored = std::find_if(connections.begin(), connections.end(),
                             [&](const StoredConnection& c) { return c.id == id; });
  // Set only when this call creates a credential entry; the clean-up below relies on it to leave a
  // reused entry alone.
  std::optional<std::string> new_ref;
  std::string ref;
  if (stored != connections.end()) {
    if (!key.empty()) {
      // A replaced key gets a fresh entry instead of overwriting the old one, so the stored
      // settings still lead to the old key if a later step fails.
      new_ref = "cred-" + random_uuid_hex();
      ref = *new_ref;
    } else if (stored->provider != *provider || stored->base_url != base_url.value()) {
      // Without a new key the old one may be kept only for the same provider and address;
      // otherwise it would be sent to a service it was not entered for.
      return fail(kReenterKeyMessage);
    } else {
      ref = stored->credential_ref;
    }
  } else if (!is_new) {
    return fail(kEditedConnectionMissingMessage);
  } else if (connections.size() >= kMaxConnections) {
    return fail(kTooManyConnectionsMessage);
  } else if (key.empty()) {
    return fail(kKeyRequiredMessage);
  } else {
    new_ref = "cred-" + random_uuid_hex();
    ref = *new_ref;
  }
  StoredConnection connection{id, std::move(name).value(), *provider, std::move(base_url).value(),
                              ref};
  // `stored` is still valid because the list has not been resized since the search.
  if (stored != connections.end()) {
    *stored = std::move(connection);
  } else {
    connections.push_back(std::move(connection));
  }
  // The whole new state is checked before the credential store is touched, so a refusal here
  // leaves no entry behind.
  if (auto checked = check_stored_settings(next); !checked) return checked.failure();

  if (new_ref) {
    const auto& credentials = store.credentials();
    bool kept = credentials.set(*new_ref, key).ok();
    // The key is read back and compared, so the settings are not committed with a reference to a
    // key that cannot be read or differs.
    if (kept) {
      auto read_back = credentials.get(*new_ref);
      kept = read_back && read_back.value() == key;
    }
    if (!kept) {
      // Also runs when set() reported a failure, not just when the value read back was wrong.
      delete_unreferenced_credential(store, *new_ref);
      return fail(kKeychainUnavailableMessage);
    }
  }
  auto committed = commit_settings(store, next, loaded.value());
  // The new entry has no use once the commit has failed. A reused reference is not cleaned up,
  // since the earlier settings name it.
  if (!committed && new_ref) delete_unreferenced_credential(store, *new_ref);
  return committed;
}

Result<SettingsView> remove_stored_connection(SettingsStore& store, std::string_view id) {
  if (id == kManagedConnectionId) return fail(kManagedConnectionMessage);
  if (!is_connection_id(id)) return fail(kConnectionIdInvalidMessage);
  auto loaded = load_settings_with_previous(store);
  if (!loaded) return loaded.failure();
  StoredSettings next = loaded.value().current;
  // An id that matches nothing leaves the copy unchanged and the commit still runs, so removing an
  // absent connection is not refused here.
  std::erase_if(next.connections, [&](const StoredConnection& c) { return c.id == id; });
  return commit_settings(store, next, loaded.value());
}

// A stored connection takes its key from the entry it names, the managed one its token from the
// entry named in the account file. Both values are checked again after reading, because they are
// kept apart from the settings that refer to them.
Result<ResolvedConnection> resolve_stored_connection(SettingsStore& store, std::string_view id) {
  if (!is_connection_id(id)) return fail(kConnectionIdInvalidMessage);
  auto loaded = load_settings(store);
  if (!loaded) return loaded.failure();
  if (id != kManagedConnectionId) {
    const auto& connections = loaded.value().settings.connections;
    auto found = std::find_if(connections.begin(), connections.end(),
                              [&](const StoredConnection& c) { return c.id == id; });
    if (found == connections.end()) return fail(kConnectionNotFoundMessage);
    auto key = store.credentials().get(found->credential_ref);
    if (!key) return fail(kKeyUnreadableMessage);
    auto checked = check_api_key(key.value());
    if (!checked || checked.value().empty()) return fail(kKeyUnreadableMessage);
    return ResolvedConnection{found->id, found->name, found->provider, found->base_url,
                              std::move(checked).value()};
  }
  auto account = read_account_file(store);
  if (!account) return account.failure();
  // No account and an expired one give the same message, and the credential store is not asked in
  // either case.
  if (!account.value() || store.clock().utc_seconds() >= account.value()->expires_at) {
    return fail(kSessionExpiredMessage);
  }
  auto token = store.credentials().get(account.value()->credential_ref);
  if (!token || !is_session_token(token.value())) return fail(kSessionTokenUnreadableMessage);
  return ResolvedConnection{std::string(kManagedConnectionId), std::string(kManagedConnectionName),
                            std::string(kManagedConnectionProvider),
                            std::string(kManagedConnectionBaseUrl), std::move(token).value()};
}

}  // namespace tellora
