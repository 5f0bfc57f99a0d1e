/*
 * Puts files on disk, queues a dialog answer that points to one and checks what the open command
 * returns. The extension picks the kind: the program's own files come back as text with a token,
 * other text files without one, and PDF and DOCX files as bytes. A token is the key of an entry in
 * the store's selections, which keeps the canonical path and the digest of the file. The number of
 * such entries is limited, so the tests also check which ways of opening take one.
 */
#include <gtest/gtest.h>

#include <regex>

#include "commands/bounded_json.h"
#include "commands/file_access.h"
#include "documents/document_commands.h"
#include "documents/file_names.h"
#include "documents/file_operation.h"
#include "documents/validation.h"
#include "platform/command_channel.h"
#include "support/commands_fixture.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

using OrderedJson = nlohmann::ordered_json;
using test::CommandsTest;
using test::document_file;
using test::write_bytes;

using OpenDocumentTest = CommandsTest;

// What a successful answer carries: OwnText has contents and a token, Text has contents alone and
// Binary has bytes in place of contents.
enum class Kind { OwnText, Text, Binary };

struct OpenCase {
  std::string name;
  std::string bytes;
  std::variant<Kind, std::string_view> expected;  // the kind answered, or the refusal
};

TEST_F(OpenDocumentTest, EachKindOpensAsTheTableSays) {
  const std::string doc = document_file("doc-1");
  // The same document opens as OwnText under .tlra or .tellora but as plain Text under .json, and
  // capitals in an extension make no difference. The two PDF sizes lie on either side of the limit
  // of 8,000,000 bytes. Some literals are split because a hex escape takes in every hex digit that
  // follows, so "\xF0du" would swallow the d. Strings with zero bytes state their length for the
  // same reason as in other tests: they would end too early.
  const OpenCase cases[] = {
      {"Notes.TLRA", doc, Kind::OwnText},
      {"notes.tellora", doc, Kind::OwnText},
      {"notes.json", doc, Kind::Text},
      {"plain.txt", "düz metin\n", Kind::Text},
      {"empty.markdown", "", Kind::Text},
      {"notes.md", "a\xFFz", kNotUtf8Message},
      {"windows-1254.txt",
       "G\xFC"
       "ne\xFE do\xF0"
       "du",
       kNotUtf8Message},
      {"utf-16.md",
       std::string("\xFF\xFE"
                   "a\x00\n\x00",
                   6),
       kNotUtf8Message},
      {"broken.tlra", "not json", kJsonUnreadableMessage},
      {"other.json", R"({"format":"x"})", kUnsupportedFileMessage},
      {"README", "text", kUnsupportedOpenMessage},
      {"letter.odt", "text", kUnsupportedOpenMessage},
      {"letter.", "text", kUnsupportedOpenMessage},
      {"scan.pdf", std::string(8'000'000, '%'), Kind::Binary},
      {"large.pdf", std::string(8'000'001, '%'), kNotRegularFileMessage},
      {"report.DOCX", std::string("\x00\xff\x07", 3), Kind::Binary},
      {"\xFF.txt", "text", kFileNameUnreadableMessage},
      {"\xFF.tlra", doc, kFileNameUnreadableMessage},
      {"\xFF.pdf", "%PDF", kFileNameUnreadableMessage},
  };
  // The fixed 4 is the version digit of a random UUID, and the digit from 8 to b that opens the
  // next group is its variant.
  const std::regex uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(files_ / c.name, c.bytes);
    dialogs_.choose(files_ / c.name);
    auto answer = open();
    if (const auto* message = std::get_if<std::string_view>(&c.expected)) {
      EXPECT_EQ(answer.error(), *message);
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    const OrderedJson& opened = answer.value();
    EXPECT_EQ(opened.at("name"), c.name);
    if (std::get<Kind>(c.expected) == Kind::Binary) {
      // Two members, name and bytes, leave no room for a token or for contents.
      EXPECT_EQ(opened.size(), 2u);
      const auto& bytes = opened.at("bytes").get_binary();
      ASSERT_EQ(bytes.size(), c.bytes.size());
      // Together with the size, the last byte shows that the data was not cut short, without
      // comparing millions of bytes on failure. The cast is needed because a plain char may be
      // negative while the answer holds unsigned bytes.
      EXPECT_EQ(bytes.back(), static_cast<unsigned char>(c.bytes.back()));
      continue;
    }
    EXPECT_EQ(opened.at("contents"), c.bytes);
    bool own = std::get<Kind>(c.expected) == Kind::OwnText;
    // The token must be there for own files and absent for other text, as its presence takes up an
    // entry in the store.
    EXPECT_EQ(opened.contains("token"), own);
    if (!own) continue;
    auto token = opened.at("token").get<std::string>();
    EXPECT_TRUE(std::regex_match(token, uuid4)) << token;
    auto selection = on_store([&](WorkspaceStore& s) { return s.selections.at(token); }).value();
    // The store keeps the canonical path, so a link in the path of the test folder does not matter
    // to the comparison.
    EXPECT_EQ(selection.path, std::filesystem::canonical(files_ / c.name));
    EXPECT_EQ(selection.digest, sha256(c.bytes));
  }
  // Only the two own files that opened hold a token; the refused ones used no place.
  EXPECT_EQ(on_store([](WorkspaceStore& s) { return s.selections.size(); }).value(), 2u);
}

TEST_F(OpenDocumentTest, TheDialogAsksForOneFileOfTheKindsThatOpen) {
  dialogs_.cancel();
  // Cancelling is no error: the answer is a JSON null.
  EXPECT_EQ(open().value(), OrderedJson(nullptr));
  auto asked = dialogs_.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, platform::DialogKind::Open);
  EXPECT_EQ(asked[0].title, "Belge aç");
  EXPECT_EQ(asked[0].filter.name, "Tellora, Word, PDF ve metin belgeleri");
  EXPECT_EQ(asked[0].filter.extensions,
            (std::vector<std::string>{"tlra", "tellora", "txt", "md", "markdown", "json", "docx",
                                      "pdf"}));
  // An open dialog has no name to propose.
  EXPECT_EQ(asked[0].suggested_name, "");
}

// The calls follow one another with nothing released by hand. If one way out kept the slot, the
// next call would be refused as busy and would not give the result expected of it.
TEST_F(OpenDocumentTest, EveryWayOutOfTheDialogFreesTheSlot) {
  write_bytes(files_ / "a.txt", "metin");
  dialogs_.cancel();
  EXPECT_EQ(open().value(), OrderedJson(nullptr));
  // No answer queued: the dialog goes away without one.
  EXPECT_EQ(open().error(), kDialogFailedMessage);
  dialogs_.choose_uri("sftp://server/home/a.txt");
  EXPECT_EQ(open().error(), kOpenNotLocalMessage);
  // A file URI that names another host is not local, although its scheme is. The host localhost
  // further down is accepted and leads to the plain path.
  dialogs_.choose_uri("file://server/home/a.txt");
  EXPECT_EQ(open().error(), kOpenNotLocalMessage);
  dialogs_.choose_uri("file://localhost" + (files_ / "a.txt").string());
  EXPECT_EQ(open().value().at("contents"), "metin");
  // Five calls, five dialogs: the one that got no answer and the two that were refused also asked.
  EXPECT_EQ(dialogs_.asked().size(), 5u);
}

TEST_F(OpenDocumentTest, AByteOrderMarkIsLeftOutOfTheTextButNotOutOfTheBinding) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string doc = document_file("doc-1");
  // The second text begins with a mark of its own. With the one put before it the file has two,
  // and just the first may be removed.
  const std::pair<std::string, std::string> cases[] = {
      {"notes.txt", "metin\n"},
      {"notes.md", "\xEF\xBB\xBF ikinci de metin"},
      {"notes.json", doc},
      {"notes.tlra", doc},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    write_bytes(files_ / name, bom + text);
    dialogs_.choose(files_ / name);
    auto opened = open();
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened.value().at("contents"), text);
    if (!opened.value().contains("token")) continue;
    auto token = opened.value().at("token").get<std::string>();
    auto selection = on_store([&](WorkspaceStore& s) { return s.selections.at(token); }).value();
    // The digest is taken over the file as it stands on disk, mark included. Hashing the returned
    // text would give a value that does not match an unchanged file.
    EXPECT_EQ(selection.digest, sha256(bom + text));
  }
}

// The page's bridge reads the same cases: it must show what this side answers.
TEST_F(OpenDocumentTest, TextFilesOpenAsTheSharedVectorsSay) {
  const auto vectors = test::read_vectors("opened-text.json");
  for (const auto& c : vectors.at("cases")) {
    SCOPED_TRACE(c.at("about").get<std::string>());
    const auto name = c.at("name").get<std::string>();
    write_bytes(files_ / name, test::from_hex(c.at("hex").get<std::string>()));
    dialogs_.choose(files_ / name);
    auto answer = open();
    // A case with a text in "native" expects that refusal; null means that the file opens with the
    // given contents.
    if (!c.at("native").is_null()) {
      EXPECT_EQ(answer.error(), c.at("native").get<std::string>());
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer.value().at("contents"), c.at("contents").get<std::string>());
  }
}

TEST_F(OpenDocumentTest, ALinkOpensTheLinkedTextButNeverABinaryFile) {
  write_bytes(files_ / "real.txt", "gerçek");
  // A text link is followed, and the answer bears the name of the file it leads to, real.txt, not
  // the name that was chosen.
  std::filesystem::create_symlink(files_ / "real.txt", files_ / "link.txt");
  write_bytes(files_ / "real.pdf", "%PDF");
  std::filesystem::create_symlink(files_ / "real.pdf", files_ / "link.pdf");
  std::filesystem::create_directory(files_ / "folder.txt");

  dialogs_.choose(files_ / "link.txt");
  auto opened = open().value();
  EXPECT_EQ(opened.at("contents"), "gerçek");
  EXPECT_EQ(opened.at("name"), "real.txt");
  // Binary files do not follow a link, even one to a readable PDF next to it.
  dialogs_.choose(files_ / "link.pdf");
  EXPECT_EQ(open().error(), kFileIoMessage);
  // The extension is fine, but the path is a folder, which is told apart from a file that cannot
  // be read.
  dialogs_.choose(files_ / "folder.txt");
  EXPECT_EQ(open().error(), kNotRegularFileMessage);
  dialogs_.choose(files_ / "missing.txt");
  EXPECT_EQ(open().error(), kFileIoMessage);
}

TEST_F(OpenDocumentTest, WithATokenPerPlaceTakenOwnFilesWaitButTextStillOpens) {
  ASSERT_TRUE(on_store([](WorkspaceStore& s) {
    // Stops one short of the limit: with 128 places, i runs from 0 to 126 and adds 127 entries. A
    // place refused too early throws, so the setup cannot fall short unnoticed.
    for (std::size_t i = 0; i + 1 < kMaxSelections; ++i) {
      if (!add_selection(s, FileBinding{})) throw std::logic_error("no place");
    }
  }));
  write_bytes(files_ / "a.tlra", document_file("doc-1"));
  write_bytes(files_ / "b.txt", "metin");
  dialogs_.choose(files_ / "a.tlra");
  EXPECT_TRUE(open().value().contains("token"));  // the 128th
  dialogs_.choose(files_ / "a.tlra");
  // The same file opened a moment ago, so the missing place is what refuses it. Opening it twice
  // does not reuse the first token.
  EXPECT_EQ(open().error(), kTooManySelectionsMessage);
  dialogs_.choose(files_ / "b.txt");
  EXPECT_EQ(open().value().at("contents"), "metin");
}

TEST(OpenedFileJson, LeavesOutAMissingTokenAndWritesBytesAsNumbers) {
  EXPECT_EQ(opened_file_json(OpenedText{"a", "a.txt", std::nullopt}).dump(),
            R"({"contents":"a","name":"a.txt"})");
  EXPECT_EQ(opened_file_json(OpenedText{"a", "a.tlra", "t"}).dump(),
            R"({"contents":"a","name":"a.tlra","token":"t"})");
  // This goes through answer_json_text and not dump, as the bytes are held as a binary value and
  // must reach the page as an array of numbers.
  EXPECT_EQ(platform::answer_json_text(
                opened_file_json(OpenedBinary{"a.pdf", std::string("\x00\x7f\xff", 3)})),
            R"({"name":"a.pdf","bytes":[0,127,255]})");
}

}  // namespace
}  // namespace tellora
