/*
 * Checks how the program's own page scheme is read: which embedded file a request path names,
 * which type a file is served with, and whether an address lies on the program's origin or is its
 * main page. The functions take only strings, so tables of examples cover them without a window. A
 * refused path gives nullopt, not a fallback page.
 */
#include "platform/page_scheme.h"

#include <gtest/gtest.h>

namespace tellora::platform {
namespace {

TEST(PageScheme, MapsRequestPathsToEmbeddedFilesOnly) {
  struct Case {
    const char* request;
    std::optional<std::string> resource;
  };
  // Paths are refused, not normalised: /a/../app.js gives nullopt although it would resolve to
  // /app.js, and so do the escaped dots of /%2e%2e/x.
  const Case cases[] = {
      {"", "/tellora/page/index.html"},
      {"/", "/tellora/page/index.html"},
      {"/index.html", "/tellora/page/index.html"},
      {"/app.js", "/tellora/page/app.js"},
      {"/fonts/a.woff2", "/tellora/page/fonts/a.woff2"},
      {"/../native/icon.png", std::nullopt},
      {"/a/../app.js", std::nullopt},
      {"/%2e%2e/x", std::nullopt},
      {"//app.js", std::nullopt},
      {"/dir/", std::nullopt},
      {"/a\\b", std::nullopt},
      {"app.js", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(page_resource_path(c.request), c.resource) << c.request;
}

TEST(PageScheme, ServesScriptsAndStylesWithStrictTypes) {
  EXPECT_EQ(mime_type_for("app.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("tellora-docx-worker.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("app.css"), "text/css");
  EXPECT_EQ(mime_type_for("index.html"), "text/html");
  EXPECT_EQ(mime_type_for("LICENSE"), "application/octet-stream");
}

TEST(PageScheme, KnowsTheProgramsOwnAddresses) {
  struct Case {
    const char* address;
    bool own;
    bool main;
  };
  const Case cases[] = {
      {"tellora://localhost", true, true},
      {"tellora://localhost/", true, true},
      {"tellora://localhost/index.html", true, true},
      {"tellora://localhost/index.html#x", true, false},
      {"tellora://localhost/app.js", true, false},
      {"tellora://localhost//index.html", true, false},
      {"tellora://localhostx/", false, false},
      {"tellora://localhost.example/", false, false},
      {"tellora-print://localhost/", false, false},
      {"https://localhost/index.html", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_page(c.address), c.own) << c.address;
    EXPECT_EQ(is_main_page(c.address), c.main) << c.address;
  }
  EXPECT_TRUE(is_on_origin("tellora-print://job/page.html", "tellora-print://job"));
  EXPECT_FALSE(is_on_origin("tellora-print://jobs/page.html", "tellora-print://job"));
}

}  // namespace
}  // namespace tellora::platform
