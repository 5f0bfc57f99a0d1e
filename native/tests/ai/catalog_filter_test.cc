/*
 * Checks how raw model lists from providers become the catalogue records the app shows, and which
 * answers are refused. Entries are filtered, given a name and an availability, and merged by id; a
 * reduced form of an entry must lead to the same record. Availability can come from the entry
 * itself or from a set of allowed ids, which is how a provider's list limits a separate catalogue.
 * The later tests cover recognising a runtime on this computer and refusing answers that repeat
 * the API key.
 */
#include "ai/catalog_filter.h"

#include <gtest/gtest.h>

namespace tellora {
namespace {

using Json = nlohmann::json;

// Keeps the order of the list, so the comparisons below also check where a model ends up. A record
// without a string id throws and fails the test.
std::vector<std::string> ids_of(const Json& models) {
  std::vector<std::string> ids;
  for (const auto& model : models) ids.push_back(model.at("id").get<std::string>());
  return ids;
}

TEST(NormalizeCatalogEntries, KeepsOnlyTextModelsWithUsableIds) {
  // The first seven entries survive. "ttsx" and "realtimeish" show that a listed word inside a
  // longer one does not exclude a model, while "tts-1-hd" and "gpt-4o-realtime-preview" are
  // dropped. A model_type of the wrong type is ignored, but an empty output_modalities list
  // excludes the model. Ids with a space, with 301 characters or of another type are unusable, and
  // entries that are no objects are skipped without failing the list.
  Json entries = Json::array({
      {{"id", "gpt-4o"}},
      {{"id", "chat-model"}, {"model_type", "chat"}},
      {{"id", "multi"}, {"architecture", {{"output_modalities", {"text", "image"}}}}},
      {{"id", "gpt-4o-mini"}},
      {{"id", "ttsx"}},
      {{"id", "realtimeish"}},
      {{"id", "typed"}, {"model_type", 5}},
      {{"id", "embedder"}, {"model_type", "embedding"}},
      {{"id", "painter"}, {"architecture", {{"output_modalities", {"image"}}}}},
      {{"id", "silent"}, {"architecture", {{"output_modalities", Json::array()}}}},
      {{"id", "gpt-image-1"}},
      {{"id", "openrouter/openai/gpt-image-1"}},
      {{"id", "gpt-4o-mini-transcribe"}},
      {{"id", "sora-2"}},
      {{"id", "computer-use-preview"}},
      {{"id", "o4-mini-deep-research"}},
      {{"id", "text-embedding-3-large"}},
      {{"id", "whisper-1"}},
      {{"id", "tts-1-hd"}},
      {{"id", "dall-e-3"}},
      {{"id", "omni-moderation-latest"}},
      {{"id", "gpt-4o-realtime-preview"}},
      {{"id", "Router"}},
      {{"id", "TARN"}},
      {{"id", "lcm"}},
      {{"id", "a b"}},
      {{"id", std::string(301, 'a')}},
      {{"id", 7}},
      "gpt-5",
      nullptr,
  });
  EXPECT_EQ(ids_of(normalize_catalog_entries(entries)),
            (std::vector<std::string>{"gpt-4o", "chat-model", "multi", "gpt-4o-mini", "ttsx",
                                      "realtimeish", "typed"}));
  EXPECT_EQ(normalize_catalog_entries(Json::object()), Json::array());
}

TEST(NormalizeCatalogEntries, ChoosesNamesReasonsAndAvailability) {
  // A name that is present but not text blocks display_name: "b" falls back to its id and not to
  // "Bee". Trimming also removes U+0085 and U+FEFF, so the name of "d" becomes empty and its id is
  // used, as it is for the tab inside "bad\tname". deprecated: true outweighs available: true.
  // Values that are not booleans are ignored, so "h" stays available and loses its reason. A
  // reason of 301 characters is replaced by the standard text.
  Json entries = Json::array({
      {{"id", "a"}, {"name", "  "}},
      {{"id", "b"}, {"name", 5}, {"display_name", "Bee"}},
      {{"id", "c"}, {"display_name", " Sea \u0085"}},
      {{"id", "d"}, {"name", "\ufeff"}},
      {{"id", "e"}, {"name", "bad\tname"}},
      {{"id", "f"}, {"available", true}, {"deprecated", true}},
      {{"id", "g"}, {"available", false}, {"unavailable_reason", "  Bakımda  "}},
      {{"id", "h"}, {"available", "no"}, {"deprecated", "yes"}, {"unavailable_reason", "x"}},
      {{"id", "i"}, {"available", false}, {"unavailable_reason", std::string(301, 'r')}},
  });
  Json expected = Json::array({
      {{"id", "a"}, {"name", "a"}, {"available", true}},
      {{"id", "b"}, {"name", "b"}, {"available", true}},
      {{"id", "c"}, {"name", "Sea"}, {"available", true}},
      {{"id", "d"}, {"name", "d"}, {"available", true}},
      {{"id", "e"}, {"name", "e"}, {"available", true}},
      {{"id", "f"}, {"name", "f"}, {"available", false}, {"description", "Şu an kullanılamıyor"}},
      {{"id", "g"}, {"name", "g"}, {"available", false}, {"description", "Bakımda"}},
      {{"id", "h"}, {"name", "h"}, {"available", true}},
      {{"id", "i"}, {"name", "i"}, {"available", false}, {"description", "Şu an kullanılamıyor"}},
  });
  EXPECT_EQ(normalize_catalog_entries(entries), expected);
}

TEST(NormalizeCatalogEntries, AllowedSetsAndDuplicatesAndMerging) {
  // "b" calls itself available, but it is not in the allowed set, so the set wins and the standard
  // reason is added.
  ModelIdSet allowed = {"a"};
  auto models = normalize_catalog_entries(
      Json::array({{{"id", "a"}}, {{"id", "b"}, {"available", true}}}), &allowed);
  EXPECT_EQ(models[1], (Json{{"id", "b"},
                             {"name", "b"},
                             {"available", false},
                             {"description", "Şu an kullanılamıyor"}}));
  // An empty set differs from no set: a null pointer sets no limit, while an empty set makes every
  // model unavailable.
  ModelIdSet none;
  EXPECT_FALSE(normalize_catalog_entries(Json::array({{{"id", "a"}}}), &none)[0]["available"]);

  // A repeated id keeps the place of its first entry and takes the content of its last: "m" stays
  // ahead of "x" but is named "second".
  auto duplicates = normalize_catalog_entries(Json::array(
      {{{"id", "m"}, {"name", "first"}}, {{"id", "x"}}, {{"id", "m"}, {"name", "second"}}}));
  EXPECT_EQ(ids_of(duplicates), (std::vector<std::string>{"m", "x"}));
  EXPECT_EQ(duplicates[0]["name"], "second");

  // Plays through the merge of two lists. p1 and p3 are available at the provider, so only they
  // may be available in the catalogue.
  auto provider = normalize_catalog_entries(
      Json::array({{{"id", "p1"}}, {{"id", "p2"}, {"available", false}}, {{"id", "p3"}}}));
  auto available = available_model_ids(provider);
  EXPECT_EQ(available, (ModelIdSet{"p1", "p3"}));
  auto catalog = normalize_catalog_entries(
      Json::array({{{"id", "p2"}}, {{"id", "c1"}}, {{"id", "p1"}}}), &available);
  // Adds the provider's models whose ids the catalogue lacks, here p3 alone, behind the existing
  // ones. p2 is already present and is not added again.
  append_missing_models(catalog, provider, all_model_ids(catalog));
  EXPECT_EQ(ids_of(catalog), (std::vector<std::string>{"p2", "c1", "p1", "p3"}));
  EXPECT_FALSE(catalog[0]["available"]);  // the provider list has it unavailable
  EXPECT_FALSE(catalog[1]["available"]);  // the provider list lacks it
  EXPECT_TRUE(catalog[2]["available"]);
}

// Whatever a raw entry holds beside what is read, its reduced form gives the same record.
TEST(NormalizeCatalogEntries, ReducedEntriesGiveTheSameRecords) {
  // 200 nested arrays, beside a string of 100,000 characters, stand for members that the reduction
  // has to leave behind.
  Json deep = Json::array();
  for (int i = 0; i < 200; ++i) deep = Json::array({deep});
  Json entries = Json::array({
      {{"id", "a"}, {"name", "Ad"}, {"extra", deep}, {"more", std::string(100'000, 'x')}},
      {{"id", "b"}, {"name", 5}, {"display_name", "Bee"}},
      {{"id", "c"}, {"name", nullptr}, {"display_name", "Sea"}},
      {{"id", "d"}, {"display_name", " Dee "}, {"available", "yes"}, {"deprecated", 0}},
      {{"id", "e"}, {"available", false}, {"unavailable_reason", Json::array({"x"})}},
      {{"id", "f"}, {"deprecated", true}, {"unavailable_reason", "  Eski  "}},
      {{"id", "g"}, {"available", true}, {"unavailable_reason", "Bakımda"}},
      {{"id", "h"}, {"model_type", "chat"}, {"architecture", {{"output_modalities", "x"}}}},
      {{"id", "i"}, {"architecture", {{"output_modalities", {"image"}}}}, {"name", "I"}},
      {{"id", "b"}, {"name", "Later Bee"}, {"junk", {{"id", "x"}, {"name", "y"}}}},
      {{"id", "whisper-1"}, {"name", "Whisper"}},
      {{"id", "a b"}},
      {{"ID", "j"}},
      Json::array({{{"id", "k"}}}),
      "l",
      nullptr,
  });
  // Every entry is reduced on its own, and unusable ones give a null instead of being left out.
  // Positions and length therefore match the raw list, which the size check below relies on.
  Json reduced = Json::array();
  for (const auto& entry : entries) reduced.push_back(reduce_catalog_entry(entry));
  ModelIdSet some = {"a", "b", "d"};
  ModelIdSet none;
  // The same comparison runs without a limit, with some ids allowed and with none, as the allowed
  // set changes availability and description.
  const ModelIdSet* const allowed_sets[] = {nullptr, &some, &none};
  for (const ModelIdSet* allowed : allowed_sets) {
    EXPECT_EQ(normalize_catalog_entries(reduced, allowed),
              normalize_catalog_entries(entries, allowed));
  }
  EXPECT_EQ(reduced.size(), entries.size());
  // Only members that influence the record remain; the deep array and the long string are gone.
  EXPECT_EQ(reduced[0], (Json{{"id", "a"}, {"name", "Ad"}}));
  // Entry 13 is an array that wraps an object, which is not searched for a model.
  EXPECT_EQ(reduced[13], nullptr);
}

// The provider can be replaced so that one address can be tried under several providers.
ResolvedConnection custom(std::string base, std::string provider = "custom") {
  return {"c1", "Yerel", std::move(provider), std::move(base), "ollama"};
}

TEST(LocalRuntime, IsACustomConnectionOnThisComputerAtPort11434) {
  struct Case {
    ResolvedConnection connection;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {custom("http://localhost:11434/v1/"), "http://localhost:11434/"},
      {custom("http://127.0.0.1:11434"), "http://127.0.0.1:11434/"},
      {custom("http://[::1]:11434/"), "http://[::1]:11434/"},
      {custom("https://localhost:11434/v1"), "https://localhost:11434/"},
      {custom("http://localhost:8080/v1"), std::nullopt},
      {custom("http://localhost/v1"), std::nullopt},
      {custom("http://localhost:11434/api"), std::nullopt},
      {custom("http://192.168.1.2:11434"), std::nullopt},
      {custom("http://localhost:11434", "gateway"), std::nullopt},
      {custom("http://localhost:11434", "openai"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto origin = local_runtime_origin(c.connection);
    EXPECT_EQ(origin ? std::optional(origin->href()) : std::nullopt, c.origin)
        << c.connection.base_url << " " << c.connection.provider;
  }

  auto runtime = custom("http://localhost:11434");
  Json catalog = {{"localRuntime", {{"kind", "ollama"}, {"version", "0.12.3"}}}};
  EXPECT_TRUE(is_local_runtime_catalog(runtime, catalog));
  for (const char* version : {"0.12.3-rc1", "1.2.3+build.5"}) {
    catalog["localRuntime"]["version"] = version;
    EXPECT_TRUE(is_local_runtime_catalog(runtime, catalog)) << version;
  }
  // These have two parts, a four-digit first number, a line end, a hyphen with nothing behind it,
  // and an Arabic-Indic digit. The version must match as a whole and in ASCII.
  for (const char* version : {"1.2", "1234.1.1", "1.2.3\n", "1.2.3-", "\u0661.2.3"}) {
    catalog["localRuntime"]["version"] = version;
    EXPECT_FALSE(is_local_runtime_catalog(runtime, catalog)) << version;
  }
  catalog["localRuntime"] = {{"kind", "other"}, {"version", "1.2.3"}};
  EXPECT_FALSE(is_local_runtime_catalog(runtime, catalog));
  // The record itself is acceptable here, so port 1 alone causes the refusal: the connection is
  // checked as well as the catalogue.
  EXPECT_FALSE(
      is_local_runtime_catalog(custom("http://localhost:1"),
                               {{"localRuntime", {{"kind", "ollama"}, {"version", "1.2.3"}}}}));
}

TEST(RejectKeyEcho, FindsTheKeyInAnyStringButNotInKeys) {
  ResolvedConnection connection{"c1", "A", "openai", "https://x.example", "sk-secret-123"};
  Json quoted = {{"models", {{{"id", "m"}, {"description", "your key sk-secret-123 works"}}}}};
  EXPECT_EQ(reject_key_echo(quoted, connection, false).error(), kKeyEchoMessage);
  // Nests 100 arrays and puts the key in the innermost one, inside a longer string. The search
  // must reach any such depth and match substrings. The pointer stays valid because an outer array
  // is not changed again once its child has been entered.
  Json deep = Json::array();
  Json* at = &deep;
  for (int i = 0; i < 100; ++i) {
    at->push_back(Json::array());
    at = &(*at)[0];
  }
  at->push_back("..sk-secret-123..");
  EXPECT_FALSE(reject_key_echo(deep, connection, false));
  EXPECT_TRUE(reject_key_echo({{"sk-secret-123", 1}}, connection, false));
  // The value is the key without its last character; a partial key is no match.
  EXPECT_TRUE(reject_key_echo({{"id", "sk-secret-12"}}, connection, false));

  connection.key = "ollama";
  Json runtime = {{"models", {{{"id", "ollama/llama3"}}}}};
  EXPECT_TRUE(reject_key_echo(runtime, connection, true));
  // Keys shorter than 8 units occur by chance in ids and dates: not searched.
  connection.key = "x";
  EXPECT_TRUE(reject_key_echo({{"id", "gpt-x"}}, connection, false));
  // Eight characters is the shortest key that is searched for, so this value is refused although
  // it could be a harmless number.
  connection.key = "12345678";
  EXPECT_FALSE(reject_key_echo({{"createdAt", "12345678"}}, connection, false));
}

}  // namespace
}  // namespace tellora
