/*
 * Checks the native validators against shared JSON vectors, then against inputs written here for
 * limits, repeated keys and ill-formed bytes. The vector tests turn a case into text, run one
 * validator and compare its outcome with the case's "native" value. The last test applies the same
 * validators, and the print preparation, to files written by the page, found through an
 * environment variable.
 */
#include "documents/validation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/bounded_json.h"
#include "outputs/print_commands.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

using nlohmann::json;

std::string input_of(const json& c) { return test::vector_text(c.at("input"), c); }

TEST(ValidationVectors, Workspaces) {
  for (const auto& c : test::read_vectors("workspace.json")) {
    SCOPED_TRACE(c.at("about").get<std::string>());
    EXPECT_EQ(test::outcome(validate_workspace(input_of(c))), c.at("native"));
  }
}

TEST(ValidationVectors, WorkspacesAtTheValueLimit) {
  // This vector file may be absent; the test is then skipped instead of failing.
  if (!test::has_vectors("workspace-values.json")) GTEST_SKIP() << "no workspace-values.json";
  for (const auto& c : test::read_vectors("workspace-values.json")) {
    SCOPED_TRACE(c.at("about").get<std::string>());
    EXPECT_EQ(test::outcome(validate_workspace(input_of(c))), c.at("native"));
  }
}

TEST(ValidationVectors, DocumentFiles) {
  for (const auto& c : test::read_vectors("document-file.json")) {
    SCOPED_TRACE(c.at("about").get<std::string>());
    // A case without "expectedId" accepts whatever id the file holds, so nullopt must stay
    // distinct from an empty id.
    std::optional<std::string> expected_id;
    if (c.contains("expectedId")) expected_id = c.at("expectedId").get<std::string>();
    EXPECT_EQ(test::outcome(validate_document_file(input_of(c), expected_id)), c.at("native"));
  }
}

TEST(ValidationVectors, NewsSources) {
  for (const auto& c : test::read_vectors("news-sources.json")) {
    SCOPED_TRACE(c.at("about").get<std::string>());
    // validate_news_sources takes a parsed value, so the text goes through the bounded parser
    // first. A parse failure stops the test here and is not compared with the case's verdict.
    const auto value = parse_bounded_json(input_of(c), kMaxDocumentFileBytes);
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(test::outcome(validate_news_sources(value.value())), c.at("native"));
  }
}

TEST(ValidationVectors, SaveRequests) {
  for (const auto& c : test::read_vectors("save-request.json")) {
    SCOPED_TRACE(c.at("about").get<std::string>());
    const auto result = validate_save_request(input_of(c), c.at("format").get<std::string>(),
                                              c.at("documentId").get<std::string>());
    EXPECT_EQ(test::outcome(result), c.at("native"));
  }
}

TEST(ValidationVectors, CleanTexts) {
  for (const auto& c : test::read_vectors("clean-text.json")) {
    SCOPED_TRACE(c.at("about").get<std::string>());
    EXPECT_EQ(is_clean_text(c.at("text").get<std::string>(), c.at("maxUnits").get<std::size_t>()),
              c.at("clean").get<bool>());
  }
}

TEST(Validation, CleanTextWithIllFormedBytesStaysDefined) {
  EXPECT_TRUE(is_clean_text("\xED\xA0\x80", 1));  // a lone surrogate is one unit, not blank
  EXPECT_FALSE(is_clean_text("\xED\xA0\x80", 0));
  EXPECT_TRUE(is_clean_text("a\xFF", 3));
  // A lead byte with nothing after it still counts, and reading must stop at the end of the text.
  EXPECT_TRUE(is_clean_text("\xC2", 1));
  // The limit of 5 leaves ample room for two bytes, so the control character causes the refusal,
  // not the length.
  EXPECT_FALSE(is_clean_text("\x1F\xC2", 5));
}

// Documents are checked as they are read; the verdict is still that of the list the parsed
// value keeps: the last of a repeated key, only at the root, after the root's own fields.
TEST(Validation, WorkspaceChecksTheDocumentsThatTheValueKeeps) {
  const std::string a =
      R"({"id":"a","title":"","createdAt":"x","updatedAt":"y","delta":{"ops":[]}})";
  const std::string b =
      R"({"id":"b","title":"","createdAt":"x","updatedAt":"y","delta":{"ops":[]}})";
  // Lacks the other fields, so it fails wherever the validator judges it; a case that passes with
  // it proves that its list was dropped.
  const std::string bad = R"({"id":"a"})";
  const std::string head = R"({"version":1,"activeId":"a",)";
  // Gives a list of `count` zeros, which counts as count + 1 values because the list is a value
  // too. It needs a count of at least 1.
  auto zeros = [](std::size_t count) {
    std::string list = "[0";
    for (std::size_t i = 1; i < count; ++i) list += ",0";
    return list + "]";
  };
  // One bad document and 100 good ones with the same id make 101. The expected answer is the
  // workspace message, so the length of the list decides before the bad entry or the repeated ids
  // do.
  std::string many = bad;
  for (int i = 0; i < 100; ++i) many += "," + a;
  // What the checks do not read of a document is still read whole: counted (12 values
  // around `x`), nested at most 64 deep (`x` opens at 4), and well-formed.
  auto a_with = [](const std::string& x) {
    return R"({"version":1,"activeId":"a","documents":[{"id":"a","title":"","createdAt":"x","updatedAt":"y","delta":{"ops":[]},"x":)" +
           x + "}]}";
  };
  // With `x` opening at level 4, 61 brackets reach level 64 and pass; 62 reach level 65 and are
  // refused.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string text;
    std::string_view message;
  };
  // Values under a replaced key stop counting. Lists of 600,000 and 500,000 zeros under the same
  // key leave only the second, which fails as documents and not by size. A further 500,000 under
  // "x" are kept beside it, so the total passes 1,000,000. An empty last list is valid although
  // "activeId" is "a": that id need not name a listed document.
  const Case cases[] = {
      {head + R"("documents":[)" + bad + R"(],"documents":[)" + a + "]}", ""},
      {head + R"("documents":[)" + a + R"(],"documents":[]})", ""},
      {head + R"("documents":[)" + a + R"(],"documents":[)" + b + "," + b + "]}",
       kDuplicateDocumentIdsMessage},
      {head + R"("documents":[)" + a + R"(],"documents":5})", kWorkspaceFieldMessage},
      {R"({"documents":[)" + bad + R"(],"version":2,"activeId":"a"})", kWorkspaceFieldMessage},
      {head + R"("documents":[)" + many + "]}", kWorkspaceFieldMessage},
      {head + R"("x":{"documents":[)" + bad + R"(]},"documents":[)" + a + "]}", ""},
      {R"([{"documents":[)" + bad + "]}]", kWorkspaceFieldMessage},
      {head + R"("documents":[)" + zeros(600'000) + R"(],"documents":[)" + a + "]}", ""},
      {head + R"("documents":[)" + zeros(600'000) + R"(],"documents":[)" + zeros(500'000) + "]}",
       kDocumentTextMessage},
      {head + R"("documents":[)" + zeros(600'000) + R"(],"documents":[)" + zeros(500'000) +
           R"(],"x":)" + zeros(500'000) + "}",
       kJsonTooLargeMessage},
      {a_with(zeros(999'988)), ""},
      {a_with(zeros(999'989)), kJsonTooLargeMessage},
      {a_with(R"({"k":)" + zeros(600'000) + R"(,"k":)" + zeros(399'988) + "}"), ""},
      {a_with(nested(61)), ""},
      {a_with(nested(62)), kJsonTooDeepMessage},
      {a_with(R"([{"k":[1,{"n":01}]}])"), kJsonUnreadableMessage},
  };
  for (const auto& c : cases) {
    // Some texts hold over a million characters, so the trace shows only the start.
    SCOPED_TRACE(c.text.substr(0, 120));
    const auto checked = validate_workspace(c.text);
    EXPECT_EQ(checked ? "" : checked.error(), c.message);
  }
}

TEST(Validation, DocumentAnswersItsIdInsideTheValue) {
  const json document = json::parse(R"({"id":"doc-7","title":"","createdAt":"x","updatedAt":"y",
                                        "delta":{"ops":[]}})");
  const auto id = validate_document(document);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(id.value(), "doc-7");
  // Equal addresses show that the id is a view into the document's own string, not a copy. It must
  // not be used after the document is changed or destroyed.
  EXPECT_EQ(id.value().data(), document.at("id").get_ref<const std::string&>().data());
}

TEST(Validation, DocumentThatIsNoObjectHasNoId) {
  for (const json& value : {json(), json::array(), json("doc-1"), json(1)}) {
    EXPECT_EQ(test::message_of(validate_document(value)), kDocumentTextMessage) << value;
  }
}

TEST(Validation, NewsSourcesInsideADocumentAreChecked) {
  json document = json::parse(R"({"id":"d","title":"","createdAt":"x","updatedAt":"y",
                                  "delta":{"ops":[]}})");
  // A null is not the same as an absent key: the document passes without "newsSources", but a null
  // there is refused. An empty list is allowed.
  document["newsSources"] = nullptr;
  EXPECT_EQ(test::message_of(validate_document(document)), kNewsSourceMessage);
  document["newsSources"] = json::array();
  EXPECT_TRUE(validate_document(document).ok());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The page's codec writes a corpus of workspaces and document files; everything it writes
// must pass the native checks unchanged.
TEST(PageCorpus, NativeChecksAcceptEveryFileThePageWrites) {
  const char* folder = std::getenv("TELLORA_PAGE_CORPUS");
  if (folder == nullptr || *folder == '\0') {
    GTEST_SKIP() << "TELLORA_PAGE_CORPUS is not set; no page corpus to check";
  }
  std::size_t checked = 0;
  // Only the folder itself is read, not its subfolders.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const bool workspace = name.starts_with("workspace-") && name.ends_with(".json");
    const bool document = name.starts_with("document-") && name.ends_with(".tlra");
    const bool page = name.starts_with("export-") && name.ends_with(".html");
    const bool print = name.starts_with("print-") && name.ends_with(".html");
    // Both prefix and extension must fit, so other files in the folder are skipped and do not fail
    // the test.
    if (!entry.is_regular_file() || (!workspace && !document && !page && !print)) continue;
    SCOPED_TRACE(name);
    const std::string text = read_file(entry.path());
    // A print page starts with an empty, successful result, because its check returns prepared
    // HTML instead of a plain verdict; the block below copies only a failure over.
    Result<> result = workspace  ? validate_workspace(text)
                      : document ? validate_document_file(text)
                      : page     ? validate_export_html(text)
                                 : Result<>();
    if (print) {
      if (auto prepared = prepare_print_html(text); !prepared) result = prepared.failure();
    }
    EXPECT_TRUE(result.ok()) << result.error();
    ++checked;
  }
  // Without this, an empty folder or a changed naming scheme would pass with nothing checked.
  EXPECT_GT(checked, 0u) << "no workspace-*.json, document-*.tlra or *.html in " << folder;
}

}  // namespace
}  // namespace tellora
