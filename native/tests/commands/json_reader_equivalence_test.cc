// The bounded JSON reader against its previous implementation (support/previous_json_reader):
// the same verdicts and values on the shared vectors, the fuzz corpus and seeded mutations
// of them, under the document limits and under small ones that reach the depth and count
// verdicts; and validate_workspace, which reads the documents' texts only as lengths,
// against the previous reader's whole tree checked document by document.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/bounded_json.h"
#include "documents/validation.h"
#include "support/previous_json_reader.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

using nlohmann::json;

const std::vector<std::string_view> kOpsInsertPath = {"documents", kAnyJsonElement, "delta",
                                                      "ops",       kAnyJsonElement, "insert"};

const std::vector<JsonLimits>& limit_sets() {
  static const std::vector<JsonLimits> sets = {
      {kMaxWorkspaceBytes, kMaxJsonDepth, kMaxJsonValues},
      {4'096, 5, 40},
      {1'000'000, 64, 60, {"args", "bytes"}},
  };
  return sets;
}

// The workspace verdict as it was: the previous reader's whole tree, then each document.
Result<> previous_workspace_verdict(std::string_view text) {
  auto parsed = previous::parse_bounded_json(text, kMaxWorkspaceBytes);
  if (!parsed) return parsed.failure();
  const json& root = parsed.value();
  const auto documents = root.is_object() ? root.find("documents") : root.end();
  const auto version = root.is_object() ? root.find("version") : root.end();
  const auto active = root.is_object() ? root.find("activeId") : root.end();
  if (documents == root.end() || !documents->is_array() || documents->size() > 100 ||
      version == root.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1 ||
      active == root.end() || !active->is_string()) {
    return fail(kWorkspaceFieldMessage);
  }
  std::set<std::string_view> ids;
  for (const json& document : *documents) {
    auto id = validate_document(document);
    if (!id) return id.failure();
    if (!ids.insert(id.value()).second) return fail(kDuplicateDocumentIdsMessage);
  }
  if (!ids.empty() && !ids.contains(active->get_ref<const std::string&>())) {
    return fail(kActiveDocumentMissingMessage);
  }
  return {};
}

// Whether every string at the ops' insert path of `full` stands in `measured` as its length.
bool measured_like(const json& full, const json& measured, std::size_t depth = 0) {
  if (depth == kOpsInsertPath.size()) {
    return full.is_string() ? json_text_units(measured) == utf16_len(full.get<std::string>())
                            : full == measured;
  }
  if (full.type() != measured.type() || full.size() != measured.size()) return false;
  if (full.is_array() && kOpsInsertPath[depth] == kAnyJsonElement) {
    for (std::size_t i = 0; i < full.size(); ++i) {
      if (!measured_like(full[i], measured[i], depth + 1)) return false;
    }
    return true;
  }
  if (!full.is_object()) return full == measured;
  for (const auto& [key, value] : full.items()) {
    const bool on_path = key == kOpsInsertPath[depth];
    if (on_path ? !measured_like(value, measured.at(key), depth + 1) : value != measured.at(key)) {
      return false;
    }
  }
  return true;
}

// False after the first difference, so that a loop over many texts stops there.
bool expect_same_reading(std::string_view text) {
  SCOPED_TRACE(testing::PrintToString(std::string(text.substr(0, 300))));
  for (const JsonLimits& limits : limit_sets()) {
    const auto now = parse_bounded_json(text, limits);
    const auto before = previous::parse_bounded_json(text, limits);
    EXPECT_EQ(test::outcome(now), test::outcome(before));
    if (now && before) {
      EXPECT_EQ(now.value(), before.value());
    }
  }
  JsonLimits measured{kMaxWorkspaceBytes, kMaxJsonDepth, kMaxJsonValues, {}, kOpsInsertPath};
  const auto now = parse_bounded_json(text, measured);
  const auto before = previous::parse_bounded_json(text, kMaxWorkspaceBytes);
  EXPECT_EQ(test::outcome(now), test::outcome(before));
  if (now && before) {
    EXPECT_TRUE(measured_like(before.value(), now.value()));
  }
  EXPECT_EQ(test::message_of(validate_workspace(text)),
            test::message_of(previous_workspace_verdict(text)));
  return !::testing::Test::HasFailure();
}

std::vector<std::string> vector_inputs() {
  std::vector<std::string> texts;
  for (const char* file :
       {"bounded-json.json", "json-values.json", "workspace.json", "workspace-values.json",
        "document-file.json", "news-sources.json", "save-request.json"}) {
    for (const auto& c : test::read_vectors(file)) {
      if (c.value("bytes", std::size_t{0}) > 65'536) continue;
      texts.push_back(test::vector_text(c.at("input"), c));
    }
  }
  return texts;
}

// The committed seeds, and what a local fuzzing run has found when there is one.
std::vector<std::string> fuzz_corpus() {
  std::vector<std::string> texts;
  for (const char* folder :
       {TELLORA_FUZZ_SEEDS "/bounded_json", TELLORA_FUZZ_FINDINGS "/bounded_json"}) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return texts;
}

// Two documents with what the reader treats apart: Turkish text longer than a word, escapes,
// lone and paired surrogate escapes, formats, records and a news source.
std::string sample_workspace() {
  const std::string sentence =
      "Yapay zekâ desteğiyle yazılan bu paragraf Türkçe harfler (ç, ğ, ı, ö, ş, ü) içerir. ";
  return R"({"version":1,"activeId":"b-2","documents":[)"
         R"({"id":"b-1","title":"Başlık \ud83d\ude00","createdAt":"2026-01-05T09:30:00Z",)"
         R"("updatedAt":"2026-01-05T09:30:00Z","delta":{"ops":[{"insert":")" +
         sentence + sentence +
         R"(\n"},{"insert":"kesik \ud800 \udc00 \"tırnak\" \\ \/ \t…😀","attributes":{"bold":true,"header":2,"color":"#7451b8"}}]},)"
         R"("attribution":{"version":1,"contributions":[],"tokens":[{"id":"t1","start":0,"end":4}]},)"
         R"("newsSources":[{"id":"h_1","title":"Haber","sourceName":"Ajans","sourceUrl":"https://example.org/a","publishedAt":null}]},)"
         R"({"id":"b-2","title":"İkinci","createdAt":"x","updatedAt":"y","delta":{"ops":[{"insert":")" +
         sentence + R"("},{"insert":"\u00e7\u011f\n"}]}}]})";
}

constexpr std::array<std::string_view, 20> kInsertions = {
    "\"",
    "\\",
    std::string_view("\0", 1),
    "\x1F",
    "\xC3\xA7",
    "\xC3",
    "\xA7",
    "\xED\xA0\x80",
    "\xF0\x9F\x98\x80",
    "\\ud800",
    "\\udc00",
    "\\u00e7",
    "\\ud83d\\ude00",
    "{",
    "[",
    "]",
    "}",
    ",",
    ":",
    "1e400",
};

// One to four random edits: a byte changed, a piece inserted, a range removed or repeated (a
// repeated member is a repeated key), or the end cut.
std::string mutate(std::string text, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < edits; ++i) {
    const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    const std::size_t length = std::min<std::size_t>(random() % 40, text.size() - at);
    switch (random() % 5) {
      case 0:
        if (at < text.size()) text[at] = static_cast<char>(random() % 256);
        break;
      case 1:
        text.insert(at, kInsertions[random() % kInsertions.size()]);
        break;
      case 2:
        text.erase(at, length);
        break;
      case 3:
        text.insert(at, text.substr(at, length));
        break;
      default:
        text.resize(at);
        break;
    }
  }
  return text;
}

TEST(JsonReaderEquivalence, SharedVectorsGiveThePreviousVerdictsAndValues) {
  for (const std::string& text : vector_inputs()) {
    if (!expect_same_reading(text)) return;
  }
}

TEST(JsonReaderEquivalence, FuzzCorpusGivesThePreviousVerdictsAndValues) {
  const auto corpus = fuzz_corpus();
  ASSERT_FALSE(corpus.empty());
  for (const std::string& text : corpus) {
    if (!expect_same_reading(text)) return;
  }
}

TEST(JsonReaderEquivalence, SeededMutationsGiveThePreviousVerdictsAndValues) {
  std::vector<std::string> seeds = {sample_workspace()};
  for (std::string& text : vector_inputs()) {
    if (text.size() <= 4'096) seeds.push_back(std::move(text));
  }
  ASSERT_TRUE(expect_same_reading(seeds.front()));
  EXPECT_TRUE(validate_workspace(seeds.front()));
  std::mt19937 random(20261215);
  for (int round = 0; round < 6'000; ++round) {
    // The sample workspace half of the time: its documents reach the per-document checks.
    const std::string& seed = round % 2 == 0 ? seeds.front() : seeds[random() % seeds.size()];
    if (!expect_same_reading(mutate(seed, random))) return;
  }
}

}  // namespace
}  // namespace tellora
