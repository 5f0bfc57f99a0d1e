/*
 * Saves documents through the save command and checks the answer, the dialog requests and the
 * bytes on disk. The first save in the program's own format asks for a path and binds the document
 * to it, and later saves write there without asking as long as the file is unchanged. Save As and
 * the other formats ask each time. Requests are checked before the dialog and targets after it.
 * Opening and binding a file by its token leads to the same state as a first save. No answer is
 * queued where no dialog should appear, so an unexpected one shows as an error.
 */
#include <gtest/gtest.h>

#include <optional>

#include "commands/bounded_json.h"
#include "commands/file_access.h"
#include "documents/document_commands.h"
#include "documents/file_operation.h"
#include "documents/save_target.h"
#include "documents/validation.h"
#include "support/commands_fixture.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

using OrderedJson = nlohmann::ordered_json;
using test::CommandsTest;
using test::document_file;
using test::read_bytes;
using test::write_bytes;

// A page that passes the export check: the frame and defaults of the shared vectors.
std::string export_page() {
  const OrderedJson vectors = test::read_vectors("export-html.json");
  const OrderedJson& frame = vectors.at("frame");
  const OrderedJson& defaults = vectors.at("defaults");
  std::string page;
  // The parts are joined in the order of this list, which is the order they take in the page. A
  // default replaces the frame's text of the same name, and the body is set here so that a later
  // test can find its paragraph.
  for (const char* part :
       {"prefix", "lang", "head", "title", "titleEnd", "style", "styleEnd", "body", "end"}) {
    const OrderedJson& text = defaults.contains(part) ? defaults.at(part) : frame.at(part);
    page += part == std::string_view("body") ? "<body><p>x</p>" : text.get<std::string>();
  }
  return page;
}

// The answer expected of a save that wrote a file; cancelled saves have no path.
OrderedJson written(const std::filesystem::path& path) {
  return {{"canceled", false}, {"path", path.string()}};
}

using SaveDocumentTest = CommandsTest;

TEST_F(SaveDocumentTest, AFirstSaveAsksAndTheNextWritesToTheSameFileWithABackup) {
  // The two versions differ in their text, so the file and its backup cannot be confused below.
  const auto first = document_file("doc-1", "ilk");
  const auto second = document_file("doc-1", "ikinci");
  dialogs_.choose(files_ / "mektup.tlra");
  EXPECT_EQ(save(first, "tellora", "doc-1", false, " Mektup: taslak?. ").value(),
            written(saved_path("mektup.tlra")));
  // No dialog answer is queued for this save. It can succeed just by using the path that the first
  // one bound.
  EXPECT_EQ(save(second, "tellora", "doc-1").value(), written(saved_path("mektup.tlra")));

  auto asked = dialogs_.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, platform::DialogKind::Save);
  // The proposed name comes from " Mektup: taslak?. ": the outer spaces and the final dot go, the
  // colon and the question mark become hyphens, and the extension is added.
  EXPECT_EQ(asked[0].suggested_name, "Mektup- taslak-.tlra");
  EXPECT_EQ(read_bytes(files_ / "mektup.tlra"), second);
  EXPECT_EQ(read_bytes(files_ / "mektup.tlra.previous"), first);
}

TEST_F(SaveDocumentTest, EachFormatHasItsDialog) {
  struct Case {
    std::string format, title, filter;
    std::vector<std::string> extensions;
    std::string suggested;
  };
  const Case cases[] = {
      {"tellora", "Belgeyi kaydet", "Tellora belgesi (.tlra)", {"tlra", "tellora"}, "Ad.tlra"},
      {"html", "HTML olarak dışa aktar", "HTML belgesi", {"html"}, "Ad.html"},
      {"txt", "Belgeyi kaydet", "Düz metin", {"txt"}, "Ad.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // Looks at the request alone, without showing a dialog or saving.
    auto request = save_dialog_request(c.format, "Ad");
    EXPECT_EQ(request.kind, platform::DialogKind::Save);
    EXPECT_EQ(request.title, c.title);
    EXPECT_EQ(request.filter.name, c.filter);
    EXPECT_EQ(request.filter.extensions, c.extensions);
    EXPECT_EQ(request.suggested_name, c.suggested);
  }
  // An empty name gets the placeholder title, so the dialog does not propose a bare ".txt".
  EXPECT_EQ(save_dialog_request("txt", "").suggested_name, "İsimsiz belge.txt");
}

TEST_F(SaveDocumentTest, ABoundFileChangedOutsideIsLeftAloneUntilSaveAs) {
  const auto doc = document_file("doc-1");
  dialogs_.choose(files_ / "a.tlra");
  ASSERT_TRUE(save(doc, "tellora", "doc-1"));

  // The foreign text is a valid document with the same id. The refusal must therefore rest on the
  // changed bytes, not on a failure to read the file.
  const auto foreign = document_file("doc-1", "başka program");
  write_bytes(files_ / "a.tlra", foreign);
  EXPECT_EQ(save(doc, "tellora", "doc-1").error(), kChangedOutsideMessage);
  EXPECT_EQ(read_bytes(files_ / "a.tlra"), foreign);
  // No backup appears either, so the refusal comes before anything is moved or written.
  EXPECT_FALSE(std::filesystem::exists(files_ / "a.tlra.previous"));

  // A file that has gone counts as changed too. The save does not create it anew, as its absence
  // may be deliberate.
  std::filesystem::remove(files_ / "a.tlra");
  EXPECT_EQ(save(doc, "tellora", "doc-1").error(), kChangedOutsideMessage);
  EXPECT_FALSE(std::filesystem::exists(files_ / "a.tlra"));

  dialogs_.choose(files_ / "b.tlra");
  // The true asks for a new path even though the document is bound. It also moves the binding,
  // which the next save shows by writing to b.tlra without a dialog.
  EXPECT_EQ(save(doc, "tellora", "doc-1", true).value(), written(saved_path("b.tlra")));
  EXPECT_EQ(save(doc, "tellora", "doc-1").value(), written(saved_path("b.tlra")));
  // One dialog for the first save and one for Save As; the refused saves asked nothing.
  EXPECT_EQ(dialogs_.asked().size(), 2u);
}

TEST_F(SaveDocumentTest, AnOpenedAndBoundFileIsSavedWithoutADialog) {
  const auto doc = document_file("doc-1", "açılan");
  write_bytes(files_ / "a.tlra", doc);
  dialogs_.choose(files_ / "a.tlra");
  auto token = open().value().at("token").get<std::string>();
  // Opening alone gives a token. It is this call that ties the file to the document id, so that
  // the save below finds a path without asking.
  ASSERT_TRUE(bind(token, "doc-1"));

  const auto changed = document_file("doc-1", "değişti");
  EXPECT_EQ(save(changed, "tellora", "doc-1").value(), written(saved_path("a.tlra")));
  EXPECT_EQ(read_bytes(files_ / "a.tlra"), changed);
  // The backup holds the file as it was opened, so the first save after opening already keeps the
  // old version.
  EXPECT_EQ(read_bytes(files_ / "a.tlra.previous"), doc);
}

TEST_F(SaveDocumentTest, OtherFormatsAskEveryTimeAndKeepTheBinding) {
  dialogs_.choose(files_ / "a.tlra");
  ASSERT_TRUE(save(document_file("doc-1"), "tellora", "doc-1"));
  // Reads the path from the store at each call, so it shows the state after the exports.
  auto binding = [&] {
    return on_store([](WorkspaceStore& s) { return s.bindings.at("doc-1").path; }).value();
  };

  dialogs_.choose(files_ / "a.txt");
  EXPECT_EQ(save("düz", "txt", "doc-1").value(), written(saved_path("a.txt")));
  dialogs_.choose(files_ / "a.html");
  EXPECT_EQ(save(export_page(), "html", "doc-1").value(), written(saved_path("a.html")));
  // The exports wrote to other files under the same document id and left the binding on a.tlra.
  // Otherwise the next plain save would put the document into an export.
  EXPECT_EQ(binding(), saved_path("a.tlra"));
  EXPECT_EQ(dialogs_.asked().size(), 3u);
}

// A lone surrogate the page sends (kept by the channel as generalized UTF-8) leaves as one
// U+FFFD, so the file is UTF-8 that the program itself opens again.
TEST_F(SaveDocumentTest, PlainTextAndHtmlGetOneReplacementPerLoneSurrogate) {
  dialogs_.choose(files_ / "yarim.txt");
  // The three bytes ED A0 BD encode the single surrogate D83D, so they give one replacement
  // character and not three. The real emoji later in the text has to come through unchanged, and
  // the name is cleaned in the same way for the dialog.
  ASSERT_TRUE(save("yar\xED\xA0\xBDm 😀\n", "txt", "doc-1", false, "ad\xED\xB0\x80"));
  EXPECT_EQ(read_bytes(files_ / "yarim.txt"), "yar\uFFFDm 😀\n");
  EXPECT_EQ(dialogs_.asked().at(0).suggested_name, "ad\uFFFD.txt");
  // Opens the written file again, which would be refused if a surrogate had been left in it, as
  // text must be valid UTF-8.
  dialogs_.choose(files_ / "yarim.txt");
  const auto opened = open();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened.value().at("contents"), "yar\uFFFDm 😀\n");

  std::string page = export_page();
  // The 8 is the length of "<p>x</p>". The bytes put in are U+DFFF, the last surrogate, so the
  // upper end of the range is covered too.
  page.replace(page.find("<p>x</p>"), 8, "<p>x\xED\xBF\xBF</p>");
  dialogs_.choose(files_ / "yarim.html");
  ASSERT_TRUE(save(page, "html", "doc-1"));
  EXPECT_NE(read_bytes(files_ / "yarim.html").find("<p>x\uFFFD</p>"), std::string::npos);
}

TEST_F(SaveDocumentTest, TheTargetFollowsTheFormatsExtensionRules) {
  const std::string doc = document_file("doc-1");
  const std::string page = export_page();
  struct Case {
    std::string format, chosen;
    std::optional<std::string> existing;    // bytes already at the written name
    std::string written;                    // the name written, or the one left alone
    std::optional<std::string_view> error;  // the refusal
    bool backup = false;                    // the old bytes went to ".previous"
  };
  // One byte over 8,000,000, so the existing file is too large to be taken in and is left alone.
  const std::string big(8'000'001, 'x');
  // Existing bytes are put at the written name, which differs from the chosen one when the
  // extension is added. A chosen "letter" with an existing letter.txt must therefore be refused,
  // while a chosen notes.TXT may be replaced. Two rows differ in what they keep: replacing text or
  // an own document makes a backup, replacing HTML does not.
  const Case cases[] = {
      {"tellora", "letter", std::nullopt, "letter.tlra", std::nullopt},
      {"tellora", "letter", doc, "letter.tlra", kFileIoMessage},
      {"tellora", "Notes.TELLORA", doc, "Notes.TELLORA", std::nullopt, true},
      {"tellora", "fake.tlra", "düz metin", "fake.tlra", kJsonUnreadableMessage},
      {"tellora", "letter.txt", std::nullopt, "letter.txt", kFormatExtensionMismatchMessage},
      {"txt", "letter", std::nullopt, "letter.txt", std::nullopt},
      // The dialog confirmed replacing "letter", never the completed name.
      {"txt", "letter", "eski", "letter.txt", kFileIoMessage},
      {"txt", "notes.TXT", "eski", "notes.TXT", std::nullopt, true},
      {"txt", "notes.md", std::nullopt, "notes.md", kFormatExtensionMismatchMessage},
      {"txt", "big.txt", big, "big.txt", kNotRegularFileMessage},
      {"html", "page", std::nullopt, "page.html", std::nullopt},
      {"html", "page", "eski", "page.html", kFileIoMessage},
      {"html", "page.HTML", "eski", "page.HTML", std::nullopt},
      {"html", "page.htm", std::nullopt, "page.htm", kHtmlExtensionMessage},
  };
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + " " + c.chosen);
    // Each case gets its own folder, so a file or backup of one case cannot change the result of
    // another.
    auto dir = files_ / std::to_string(folder++);
    std::filesystem::create_directory(dir);
    if (c.existing) write_bytes(dir / c.written, *c.existing);
    dialogs_.choose(dir / c.chosen);
    // The literal "yeni" makes the whole expression a temporary string, which the const reference
    // keeps alive to the end of the loop body.
    const std::string& contents = c.format == "tellora" ? doc : c.format == "html" ? page : "yeni";
    // Asks for a path in every case. Without the true, a later case in the own format would use
    // the path bound by an earlier one and ignore its queued choice.
    auto answer = save(contents, c.format, "doc-1", true);
    if (c.error) {
      EXPECT_EQ(answer.error(), *c.error);
      if (c.existing) {
        EXPECT_EQ(read_bytes(dir / c.written), *c.existing);
      }
      // After a refusal the file is there just if it was there before, so nothing was created
      // under the completed name.
      EXPECT_EQ(std::filesystem::exists(dir / c.written), c.existing.has_value());
    } else {
      EXPECT_EQ(answer.value(), written(std::filesystem::canonical(dir) / c.written));
      EXPECT_EQ(read_bytes(dir / c.written), contents);
    }
    EXPECT_EQ(std::filesystem::exists(previous_path(dir / c.written)), c.backup);
    if (c.backup) {
      EXPECT_EQ(read_bytes(previous_path(dir / c.written)), *c.existing);
    }
  }
}

TEST_F(SaveDocumentTest, RequestsAreCheckedBeforeAnyDialog) {
  const auto doc = document_file("doc-1");
  // 100 emoji are 200 UTF-16 units and just pass; one letter more makes 201 and is refused, as are
  // 201 plain letters. In bytes the accepted name is 400 long.
  const std::string emoji_100 = [] {
    std::string name;
    for (int i = 0; i < 100; ++i) name += "😀";
    return name;
  }();
  struct Case {
    std::string contents, format, id, name;
    std::optional<std::string_view> error;  // nothing: the dialog is shown
  };
  // In the row with "doc-2" the contents carry the id doc-1, and a save under another id is
  // refused. The rows after it break the format, the id, the size and the HTML.
  const Case cases[] = {
      {doc, "tellora", "doc-1", std::string(200, 'a'), std::nullopt},
      {doc, "tellora", "doc-1", emoji_100, std::nullopt},
      {doc, "tellora", "doc-1", std::string(201, 'a'), kNameTooLongMessage},
      {doc, "tellora", "doc-1", emoji_100 + "a", kNameTooLongMessage},
      {doc, "tellora", "doc-2", "a", kDocumentIdMismatchMessage},
      {"x", "docx", "doc-1", "a", kUnsupportedSaveFormatMessage},
      {"x", "txt", "bad id", "a", kSaveRequestMessage},
      {std::string(8'000'001, 'x'), "txt", "doc-1", "a", kSaveRequestMessage},
      {"<p>x</p>", "html", "doc-1", "a", kExportHtmlMessage},
  };
  // Each accepted request shows the dialog, which is cancelled; the next one can then start.
  std::size_t shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + " " + c.id + " " + std::to_string(c.name.size()));
    // An answer is queued just for requests that reach the dialog. One queued for a refused
    // request would stay behind and be used by a later case.
    if (!c.error) dialogs_.cancel();
    auto answer = save(c.contents, c.format, c.id, true, c.name);
    if (c.error) {
      EXPECT_EQ(answer.error(), *c.error);
    } else {
      EXPECT_EQ(answer.value().dump(), R"({"canceled":true})");
      ++shown;
    }
    // The count rises with accepted requests alone, which proves for each refusal that no dialog
    // was shown.
    EXPECT_EQ(dialogs_.asked().size(), shown);
  }
}

TEST_F(SaveDocumentTest, TwoDocumentsSavedToOneFileLeaveOnlyTheLastBound) {
  dialogs_.choose(files_ / "ortak.tlra");
  ASSERT_TRUE(save(document_file("doc-1"), "tellora", "doc-1"));
  dialogs_.choose(files_ / "ortak.tlra");
  ASSERT_TRUE(save(document_file("doc-2"), "tellora", "doc-2"));
  // The file now holds the bytes of doc-2, so a save of doc-1 would destroy them. The answer is a
  // change outside and not a failed dialog, so no new path was asked for.
  EXPECT_EQ(save(document_file("doc-1"), "tellora", "doc-1").error(), kChangedOutsideMessage);
  // doc-2 wrote last and matches the file, so it can go on saving without a dialog.
  EXPECT_TRUE(save(document_file("doc-2", "yeni"), "tellora", "doc-2"));
  EXPECT_EQ(read_bytes(files_ / "ortak.tlra"), document_file("doc-2", "yeni"));
}

TEST_F(SaveDocumentTest, AChoiceThatIsNoLocalFileIsRefused) {
  dialogs_.choose_uri("sftp://server/home/a.txt");
  EXPECT_EQ(save("x", "txt", "doc-1").error(), kSaveNotLocalMessage);
  // The refusal before this freed the slot, as this call gets as far as its own dialog.
  EXPECT_EQ(save("x", "txt", "doc-1").error(), kDialogFailedMessage);  // no answer queued
}

TEST(SaveOutcomeJson, LeavesOutAMissingPath) {
  EXPECT_EQ(save_outcome_json({true, std::nullopt}).dump(), R"({"canceled":true})");
  EXPECT_EQ(save_outcome_json({false, "/a/b.txt"}).dump(),
            R"({"canceled":false,"path":"/a/b.txt"})");
  // Each of the two bytes that are not UTF-8 becomes one replacement character. The path in the
  // answer is meant for display in JSON, which must be valid text even when the file name is not.
  EXPECT_EQ(path_text("/a/b\xFF\xFE.txt"), "/a/b\uFFFD\uFFFD.txt");
}

}  // namespace
}  // namespace tellora
