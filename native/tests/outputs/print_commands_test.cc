/*
 * Tests the print command from the page's HTML to the printed or saved result, with a fake print
 * surface and clock and a scripted file dialog. Without a name the command opens the print dialog
 * and answers. With a name it makes a PDF in a private folder, checks it, asks for a target and
 * writes it there. The file operation slot is claimed on the way, and the private folder must be
 * gone however the run ends.
 */
#include "outputs/print_commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "documents/file_operation.h"
#include "outputs/pdf_storage.h"
#include "support/commands_fixture.h"
#include "support/fake_print_surface.h"

namespace tellora {
namespace {

// The start ends right behind the head tag, which is where the policy is inserted, so a test can
// build the expected text by putting the policy between the two constants.
const std::string kFrameStart = "<!doctype html><html lang=\"tr\"><head>";
const std::string kFrameEnd = "<title>x</title></head><body><p>a</p></body></html>";

std::string message_of(const Result<std::string>& result) { return result ? "" : result.error(); }

TEST(PreparePrintHtml, InsertsThePolicyRightAfterTheHead) {
  // The length of the policy is pinned here and again in the size check below; a change to its
  // text has to update both.
  ASSERT_EQ(kPrintCspElement.size(), 263u);
  // A second head tag follows the first, to show that the policy goes in once and behind the first
  // one.
  const std::string html = kFrameStart + "<head>" + kFrameEnd;
  auto prepared = prepare_print_html(html);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared.value(), kFrameStart + std::string(kPrintCspElement) + "<head>" + kFrameEnd);
  EXPECT_EQ(prepared.value().size(), html.size() + 263);
}

TEST(PreparePrintHtml, RefusesEverythingButThePrintFrame) {
  auto with_language = [](std::string_view language) {
    return "<!doctype html><html lang=\"" + std::string(language) + "\"><head>" + kFrameEnd;
  };
  // This language tag has 16 characters, the longest one accepted here; the first refused case has
  // 17.
  EXPECT_TRUE(prepare_print_html(with_language("abcdefgh-ijklmno")).ok());
  EXPECT_TRUE(prepare_print_html(with_language("und")).ok());
  // The frame is matched exactly: a doctype in capitals, a missing head tag or a single newline
  // after the closing html tag is enough for a refusal.
  const std::string cases[] = {
      with_language("abcdefgh-ijklmnop"),
      with_language(""),
      with_language("tr_TR"),
      with_language("t r"),
      "<!DOCTYPE html><html lang=\"tr\"><head>" + kFrameEnd,
      kFrameStart + "<p>a</p></body></html>\n",
      kFrameStart + "<p>a\0</p></body></html>",
      std::string(kFrameStart).substr(0, 20) + "</body></html>",
      "<!doctype html><html lang=\"tr\"></body></html>",
  };
  for (const auto& html : cases) {
    EXPECT_EQ(message_of(prepare_print_html(html)), kPrintFailedMessage) << html;
  }
}

TEST(PreparePrintHtml, BoundsTheLengthAtThirtyTwoMillionBytes) {
  std::string html = kFrameStart + kFrameEnd;
  // The filler brings the input to exactly the limit without touching the frame. The limit applies
  // to the input, so the accepted result, longer by the policy, may exceed it.
  html.insert(kFrameStart.size(), kMaxPrintHtmlBytes - html.size(), 'a');
  ASSERT_EQ(html.size(), 32'000'000u);
  EXPECT_TRUE(prepare_print_html(html).ok());
  html.insert(kFrameStart.size(), 1, 'a');
  EXPECT_EQ(message_of(prepare_print_html(html)), kPrintFailedMessage);
}

class PrintCommand : public test::CommandsTest {
 protected:
  CommandAnswer print(std::optional<std::string> name = std::nullopt,
                      std::string html = kFrameStart + kFrameEnd) {
    return test::run_task(
        runtime_, output_print_document(backend_, runtime_, dialogs_, surface_, clock_, main_,
                                        std::move(html), std::move(name)));
  }
  // The PDF's private folder is gone.
  void expect_folder_removed() {
    ASSERT_TRUE(surface_.pdf_path);
    EXPECT_EQ(surface_.pdf_path->filename(), "document.pdf");
    // A search from the end that starts at position 0 can match only at the beginning, so the
    // result 0 means the folder's name has this prefix.
    EXPECT_EQ(surface_.pdf_path->parent_path().filename().string().rfind("tellora-pdf-", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(surface_.pdf_path->parent_path()));
  }

  test::FakePrintSurface surface_;
  test::FakePrintClock clock_;
};

TEST_F(PrintCommand, PrintsAndAnswersAtOnce) {
  auto answer = print();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value().dump(), R"({"canceled":false})");
  EXPECT_EQ(surface_.html, kFrameStart + std::string(kPrintCspElement) + kFrameEnd);
  // The first print's window is still open for its dialog, so a second request is turned away.
  EXPECT_EQ(print().error(), "Önce açık Tellora yazdırma penceresini kapat.");
  // The slot was released, though the window stays.
  EXPECT_TRUE(on_store([](WorkspaceStore& store) { return claim_file_operation(store); }).ok());
}

TEST_F(PrintCommand, SavesAPdfThroughTheDialogAndRemovesItsFolder) {
  // The chosen path has no extension and gets ".pdf". The suggested name is separate: its colon
  // and slash become hyphens.
  dialogs_.choose(files_ / "rapor");
  auto answer = print("Rapor: ilk/son");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value()["path"], saved_path("rapor.pdf").string());
  EXPECT_EQ(test::read_bytes(files_ / "rapor.pdf"), surface_.pdf_bytes);
  auto asked = dialogs_.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "PDF olarak dışa aktar");
  EXPECT_EQ(asked[0].suggested_name, "Rapor- ilk-son.pdf");
  EXPECT_EQ(asked[0].filter.name, "PDF belgesi");
  EXPECT_EQ(asked[0].filter.extensions, std::vector<std::string>{"pdf"});
  expect_folder_removed();
}

TEST_F(PrintCommand, CancelAndFailureLeaveNoFolder) {
  dialogs_.cancel();
  EXPECT_EQ(print("a").value().dump(), R"({"canceled":true})");
  expect_folder_removed();
  // A PDF that fails the check is refused before the dialog, and so is a failed output. That is
  // why the count at the end is 1, from the cancelled run alone.
  surface_.pdf_bytes = "%PDF-1.7\nkırık";
  EXPECT_EQ(print("a").error(), kPdfInvalidMessage);
  expect_folder_removed();
  surface_.output = test::Reply::No;
  EXPECT_EQ(print("a").error(), kPrintFailedMessage);
  expect_folder_removed();
  EXPECT_EQ(dialogs_.asked().size(), 1u);
}

TEST_F(PrintCommand, AbandonsTheFileWhenACloseIsRequestedMeanwhile) {
  // The hook runs while the PDF is being made. Moving the close epoch on makes the running file
  // operation stale, so the PDF is dropped before the dialog is shown.
  surface_.during_output = [this] {
    ASSERT_TRUE(on_store([](WorkspaceStore& store) { return next_close_epoch(store); }).value());
  };
  EXPECT_EQ(print("a").error(), kFileOperationCancelledMessage);
  expect_folder_removed();
  EXPECT_TRUE(dialogs_.asked().empty());
}

TEST_F(PrintCommand, RefusesBeforeAnyWindow) {
  EXPECT_EQ(print(std::string(201, 'a')).error(), "Dosya adı çok uzun.");
  EXPECT_TRUE(print(std::string(200, 'a')).error() != "Dosya adı çok uzun.");
  EXPECT_EQ(print(std::nullopt, "<html></html>").error(), kPrintFailedMessage);
  // This claim is never released in the test. The last call therefore runs with the slot taken and
  // with empty HTML and is still refused for its window, which shows that the window is checked
  // first.
  auto taken = on_store([](WorkspaceStore& store) { return claim_file_operation(store); });
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(print().error(), kFileOperationBusyMessage);
  // The label "main" does not help a window that shows a foreign page.
  test_support::FakeWindow other{"main", "https://example.org/"};
  auto refused = test::run_task(runtime_, output_print_document(backend_, runtime_, dialogs_,
                                                                surface_, clock_, other, "", {}));
  EXPECT_EQ(refused.error(), "Bu pencerenin yerel belge erişimi yok.");
  EXPECT_EQ(surface_.created, 1);  // only the 200-unit name reached the window
}

}  // namespace
}  // namespace tellora
