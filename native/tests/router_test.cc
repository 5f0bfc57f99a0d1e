/*
 * Checks the two gates a page's call passes: the window guard, which compares a window's label and
 * address, and the router, which picks a handler by command name. Fake windows supply label and
 * address, and a recording responder keeps the outcome in a shared Answer that the test reads
 * afterwards. No real window or dialog is opened.
 */
#include "router.h"

#include <gtest/gtest.h>

#include "config/permissions.h"
#include "platform/gtk_file_dialogs.h"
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
  // Both label and address must match exactly. A different case, a trailing space, a query, a
  // fragment or a doubled slash is enough for refusal, and a window without an address is refused
  // as well.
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
    auto refusal = ensure_trusted_window(FakeWindow(c.label, c.url));
    EXPECT_EQ(!refusal.has_value(), c.trusted) << c.label << " " << c.url.value_or("(none)");
    if (refusal) {
      EXPECT_EQ(*refusal, "Bu pencerenin yerel belge erişimi yok.");
    }
  }
}

// Holds an Application with a default configuration and sends single calls through invoke_router,
// always from a window labelled main, so only command and address vary.
class InvokeRouter : public ::testing::Test {
 protected:
  platform::Application app{std::make_shared<const config::AppConfiguration>(),
                            {false, std::make_unique<platform::GtkFileDialogs>()},
                            {}};

  // Whether a handler took the call is written to handled, while the returned Answer tells how it
  // was settled.
  std::shared_ptr<test_support::Answer> call(const std::string& command, std::string url,
                                             bool* handled) {
    auto answer = std::make_shared<test_support::Answer>();
    platform::Invocation invocation{command, nlohmann::json::object(),
                                    std::make_shared<FakeWindow>("main", std::move(url)),
                                    test_support::recording_responder(answer)};
    *handled = invoke_router(app, invocation);
    // The invocation is local, so its own hold on the responder is gone before the caller looks at
    // the answer.
    return answer;
  }
};

TEST_F(InvokeRouter, HandlesOnlyTheProgramsCommands) {
  // Near misses of real names, such as a missing letter, an extra one or a trailing space, show
  // that names are compared whole and with case.
  for (auto name :
       {"generat", "generatee", "Generate", "print_supported ", "", "plugin:event|listen"}) {
    // Starts as true so that the false expected below must come from the router.
    bool handled = true;
    auto answer = call(name, "tellora://localhost/", &handled);
    EXPECT_FALSE(handled) << name;
    EXPECT_TRUE(answer->settled) << "an unhandled call must still be answered by its holder";
  }
}

TEST_F(InvokeRouter, AnswersPrintSupportedAtOnceBehindTheGuard) {
  bool handled = false;
  auto answer = call("print_supported", "tellora://localhost/index.html", &handled);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->payload, "true");

  // Only the fragment differs from the call above, yet the guard refuses. The refusal arrives as
  // plain text, whereas a result such as true arrives as JSON.
  answer = call("print_supported", "tellora://localhost/index.html#top", &handled);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->payload, "Bu pencerenin yerel belge erişimi yok.");
}

}  // namespace
}  // namespace tellora
