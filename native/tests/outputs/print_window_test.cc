/*
 * Tests the steps of one print job: make the window, load the HTML, then open the dialog or write
 * a PDF. The fake surface answers each step as scripted, and the fake clock records the time
 * limits it is given. A successful print leaves the window open because its dialog belongs to it;
 * a finished PDF, or a failure once the window exists, destroys it.
 */
#include "outputs/print_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/fake_print_surface.h"
#include "support/run_task.h"

namespace tellora {
namespace {

using test::FakePrintClock;
using test::FakePrintSurface;
using test::Reply;

class PrintDriver : public testing::Test {
 protected:
  // An empty text means success. Calls within one test share the surface, so a later run meets
  // whatever window an earlier one left open.
  std::string run(std::optional<std::filesystem::path> pdf = std::nullopt) {
    auto result = test::run_task(runtime_, print_in_window(surface_, clock_, PrintJob{"<p>", pdf}));
    return result ? "" : result.error();
  }
  // The variable belongs to the whole process, so it is removed even when a test stops early;
  // otherwise later tests would write diagnostics too.
  void TearDown() override { unsetenv("TELLORA_PRINT_DIAGNOSTICS"); }

  FakePrintSurface surface_;
  FakePrintClock clock_;
  test::TempFolder folder_;
  // Must stay below folder_, because members are initialised in the order of their declaration and
  // this path is built from it.
  const std::filesystem::path pdf_ = folder_ / "document.pdf";
  platform::Runtime runtime_{2, 2};
};

TEST_F(PrintDriver, PrintingKeepsTheWindowWithItsDialog) {
  EXPECT_EQ(run(), "");
  EXPECT_EQ(surface_.html, "<p>");
  EXPECT_EQ(surface_.destroyed, 0);
  EXPECT_TRUE(surface_.window_open);
  // Loading may take 20 seconds, but the dialog has no limit since it waits for the user. For a
  // PDF the last limit is 90 seconds.
  EXPECT_EQ(clock_.limits, (std::vector<std::optional<std::chrono::seconds>>{
                               std::chrono::seconds(20), std::nullopt}));
  // A second request finds the window and gives it the focus.
  EXPECT_EQ(run(), kPrintWindowOpenMessage);
  EXPECT_EQ(surface_.focused, 1);
  EXPECT_EQ(surface_.created, 1);
}

TEST_F(PrintDriver, APdfClosesItsWindow) {
  EXPECT_EQ(run(pdf_), "");
  EXPECT_EQ(surface_.pdf_path, pdf_);
  EXPECT_EQ(surface_.destroyed, 1);
  EXPECT_EQ(clock_.limits.back(), std::chrono::seconds(90));
}

TEST_F(PrintDriver, EveryFailureAfterTheWindowDestroysIt) {
  struct Case {
    const char* about;
    Reply load;
    Reply output;
    bool pdf;
    std::string_view message;
  };
  // Only a reply that never comes leads to a time-out message, a different one for loading and for
  // the PDF. Refused and dropped replies share the general message. The dialog has no time-out
  // case because its wait is unlimited.
  const Case cases[] = {
      {"load time-out", Reply::Never, Reply::Yes, true, kPrintLoadTimeoutMessage},
      {"load failed", Reply::No, Reply::Yes, false, kPrintFailedMessage},
      {"load answer dropped", Reply::Drop, Reply::Yes, true, kPrintFailedMessage},
      {"PDF time-out", Reply::Yes, Reply::Never, true, kPdfTimeoutMessage},
      {"no PDF confirmed", Reply::Yes, Reply::No, true, kPrintFailedMessage},
      {"no file printer", Reply::Yes, Reply::Drop, true, kPrintFailedMessage},
      {"dialog refused", Reply::Yes, Reply::No, false, kPrintFailedMessage},
      {"window gone before the dialog", Reply::Yes, Reply::Drop, false, kPrintFailedMessage},
  };
  for (const auto& c : cases) {
    // A new surface for each case starts the count of destroyed windows at zero and has no window
    // left open by the case before.
    FakePrintSurface surface;
    surface.load = c.load;
    surface.output = c.output;
    std::optional<std::filesystem::path> pdf;
    if (c.pdf) pdf = pdf_;
    auto result = test::run_task(runtime_, print_in_window(surface, clock_, PrintJob{"<p>", pdf}));
    ASSERT_FALSE(result) << c.about;
    EXPECT_EQ(result.error(), c.message) << c.about;
    EXPECT_EQ(surface.destroyed, 1) << c.about;
    EXPECT_FALSE(surface.window_open) << c.about;
  }
}

TEST_F(PrintDriver, RefusesABadPathOrAWindowThatCannotBeMade) {
  EXPECT_EQ(run(std::filesystem::path("relative.pdf")), kPrintFailedMessage);
  // The length 12 keeps the zero byte in the path; a C function would read only "/tmp/a". Such a
  // path is refused before a window is made, like the relative one.
  EXPECT_EQ(run(std::filesystem::path(std::string("/tmp/a\0b.pdf", 12))), kPrintFailedMessage);
  EXPECT_EQ(surface_.created, 0);
  surface_.create_succeeds = false;
  EXPECT_EQ(run(), kPrintFailedMessage);
}

TEST_F(PrintDriver, WritesTheSixStagesOfAPdfOnlyForTheValueOne) {
  setenv("TELLORA_PRINT_DIAGNOSTICS", "1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(pdf_), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Tellora Linux print: started\n"
            "Tellora Linux print: print window created\n"
            "Tellora Linux print: private WebKit controller created\n"
            "Tellora Linux print: local document loaded\n"
            "Tellora Linux print: PrintToPdf started\n"
            "Tellora Linux print: PrintToPdf callback confirmed the PDF\n");
  for (const char* value : {"true", "01", ""}) {
    setenv("TELLORA_PRINT_DIAGNOSTICS", value, 1);
    testing::internal::CaptureStderr();
    // The same surface can be used again and again here because each PDF run destroys its window.
    EXPECT_EQ(run(pdf_), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << value;
  }
}

TEST(PrintDiagnostic, WritesAFailureCodeInHexadecimal) {
  setenv("TELLORA_PRINT_DIAGNOSTICS", "1", 1);
  testing::internal::CaptureStderr();
  // The negative code is written as its 32-bit pattern: 2^32 - 2147467259 = 2147500037, which is
  // 0x80004005. Zero counts as a code as well and is padded to eight digits.
  print_diagnostic("PrintToPdf callback failed", -2147467259);
  print_diagnostic("PrintToPdf could not start", 0);
  unsetenv("TELLORA_PRINT_DIAGNOSTICS");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Tellora Linux print: PrintToPdf callback failed (0x80004005)\n"
            "Tellora Linux print: PrintToPdf could not start (0x00000000)\n");
}

}  // namespace
}  // namespace tellora
