/*
 * Builds export pages from shared JSON vectors and compares the verdict of validate_export_html
 * with the one stored in each case. A case gives a whole input or only the parts it changes, and
 * page_of fills in the rest, so the hand-written tests can vary the body alone through
 * page_with_body.
 */
#include <gtest/gtest.h>

#include <string>

#include "documents/validation.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

using nlohmann::json;

// The page of a case: the nine parts in order, each from the case, the defaults or the frame.
std::string page_of(const json& vectors, const json& c) {
  if (c.contains("input")) return test::vector_text(c.at("input"), c);
  const json& frame = vectors.at("frame");
  const json& defaults = vectors.at("defaults");
  std::string page;
  for (const char* part :
       {"prefix", "lang", "head", "title", "titleEnd", "style", "styleEnd", "body", "end"}) {
    const json& parts = c.at("parts");
    // The case's own part wins over the default, and the default over the frame. A part found in
    // none of the three makes at() throw, which fails the test.
    const json& text = parts.contains(part)      ? parts.at(part)
                       : defaults.contains(part) ? defaults.at(part)
                                                 : frame.at(part);
    page += test::vector_text(text, c);
  }
  return page;
}

std::string page_with_body(const std::string& body) {
  const json vectors = test::read_vectors("export-html.json");
  return page_of(vectors, json{{"parts", {{"body", body}}}});
}

TEST(ExportHtmlVectors, EveryCaseGivesItsNativeResult) {
  const json vectors = test::read_vectors("export-html.json");
  for (const auto& c : vectors.at("cases")) {
    SCOPED_TRACE(c.at("about").get<std::string>());
    EXPECT_EQ(test::outcome(validate_export_html(page_of(vectors, c))), c.at("native"));
  }
}

TEST(ExportHtml, SaveRequestChecksHtmlContents) {
  const std::string page = page_with_body("<body><p>x</p>");
  EXPECT_TRUE(validate_save_request(page, "html", "doc-1").ok());
  // One space after the end of a valid page is enough for refusal: the page must end exactly where
  // its frame does.
  EXPECT_EQ(test::message_of(validate_save_request(page + " ", "html", "doc-1")),
            kExportHtmlMessage);
}

TEST(ExportHtml, IllFormedUtf8IsRefusedOnlyInsideATag) {
  // FF is never valid in UTF-8, and ED A0 80 encodes a surrogate. Both pass as text between tags
  // but not in an attribute value.
  EXPECT_TRUE(validate_export_html(page_with_body("<body><p>a\xFF\xED\xA0\x80</p>")).ok());
  EXPECT_FALSE(validate_export_html(page_with_body("<body><p aria-label=\"\xFF\">a</p>")).ok());
  EXPECT_FALSE(
      validate_export_html(page_with_body("<body><p aria-label=\"\xED\xA0\x80\">a</p>")).ok());
}

}  // namespace
}  // namespace tellora
