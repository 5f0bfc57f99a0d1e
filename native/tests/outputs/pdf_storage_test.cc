/*
 * Tests the checks that decide whether bytes form a complete PDF, and the export that applies them
 * before it writes. The string cases vary one tiny file whose cross-reference sits at offset 9.
 * The fixture exports into a temporary folder and then looks at the disk, since a refusal must
 * leave existing files as they were.
 */
#include "outputs/pdf_storage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "commands/file_access.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

// The smallest file that passes: 32 bytes, "xref" at offset 9.
const std::string kMinimalPdf = "%PDF-1.7\nxref\nstartxref\n9\n%%EOF\n";

// Success becomes an empty text, so a broken file that is wrongly accepted shows up as a plain
// mismatch with the expected message.
std::string message_of(const Result<>& result) { return result ? "" : result.error(); }

TEST(PdfOutput, TheSmallestCompleteFilePasses) {
  ASSERT_EQ(kMinimalPdf.size(), 32u);
  EXPECT_TRUE(validate_pdf_output(kMinimalPdf).ok());
  // The new header is also nine bytes long, so "xref" stays at offset 9. It ends in a carriage
  // return, which is accepted as the ninth byte just like a newline.
  EXPECT_TRUE(validate_pdf_output("%PDF-2.0\r" + kMinimalPdf.substr(9)).ok());
}

TEST(PdfOutput, RefusesBrokenFiles) {
  const std::string body = "xref\nstartxref\n9\n%%EOF\n";
  struct Case {
    const char* about;
    std::string bytes;
  };
  // Changed headers keep their nine bytes, so the offset stays right and cannot be the cause of
  // the refusal. The 31-byte case lacks only the final newline, which longer files may omit, so it
  // tests the minimum length. Offset 8 still lies within the header. The overflowing offset is
  // 2^64 + 1, which would wrap to 1 in 64 bits.
  const Case cases[] = {
      {"31 bytes", kMinimalPdf.substr(0, 31)},
      {"version 1.8", "%PDF-1.8\n" + body},
      {"version 2.1", "%PDF-2.1\n" + body},
      {"a space as ninth byte", "%PDF-1.7 " + body},
      {"no white space before %%EOF", "%PDF-1.7\nxref  \nstartxref\n9%%EOF\n"},
      {"no white space before the offset", "%PDF-1.7\nxref\nstartxref9\n%%EOF\n"},
      {"offset 8", "%PDF-1.7\n\nxref\nstartxref\n8\n%%EOF\n"},
      {"offset past startxref", "%PDF-1.7\nxref\nstartxref\n99\n%%EOF\n"},
      {"offset at 1 0 ob", "%PDF-1.7\n1 0 ob\nstartxref\n9\n%%EOF\n"},
      {"no startxref", "%PDF-1.7\nxref\nstartxrex\n9\n%%EOF\n"},
      {"startxref glued to the text", "%PDF-1.7\nxrefstartxref\n9\n%%EOF\n"},
      {"an offset that overflows", "%PDF-1.7\nxref\nstartxref\n18446744073709551617\n%%EOF\n"},
      {"a window of white space only", "%PDF-1.7\n" + std::string(2000, ' ')},
      {"text after %%EOF", kMinimalPdf + "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(validate_pdf_output(c.bytes)), kPdfInvalidMessage) << c.about;
  }
}

TEST(PdfOutput, ReadsTheTrailerOnlyInTheLastKilobyte) {
  // Offset 9 leads to "1 0 obj" here: an object header is accepted in place of the word "xref".
  // The 3000 letters lie before the trailer and do no harm.
  std::string padded = "%PDF-1.4\n1 0 obj\n" + std::string(3000, 'a') + "\nstartxref\n9\n%%EOF";
  EXPECT_TRUE(validate_pdf_output(padded).ok());
  // The 1100 spaces stand between the offset and %%EOF, which pushes "startxref" out of the last
  // 1024 bytes. It is then not found, though the offset itself is right.
  std::string far = "%PDF-1.4\n1 0 obj\nstartxref\n9\n" + std::string(1100, ' ') + "%%EOF\n";
  EXPECT_FALSE(validate_pdf_output(far).ok());
}

TEST(PdfOutput, FindsTheCrossReferenceWithinEightyBytes) {
  EXPECT_TRUE(find_pdf_xref("xref"));
  EXPECT_TRUE(find_pdf_xref("<<\n xref 0 1"));
  EXPECT_TRUE(find_pdf_xref("12 0 obj"));
  // 73 spaces and the 7 bytes of "1 0 obj" make exactly 80. With one more space the final "j"
  // falls outside the searched bytes and the match fails.
  EXPECT_TRUE(find_pdf_xref(std::string(73, ' ') + "1 0 obj"));
  EXPECT_FALSE(find_pdf_xref(std::string(74, ' ') + "1 0 obj"));
  EXPECT_FALSE(find_pdf_xref("xrefs"));
  EXPECT_FALSE(find_pdf_xref("1 x obj"));
  EXPECT_FALSE(find_pdf_xref(""));
  // The explicit length keeps the zero byte inside the string; trimming removes it along with the
  // white space.
  EXPECT_EQ(trim_pdf_tail(std::string("a \0\t\n\f\r", 7)), "a");
}

class ValidatedExport : public testing::Test {
 protected:
  Result<std::filesystem::path> write(const std::filesystem::path& chosen,
                                      const std::string& bytes = kMinimalPdf) {
    return write_validated_export(chosen, bytes, "pdf", kMaxPdfBytes, validate_pdf_output,
                                  kPdfExtensionMessage);
  }
  // The export answers with a resolved path, so the folder is resolved here as well in case it is
  // reached through a link. The name is added afterwards because canonical fails on a file that
  // does not exist.
  std::filesystem::path in_folder(std::string_view name) {
    return std::filesystem::canonical(folder_.path()) / name;
  }
  test::TempFolder folder_;
};

TEST_F(ValidatedExport, WritesAndKeepsTheReplacedPdf) {
  // The replaced file must itself pass as a PDF, so only its nine-byte header differs. The version
  // then tells the backup from the new file.
  const std::string old_pdf = "%PDF-1.4\n" + kMinimalPdf.substr(9);
  test::write_bytes(folder_ / "x.pdf", old_pdf);
  auto written = write(folder_ / "x.pdf");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written.value(), in_folder("x.pdf"));
  EXPECT_EQ(test::read_bytes(folder_ / "x.pdf"), kMinimalPdf);
  EXPECT_EQ(test::read_bytes(folder_ / "x.pdf.previous"), old_pdf);
}

TEST_F(ValidatedExport, ComparesTheExtensionWithoutCaseAndAddsAMissingOne) {
  EXPECT_EQ(write(folder_ / "rapor.PDF").value(), in_folder("rapor.PDF"));
  EXPECT_EQ(write(folder_ / "yeni").value(), in_folder("yeni.pdf"));
  EXPECT_EQ(write(folder_ / "rapor.txt").error(), kPdfExtensionMessage);
}

TEST_F(ValidatedExport, RefusesWhatItMustNotReplace) {
  // Two files hold plain text under names the export would overwrite: "metin.pdf" as the target
  // itself, and "eski.pdf.previous" as the place where the backup of a valid "eski.pdf" would go.
  // Both must stop the write.
  const std::string not_pdf = "bir metin";
  test::write_bytes(folder_ / "metin.pdf", not_pdf);
  test::write_bytes(folder_ / "eski.pdf", kMinimalPdf);
  test::write_bytes(folder_ / "eski.pdf.previous", not_pdf);
  test::write_bytes(folder_ / "tam.pdf", kMinimalPdf);
  std::filesystem::create_directory(folder_ / "klasor.pdf");
  ASSERT_EQ(symlink((folder_ / "tam.pdf").c_str(), (folder_ / "bag.pdf").c_str()), 0);
  EXPECT_EQ(write(folder_ / "metin.pdf").error(), kPdfInvalidMessage);
  EXPECT_EQ(write(folder_ / "eski.pdf").error(), kPdfInvalidMessage);
  // "tam" typed over an existing "tam.pdf": the dialog confirmed another name.
  EXPECT_EQ(write(folder_ / "tam").error(), kFileIoMessage);
  EXPECT_FALSE(write(folder_ / "klasor.pdf").ok());
  EXPECT_FALSE(write(folder_ / "bag.pdf").ok());
  EXPECT_EQ(write(folder_ / "yeni.pdf", "bozuk").error(), kPdfInvalidMessage);
  // After the refusals the text files are unchanged, no backup has appeared, the rejected new file
  // does not exist and the link is still a link.
  EXPECT_EQ(test::read_bytes(folder_ / "metin.pdf"), not_pdf);
  EXPECT_EQ(test::read_bytes(folder_ / "eski.pdf.previous"), not_pdf);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "metin.pdf.previous"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "tam.pdf.previous"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "yeni.pdf"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "bag.pdf"));
}

}  // namespace
}  // namespace tellora
