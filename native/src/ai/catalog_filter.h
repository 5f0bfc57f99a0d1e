// What may reach the page of a provider's model list: `normalize_catalog_entries` keeps the
// models that write text and decides whether each is available; the recognition of a local
// model runtime on this computer; and the guard that refuses any reply that would show the
// connection's key.
//
// Pure functions; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/result.h"
#include "platform/url.h"
#include "settings/connection_rules.h"
#include "settings/maker_site.h"

namespace tellora {

inline constexpr std::string_view kKeyEchoMessage =
    "API yanıtı güvenli biçimde gösterilemedi. Anahtarın açığa çıkmasını önlemek için yanıt "
    "reddedildi.";
inline constexpr std::string_view kModelUnavailableText = "Şu an kullanılamıyor";
inline constexpr std::string_view kLocalRuntimeKey = "ollama";

using ModelIdSet = std::unordered_set<std::string>;

// "router", "connector", "tarn" and "lcm", ASCII letter case ignored.
bool is_reserved_model_id(std::string_view id);

// The `CatalogModel` records ({"available", "description"?, "id", "name"}) of the raw
// entries (a JSON array; anything else gives none) in list order; a later entry with an id
// already seen replaces the earlier record in its place. With `allowed`, a model whose id it
// lacks is unavailable.
nlohmann::json normalize_catalog_entries(const nlohmann::json& entries,
                                         const ModelIdSet* allowed = nullptr);

// What normalize_catalog_entries reads of one raw entry, whatever `allowed`: null for an entry
// it leaves out in any case, else an object of "id", the name it reads (under "name"; null
// when not a string) and the availability members it reads. The records of reduced entries
// are those of the raw ones, so a long list can drop the rest of each page early.
nlohmann::json reduce_catalog_entry(const nlohmann::json& entry);

// Appends to `list` every record of `earlier` whose "id" is not in `ids`, in order.
void append_missing_models(nlohmann::json& list, const nlohmann::json& earlier,
                           const ModelIdSet& ids);

// The "id" texts of the records whose "available" is true, and of all records.
ModelIdSet available_model_ids(const nlohmann::json& models);
ModelIdSet all_model_ids(const nlohmann::json& models);

// The origin (path "/") of a local model runtime: a "custom" connection on "localhost",
// "127.0.0.1" or "[::1]" with the port written as 11434 and the path empty, "/" or "/v1".
std::optional<platform::Url> local_runtime_origin(const ResolvedConnection& connection);

// Whether the runtime version text has the form the page accepts.
bool is_runtime_version(std::string_view version);

// A local runtime whose catalogue carries "localRuntime" of kind "ollama" and a version.
bool is_local_runtime_catalog(const ResolvedConnection& connection, const nlohmann::json& catalog);

// Refuses a value any of whose strings holds the connection's key. Not searched: the key
// "ollama" of a local runtime (`local_runtime`), and keys shorter than 8 UTF-16 units, which
// occur by chance in ids, dates and names.
Result<> reject_key_echo(const nlohmann::json& value, const ResolvedConnection& connection,
                         bool local_runtime);

}  // namespace tellora
