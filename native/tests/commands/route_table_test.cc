/*
 * Checks which pairs of window label and page address are let through to local documents: the
 * label must match exactly, and so must the address, with near misses in case, spacing, scheme,
 * host, path, query and fragment all refused.
 */
#include "commands/route_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/fake_window.h"

namespace tellora {
namespace {

using test_support::FakeWindow;

TEST(EnsureTrustedWindow, AcceptsOnlyMainOnTheProgramsOwnPage) {
  struct Case {
    std::string label;
    std::optional<std::string> url;
    bool trusted;
  };
  const Case cases[] = {
      {"main", "tellora://localhost", true},
      {"main", "tellora://localhost/", true},
      {"main", "tellora://localhost/index.html", true},
      {"print", "tellora://localhost/index.html", false},
      {"Main", "tellora://localhost/index.html", false},
      {"main ", "tellora://localhost/index.html", false},
      {"main", "tellora://localhost/index.html#x", false},
      {"main", "tellora://localhost/index.html?x", false},
      {"main", "tellora://localhost/other.html", false},
      {"main", "tellora://localhost//index.html", false},
      {"main", "http://tellora.localhost/", false},
      {"main", "https://tellora.localhost/index.html", false},
      {"main", "about:blank", false},
      {"main", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The call returns a refusal message or nothing, so an empty optional means accepted, hence
    // the negation below. A window without an address is refused like one on a foreign page, with
    // the same message.
    auto refusal = ensure_trusted_window(FakeWindow(c.label, c.url));
    EXPECT_EQ(!refusal.has_value(), c.trusted) << c.label << " " << c.url.value_or("(none)");
    if (refusal) {
      EXPECT_EQ(*refusal, "Bu pencerenin yerel belge erişimi yok.");
    }
  }
}

}  // namespace
}  // namespace tellora
