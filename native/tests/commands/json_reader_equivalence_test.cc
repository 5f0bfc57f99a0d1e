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
#include "support/rounds.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

using nlohmann::json;

// One entry for each level from the root: the "insert" of any op in the "delta" of any document.
// The reader is given this path to measure along, and measured_like walks the same one, so both
// sides agree on which strings become lengths.
const std::vector<std::string_view> kOpsInsertPath = {"documents", kAnyJsonElement, "delta",
                                                      "ops",       kAnyJsonElement, "insert"};

// Byte, depth and value limits in that order. With 5 levels and 40 values even short texts run
// into the second set's limits, which the document limits would let pass. Built once and returned
// by reference.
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
  // Must stay alive to the end of the function: root and the three iterators below point into its
  // tree.
  auto parsed = previous::parse_bounded_json(text, kMaxWorkspaceBytes);
  if (!parsed) return parsed.failure();
  const json& root = parsed.value();
  // A root that is no object makes all three iterators root.end(), so the one condition below
  // refuses it together with missing members.
  const auto documents = root.is_object() ? root.find("documents") : root.end();
  const auto version = root.is_object() ? root.find("version") : root.end();
  const auto active = root.is_object() ? root.find("activeId") : root.end();
  // The order decides which message wins: the count of documents and the types of version and
  // activeId are judged before any document is looked at. A version of 1.0 fails here, since it is
  // not stored as an integer.
  if (documents == root.end() || !documents->is_array() || documents->size() > 100 ||
      version == root.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1 ||
      active == root.end() || !active->is_string()) {
    return fail(kWorkspaceFieldMessage);
  }
  std::set<std::string_view> ids;
  // Stops at the first faulty document. A repeated id is noticed only once the document carrying
  // it has passed its own check.
  for (const json& document : *documents) {
    auto id = validate_document(document);
    if (!id) return id.failure();
    if (!ids.insert(id.value()).second) return fail(kDuplicateDocumentIdsMessage);
  }
  // With no documents any activeId string will do. The get_ref call relies on the is_string check
  // above.
  if (!ids.empty() && !ids.contains(active->get_ref<const std::string&>())) {
    return fail(kActiveDocumentMissingMessage);
  }
  return {};
}

// Whether every string at the ops' insert path of `full` stands in `measured` as its length.
bool measured_like(const json& full, const json& measured, std::size_t depth = 0) {
  // depth counts the path steps already taken. At the end of the path a string such as "a\n" must
  // stand as the length 2, while a value of another type must have been kept unchanged. Returning
  // here also keeps the index into kOpsInsertPath below in range.
  if (depth == kOpsInsertPath.size()) {
    return full.is_string() ? json_text_units(measured) == utf16_len(full.get<std::string>())
                            : full == measured;
  }
  // Equal sizes are what let the loops below walk only `full`: once each of its members has a
  // match, `measured` can hold nothing extra.
  if (full.type() != measured.type() || full.size() != measured.size()) return false;
  if (full.is_array() && kOpsInsertPath[depth] == kAnyJsonElement) {
    for (std::size_t i = 0; i < full.size(); ++i) {
      if (!measured_like(full[i], measured[i], depth + 1)) return false;
    }
    return true;
  }
  // Scalars land here, and so do arrays where the path names a key. The path cannot go on through
  // them, so nothing inside was measured and they must be equal.
  if (!full.is_object()) return full == measured;
  for (const auto& [key, value] : full.items()) {
    // Only the member the path names is followed further; its siblings must match exactly, so a
    // string measured in the wrong place is a difference.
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
    // Trees exist to compare only when both readers accept the text; a split verdict has already
    // failed on the line above.
    if (now && before) {
      EXPECT_EQ(now.value(), before.value());
    }
  }
  // The second reading turns the insert texts into lengths. The previous reader has no such mode
  // and builds the whole tree, so the values are compared through measured_like rather than for
  // equality.
  JsonLimits measured{kMaxWorkspaceBytes, kMaxJsonDepth, kMaxJsonValues, {}, kOpsInsertPath};
  const auto now = parse_bounded_json(text, measured);
  const auto before = previous::parse_bounded_json(text, kMaxWorkspaceBytes);
  EXPECT_EQ(test::outcome(now), test::outcome(before));
  if (now && before) {
    EXPECT_TRUE(measured_like(before.value(), now.value()));
  }
  // Compares messages and not just success, so two refusals for different reasons count as a
  // difference.
  EXPECT_EQ(test::message_of(validate_workspace(text)),
            test::message_of(previous_workspace_verdict(text)));
  // HasFailure looks at the whole running test, so an earlier failed expectation also makes this
  // false.
  return !::testing::Test::HasFailure();
}

std::vector<std::string> vector_inputs() {
  std::vector<std::string> texts;
  for (const char* file :
       {"bounded-json.json", "json-values.json", "workspace.json", "workspace-values.json",
        "document-file.json", "news-sources.json", "save-request.json"}) {
    for (const auto& c : test::read_vectors(file)) {
      // Vectors that declare more than 65,536 bytes are left out before their text is built; those
      // without a "bytes" member count as 0 and stay.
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
    // Either folder may be absent and is then skipped, so the result can be empty; the corpus test
    // checks for that.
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

// Workspaces whose documents reach each check that validate_workspace makes while they
// stream past, repeated keys included (the last member counts), one document of them
// failing in each way.
std::string workspace_of(const std::vector<std::string>& documents) {
  // The activeId is fixed to "b-1", the default id of document_with, so a workspace without that
  // id is refused even if its documents are sound.
  std::string text = R"({"version":1,"activeId":"b-1","documents":[)";
  for (std::size_t i = 0; i < documents.size(); ++i) {
    text += (i > 0 ? "," : "") + documents[i];
  }
  return text + "]}";
}

std::string document_with(std::string_view members, std::string_view id = "b-1") {
  // The caller's members come after the fixed ones, so a member like "id":7 repeats a key and, as
  // the last one, replaces the good value.
  return R"({"id":")" + std::string(id) + R"(","title":"Başlık","createdAt":"x","updatedAt":"y",)" +
         std::string(members) + "}";
}

std::string repeated(std::string_view piece, std::size_t times, std::string_view separator) {
  std::string text;
  // The separator goes before each piece but the first: "0" three times with "," gives 0,0,0,
  // ready to stand between brackets.
  for (std::size_t i = 0; i < times; ++i) (text += i > 0 ? separator : "") += piece;
  return text;
}

std::string numbered_keys(std::size_t count, std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    // Two keys with the value true give "k0":true,"k1":true without braces, so that callers can
    // join runs. Two runs joined repeat the same names: 32 and 32 make 64 members but only 32
    // distinct keys.
    text += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::string(value);
  }
  return text;
}

std::vector<std::string> streamed_check_workspaces() {
  const std::string ok_ops = R"("delta":{"ops":[{"insert":"a\n"}]})";
  const std::string source =
      R"({"id":"h_1","title":"Haber","sourceName":"Ajans","sourceUrl":"https://example.org/a","publishedAt":null})";
  // Each entry becomes the tail of one document. Many come in near pairs: 32 distinct attributes
  // and 33, values of 2,048 and 2,049 letters, insert texts of 2,000,000 letters in all and one
  // more. Some carry a second fault after the first, so the message also shows which check speaks
  // first. The sound document has to stay at the front, where a test expects it to be accepted.
  std::vector<std::string> members = {
      ok_ops,
      R"("delta":{"ops":[{"insert":"a"}],"ops":5})",
      R"("delta":{"ops":5,"ops":[{"insert":"a"}]})",
      R"("delta":{"ops":[{"insert":"a"}]},"delta":7)",
      R"("delta":7,"delta":{"x":[1,{"ops":2}],"ops":[{"insert":"a"}]})",
      R"("delta":{"ops":[]})",
      R"("delta":{})",
      R"("delta":{"ops":[1,{"insert":"a"}]})",
      R"("delta":{"ops":[[{"insert":"a"}]]})",
      R"("delta":{"ops":[{"insert":{"x":1},"insert":"a"}]})",
      R"("delta":{"ops":[{"insert":"a","insert":[1]}]})",
      R"("delta":{"ops":[{"insert":"a","attributes":{"b":[1],"b":true,"c":1.5,"d":"x"}}]})",
      R"("delta":{"ops":[{"insert":"a","attributes":{"b":true,"b":null}}]})",
      R"("delta":{"ops":[{"insert":"a","attributes":[1]},{"insert":1}]})",
      R"("delta":{"ops":[{"insert":"a","attributes":{"b":{}},"attributes":{}}]})",
      R"("delta":{"ops":[{"insert":"a","attributes":{)" + numbered_keys(33, "true") + "}}]}",
      R"("delta":{"ops":[{"insert":"a","attributes":{)" + numbered_keys(32, "true") + "," +
          numbered_keys(32, "1") + "}}]}",
      R"("delta":{"ops":[{"insert":"a","attributes":{"b":")" + std::string(2'048, 'x') +
          R"("}},{"insert":"b","attributes":{"b":")" + std::string(2'049, 'x') + R"("}}]})",
      R"("delta":{"ops":[{"insert":")" + std::string(1'000'000, 'a') + R"("},{"insert":")" +
          std::string(1'000'000, 'b') + R"("},{"insert":"c","attributes":5}]})",
      R"("delta":{"ops":[{"insert":")" + std::string(1'000'000, 'a') + R"("},{"insert":")" +
          std::string(1'000'001, 'b') + R"("},{"insert":1}]})",
      R"("delta":{"ops":[{"insert":1},)" + repeated("0", 50'000, ",") + "]}",
      R"("delta":{"ops":[)" + repeated(R"({"insert":"a"})", 50'000, ",") + "]}",
      ok_ops + R"(,"attribution":{"version":1,"contributions":[],"tokens":[{"a":[1,2]}]})",
      ok_ops + R"(,"attribution":{"version":1,"contributions":[],"tokens":[],"tokens":"x"})",
      ok_ops + R"(,"attribution":{"version":2,"contributions":[1,[2]],"tokens":[],"version":1})",
      ok_ops + R"(,"attribution":{"version":1.0,"contributions":[],"tokens":[]})",
      ok_ops + R"(,"attribution":{"version":1,"contributions":[],"tokens":[]},"attribution":[])",
      ok_ops + R"(,"attribution":{"version":1,"tokens":[]})",
      ok_ops + R"(,"attribution":{"version":1,"contributions":[)" + repeated("0", 2'001, ",") +
          R"(],"tokens":[]})",
      ok_ops + R"(,"attribution":{"version":1,"contributions":[],"tokens":[)" +
          repeated("{}", 100'001, ",") + "]}",
      ok_ops + R"(,"newsSources":[)" + source + "]",
      ok_ops + R"(,"newsSources":[)" + source + "," + source + "]",
      ok_ops + R"(,"newsSources":5,"newsSources":[])",
      ok_ops +
          R"(,"newsSources":[{"id":"h_1","title":"Haber","sourceName":"Ajans","sourceUrl":"https://example.org/a","publishedAt":null,"title":["x"],"title":"Yeni"}])",
      ok_ops + R"(,"newsSources":{"a":[)" + source + "]}",
      ok_ops + R"(,"id":7)",
      ok_ops + R"(,"id":"b-1 x")",
      ok_ops + R"(,"title":null)",
      ok_ops + R"(,"createdAt":"")",
      ok_ops + R"(,"unknown":{"delta":{"ops":5},"id":1})",
  };
  std::vector<std::string> texts;
  for (const std::string& member : members) texts.push_back(workspace_of({document_with(member)}));
  const std::string ok = document_with(ok_ops);
  texts.push_back(workspace_of({ok, document_with(ok_ops, "b-2"), "1", "[]", "null", ok}));
  texts.push_back(workspace_of({ok, ok}));
  // The faulty document and the sound one share an id, so the verdict shows whether the fault or
  // the repetition is reported.
  texts.push_back(workspace_of({document_with(R"("delta":5)"), ok}));
  // All 101 documents also share one id, yet the count must be what refuses them, as
  // previous_workspace_verdict checks it first.
  texts.push_back(workspace_of(std::vector<std::string>(101, ok)));
  texts.push_back(R"({"version":1,"activeId":"b-1","documents":[)" + document_with("\"delta\":5") +
                  R"(],"documents":[)" + ok + "]}");
  // Members that a repeated key replaces inside a document count no more, past the first
  // keys of an object too: three arrays of 400,000 values are within the value limit.
  const std::string many = "[" + repeated("0", 400'000, ",") + "]";
  for (std::size_t keys : {std::size_t{1}, std::size_t{12}}) {
    // Names the last key again, k0 of one key or k11 of twelve, so that each of the three arrays
    // replaces the value before it and 400,000 values remain.
    const std::string last = ",\"k" + std::to_string(keys - 1) + "\":" + many;
    const std::string object = "{" + numbered_keys(keys, "0") + last + last + last + "}";
    texts.push_back(workspace_of({document_with(ok_ops + ",\"x\":" + object)}));
  }
  // The same arrays as elements of one array replace nothing, so here all 1,200,000 values count.
  texts.push_back(
      workspace_of({document_with(ok_ops + ",\"x\":[" + many + "," + many + "," + many + "]")}));
  return texts;
}

// Pieces that change how the text around them reads: quotes, brackets, halves of characters, lone
// surrogates both raw and escaped, and a number too large for a double. The NUL needs its explicit
// length, or the view would be empty.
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
    // The position may be one past the last byte, so pieces can also be appended; the byte change
    // below therefore needs its own bounds check. An empty text draws no number here.
    const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    // At most 39 bytes, cut to what is left after the position, so that erase and repeat stay
    // inside the text.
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
  // Without this an empty corpus would run no comparison and still pass.
  ASSERT_FALSE(corpus.empty());
  for (const std::string& text : corpus) {
    if (!expect_same_reading(text)) return;
  }
}

TEST(JsonReaderEquivalence, WorkspacesGiveThePreviousVerdictsWhereEachDocumentCheckDecides) {
  const auto texts = streamed_check_workspaces();
  for (const std::string& text : texts) {
    if (!expect_same_reading(text)) return;
  }
  // Agreement alone would also hold if both sides refused everything; this shows that the
  // unchanged document is accepted.
  EXPECT_TRUE(validate_workspace(texts.front()));
  // A fixed seed makes mt19937 give the same sequence on every run, so a failing round can be
  // repeated. One draw more or less in mutate changes all the texts after it.
  std::mt19937 random(20261216);
  for (int round = 0; round < test::rounds(4'000); ++round) {
    const std::string& seed = texts[random() % texts.size()];
    // Long texts were already read unchanged above; drawing one here uses up the round, so fewer
    // mutations run than rounds are counted.
    if (seed.size() > 4'096) continue;
    if (!expect_same_reading(mutate(seed, random))) return;
  }
}

TEST(JsonReaderEquivalence, SeededMutationsGiveThePreviousVerdictsAndValues) {
  std::vector<std::string> seeds = {sample_workspace()};
  for (std::string& text : vector_inputs()) {
    if (text.size() <= 4'096) seeds.push_back(std::move(text));
  }
  // The sample must itself read alike and be valid, or half of the rounds below would start from a
  // text that is refused before its documents are reached.
  ASSERT_TRUE(expect_same_reading(seeds.front()));
  EXPECT_TRUE(validate_workspace(seeds.front()));
  std::mt19937 random(20261215);
  for (int round = 0; round < test::rounds(6'000); ++round) {
    // The sample workspace half of the time: its documents reach the per-document checks.
    const std::string& seed = round % 2 == 0 ? seeds.front() : seeds[random() % seeds.size()];
    if (!expect_same_reading(mutate(seed, random))) return;
  }
}

}  // namespace
}  // namespace tellora
