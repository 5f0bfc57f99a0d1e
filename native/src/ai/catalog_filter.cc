/*
 * Turns raw provider entries into the few fields the page shows and drops those that are not
 * usable text models. An entry may pass twice: reduce_catalog_entry trims it as its page arrives,
 * and normalize_catalog_entries later builds the record. Both go through listed_model_id and
 * name_member, and must keep reading the same members alike. The remaining code recognizes a local
 * runtime by address and catalogue, and searches a value for the connection's key.
 */
#include "ai/catalog_filter.h"

#include <unordered_map>
#include <vector>

#include "ai/cached_regex.h"
#include "ai/request_validation.h"
#include "ai/text_rules.h"
#include "commands/text_measures.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxNameUnits = 300;
constexpr std::size_t kMinSearchedKeyUnits = 8;

// Anchored at the start after optional prefixes and closed by `-` or the end: `sora-2` and
// `openai/sora` match, `soraya` does not.
constexpr std::string_view kExcludedFamilies =
    "(?i)^(?:openrouter/)?(?:openai/)?(?:gpt-image(?:-|$)|chatgpt-image(?:-|$)|gpt-(?:4o-(?:mini-)"
    "?transcribe|transcribe|live-transcribe)(?:-|$)|sora(?:-|$)|computer-use(?:-|$)|(?:o3|o4-mini)"
    "-deep-research(?:-|$))";
// Matches a whole segment anywhere in the id: `text-embedding-3-small` and `tts-1` are excluded,
// `mytts` is not.
constexpr std::string_view kExcludedSegments =
    "(?i)(?:^|[/_-])(?:embedding|embeddings|whisper|tts|dall-e|moderation|realtime)(?:[/_-]|$)";
// ASCII digits as the page's check of the catalogue reads them.
constexpr std::string_view kRuntimeVersionPattern =
    "^[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}(?:[-+][a-zA-Z0-9.-]{1,40})?$";

// A shown text (name or reason): trimmed, not blank, at most 300 units, no control below
// U+0020 or U+007F.
std::optional<std::string> shown_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string_view trimmed = trim_shown_text(value.get_ref<const std::string&>());
  if (trimmed.empty() || utf16_len(trimmed) > kMaxNameUnits || has_control_below_space(trimmed)) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

// Rejects only on evidence: an absent or differently typed member leaves the entry in. An
// `output_modalities` array without `text`, even an empty one, rules it out.
bool is_text_model(const Json& entry) {
  auto type = entry.find("model_type");
  if (type != entry.end() && type->is_string() && *type != "chat") return false;
  auto architecture = entry.find("architecture");
  if (architecture != entry.end() && architecture->is_object()) {
    auto modalities = architecture->find("output_modalities");
    if (modalities != architecture->end() && modalities->is_array()) {
      bool has_text = false;
      for (const auto& modality : *modalities) has_text = has_text || modality == "text";
      if (!has_text) return false;
    }
  }
  return true;
}

bool is_excluded(const std::string& id) {
  return cached_regex(kExcludedFamilies)->matches(id) ||
         cached_regex(kExcludedSegments)->matches(id);
}

// A missing or non-boolean member equals neither value, so the string "false" under `available`
// does not make a model unavailable.
bool is_flag(const Json& entry, const char* key, bool value) {
  auto found = entry.find(key);
  return found != entry.end() && found->is_boolean() && found->get<bool>() == value;
}

// The id of an entry that lists a usable text model; null for an entry left out whatever its
// other members.
const std::string* listed_model_id(const Json& entry) {
  if (!entry.is_object()) return nullptr;
  auto id = entry.find("id");
  if (id == entry.end() || !is_valid_model_id(*id)) return nullptr;
  const auto& text = id->get_ref<const std::string&>();
  if (is_reserved_model_id(text) || !is_text_model(entry) || is_excluded(text)) return nullptr;
  return &text;
}

// The member the name is read from: "name", else "display_name"; null when neither is there.
const Json* name_member(const Json& entry) {
  auto name = entry.find("name");
  if (name == entry.end()) name = entry.find("display_name");
  return name != entry.end() ? &*name : nullptr;
}

// `allowed` can only take availability away; an id it contains is still unavailable when flagged
// so or deprecated. A name that is missing or cannot be shown falls back to the id, and an
// unavailable record gets the default text when its reason cannot be shown.
std::optional<Json> normalize_entry(const Json& entry, const ModelIdSet* allowed) {
  const std::string* listed_id = listed_model_id(entry);
  if (listed_id == nullptr) return std::nullopt;
  const std::string& id = *listed_id;

  std::optional<std::string> name;
  if (const Json* name_value = name_member(entry)) name = shown_text(*name_value);

  bool available = !(allowed != nullptr && allowed->count(id) == 0) &&
                   !is_flag(entry, "available", false) && !is_flag(entry, "deprecated", true);
  Json model = {{"id", id}, {"name", name ? *name : id}, {"available", available}};
  if (!available) {
    auto reason_value = entry.find("unavailable_reason");
    std::optional<std::string> reason;
    if (reason_value != entry.end()) reason = shown_text(*reason_value);
    model["description"] = reason ? *reason : std::string(kModelUnavailableText);
  }
  return model;
}

// Uses an explicit stack instead of recursion, so deep nesting costs heap rather than call stack.
// An empty key would match every string; the length limit in reject_key_echo keeps it out.
bool holds_key(const Json& value, std::string_view key) {
  std::vector<const Json*> pending = {&value};
  while (!pending.empty()) {
    const Json* next = pending.back();
    pending.pop_back();
    if (next->is_string()) {
      if (next->get_ref<const std::string&>().find(key) != std::string::npos) return true;
    } else if (next->is_structured()) {
      for (const auto& member : *next) pending.push_back(&member);
    }
  }
  return false;
}

}  // namespace

// `model_type` and `architecture` are dropped because their verdict is already taken here; the
// second pass finds them absent and keeps the entry. Flags and reasons of the wrong type can go
// too, as normalize_entry treats them like missing ones.
Json reduce_catalog_entry(const Json& entry) {
  const std::string* id = listed_model_id(entry);
  if (id == nullptr) return nullptr;
  Json reduced = {{"id", *id}};
  // A name that is not a string still hides "display_name"; as null it is read alike.
  if (const Json* name = name_member(entry)) reduced["name"] = name->is_string() ? *name : Json();
  for (const char* flag : {"available", "deprecated"}) {
    auto found = entry.find(flag);
    if (found != entry.end() && found->is_boolean()) reduced[flag] = *found;
  }
  auto reason = entry.find("unavailable_reason");
  if (reason != entry.end() && reason->is_string()) reduced["unavailable_reason"] = *reason;
  return reduced;
}

// Lowers only A to Z by hand, so the result does not depend on the locale and bytes of multi-byte
// characters stay untouched.
bool is_reserved_model_id(std::string_view id) {
  std::string lowered(id);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lowered == "router" || lowered == "connector" || lowered == "tarn" || lowered == "lcm";
}

Json normalize_catalog_entries(const Json& entries, const ModelIdSet* allowed) {
  Json models = Json::array();
  if (!entries.is_array()) return models;
  std::unordered_map<std::string, std::size_t> positions;
  for (const auto& entry : entries) {
    auto model = normalize_entry(entry, allowed);
    if (!model) continue;
    const auto& id = (*model)["id"].get_ref<const std::string&>();
    // The map copies the id before the record that owns it is moved. For entries a, b, a the third
    // finds index 0 and overwrites it, giving two records with the later a still first.
    auto [position, added] = positions.try_emplace(id, models.size());
    if (added) {
      models.push_back(std::move(*model));
    } else {
      models[position->second] = std::move(*model);
    }
  }
  return models;
}

void append_missing_models(Json& list, const Json& earlier, const ModelIdSet& ids) {
  for (const auto& model : earlier) {
    // A record without a string `id` is appended as well, since nothing in `ids` can rule it out.
    auto id = model.find("id");
    if (id != model.end() && id->is_string() && ids.count(id->get<std::string>()) > 0) continue;
    list.push_back(model);
  }
}

ModelIdSet available_model_ids(const Json& models) {
  ModelIdSet ids;
  for (const auto& model : models) {
    auto id = model.find("id");
    if (id != model.end() && id->is_string() && is_flag(model, "available", true)) {
      ids.insert(id->get<std::string>());
    }
  }
  return ids;
}

ModelIdSet all_model_ids(const Json& models) {
  ModelIdSet ids;
  for (const auto& model : models) {
    auto id = model.find("id");
    if (id != model.end() && id->is_string()) ids.insert(id->get<std::string>());
  }
  return ids;
}

// Judges the base URL but builds the origin from the joined one, replacing its path and dropping
// its query. A base path of `/v1/` loses its trailing slash and is accepted; `/v1/api` is not.
std::optional<platform::Url> local_runtime_origin(const ResolvedConnection& connection) {
  auto joined = join_api_url(connection, "models");
  if (!joined || connection.provider != "custom") return std::nullopt;
  auto base = platform::parse_url(connection.base_url);
  if (!base) return std::nullopt;
  bool local = base->host == "localhost" || base->host == "127.0.0.1" || base->host == "[::1]";
  if (!local || base->port != 11434) return std::nullopt;
  std::string path = base->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.empty() && path != "/v1") return std::nullopt;
  platform::Url origin = std::move(joined).value();
  origin.path.assign(1, '/');  // not = "/": g++ 12 -O3 warns falsely (-Wrestrict)
  origin.query.reset();
  return origin;
}

bool is_runtime_version(std::string_view version) {
  return cached_regex(kRuntimeVersionPattern)->matches(version);
}

bool is_local_runtime_catalog(const ResolvedConnection& connection, const Json& catalog) {
  if (!local_runtime_origin(connection) || !catalog.is_object()) return false;
  auto runtime = catalog.find("localRuntime");
  if (runtime == catalog.end() || !runtime->is_object()) return false;
  auto kind = runtime->find("kind");
  auto version = runtime->find("version");
  return kind != runtime->end() && *kind == kLocalRuntimeKey && version != runtime->end() &&
         version->is_string() && is_runtime_version(version->get_ref<const std::string&>());
}

Result<> reject_key_echo(const Json& value, const ResolvedConnection& connection,
                         bool local_runtime) {
  // The exemption needs both the flag and this exact key; a local runtime with another key of 8 or
  // more units is searched like the rest. A hit refuses the whole value instead of cutting the key
  // out.
  if (local_runtime && connection.key == kLocalRuntimeKey) return {};
  if (utf16_len(connection.key) < kMinSearchedKeyUnits) return {};
  if (holds_key(value, connection.key)) return fail(kKeyEchoMessage);
  return {};
}

}  // namespace tellora
