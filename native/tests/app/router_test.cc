/*
 * Sends commands through invoke_router to an Application with a fake print surface, from fake
 * windows, and compares the answers. A name is looked up, its arguments are read, and then the
 * body's guard checks the window, so the error that comes back tells how far a call got. Answers
 * may come from the GLib main loop or from another thread, so the helpers turn the loop until one
 * is there. The OpenInBrowser cases skip the router and call open_in_browser with a recording
 * launcher.
 */
#include "app/router.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>

#include "ai/ai_setup.h"
#include "blogger/blogger.h"
#include "commands/open_in_browser.h"
#include "config/permissions.h"
#include "documents/workspace_store.h"
#include "help/help_commands.h"
#include "platform/gtk_file_dialogs.h"
#include "services/ai_backend.h"
#include "support/fake_print_surface.h"
#include "support/fake_window.h"
#include "support/memory_secret_backend.h"
#include "support/recording_browser.h"
#include "support/temp_folder.h"
#include "updates/updates.h"

namespace tellora {
namespace {

using test_support::FakeWindow;

// Every subsystem registered its commands: the table is the program's list, no more.
TEST(RouteTable, HoldsExactlyTheProgramsCommands) {
  std::vector<std::string_view> expected(config::kAppCommands.begin(), config::kAppCommands.end());
  std::sort(expected.begin(), expected.end());
  // Whole lists are compared, so a command registered but not listed fails just like one listed
  // but not registered. The expected side is sorted to match the order commands() gives.
  EXPECT_EQ(route_table().commands(), expected);

  RouteTable table;
  const Body body = immediate([](platform::Application&) { return CommandAnswer(true); });
  table.add("load_workspace", reads({}, body));
  // A second registration of a name throws instead of replacing the first body unnoticed.
  EXPECT_THROW(table.add("load_workspace", reads({}, body)), std::logic_error);
  // Lookup is by the exact name; one extra letter finds nothing.
  EXPECT_EQ(table.find("load_workspaces"), nullptr);
}

// Manages the states the commands work on and offers two ways to call. settle takes arguments, a
// window label and an address, and expects the command to be handled; call sends no arguments from
// the main window and reports whether the name was handled. Both block the test's thread until an
// answer arrives, so a command that never answers hangs the test.
class InvokeRouter : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = open_workspace_store(folder.path());
    ASSERT_TRUE(store);
    app.states().manage(std::make_shared<Backend>(std::move(store).value()));
    // The AI and Blogger backends share this one credential store, which keeps its secrets in the
    // memory backend.
    auto credentials = CredentialStore::create(
        std::string(config::kIdentifier), std::make_shared<test_support::MemorySecretBackend>());
    ASSERT_TRUE(credentials);
    app.states().manage(create_ai_backend(folder.path(), credentials.value()).value());
    app.states().manage(std::make_shared<HelpBackend>());
    app.states().manage(std::make_shared<BloggerBackend>(folder.path(), credentials.value()));
    app.states().manage(init_update_controller(config::build_app_configuration(), folder.path()));
  }

  test::TempFolder folder;
  // Calls `command` and waits for its answer.
  test_support::Answer settle(const std::string& command, nlohmann::json args,
                              const std::string& label, const std::string& url) {
    // The responder refers to this local promise, so settle may not return before the answer is
    // set; the loop below sees to that.
    std::promise<test_support::Answer> answer;
    auto settled = answer.get_future();
    auto responder = std::make_shared<platform::Responder>([&answer](bool ok, std::string payload) {
      // The value is set before the wakeup. The other way round, the loop could wake, find no
      // answer yet and block again with nothing left to wake it.
      answer.set_value({true, ok, payload});
      g_main_context_wakeup(nullptr);
    });
    platform::Invocation invocation{command, std::move(args),
                                    std::make_shared<FakeWindow>(label, url), responder};
    // Both references held here are dropped, this one and the invocation's below, so that only the
    // code running the command keeps the responder.
    responder.reset();
    EXPECT_TRUE(invoke_router(app, invocation)) << command;
    invocation.responder.reset();
    // Immediate bodies run on the UI thread's loop; tasks wake it when they answer.
    while (settled.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      // TRUE lets the iteration block until there is work or a wakeup, so waiting for a task does
      // not spin.
      g_main_context_iteration(nullptr, TRUE);
    }
    return settled.get();
  }

  // Declared before app, whose print factory returns a reference to it: members are destroyed in
  // reverse order, so the surface outlives the application. The same holds for folder.
  test::FakePrintSurface print_surface;
  platform::Application app{
      std::make_shared<const config::AppConfiguration>(),
      {false,
       std::make_unique<platform::GtkFileDialogs>(),
       {},
       [this](platform::Application&) -> platform::PrintSurface& { return print_surface; }},
      {}};

  std::shared_ptr<test_support::Answer> call(const std::string& command, std::string url,
                                             bool* handled) {
    auto answer = std::make_shared<test_support::Answer>();
    platform::Invocation invocation{command, nlohmann::json::object(),
                                    std::make_shared<FakeWindow>("main", std::move(url)),
                                    test_support::recording_responder(answer)};
    *handled = invoke_router(app, invocation);
    // The loop below ends only on an answer. An unhandled name has no command to give one, so the
    // test must not keep the responder alive itself.
    invocation.responder.reset();
    // Immediate bodies run on the UI thread's loop.
    while (!answer->settled) g_main_context_iteration(nullptr, TRUE);
    return answer;
  }
};

TEST_F(InvokeRouter, HandlesOnlyTheProgramsCommands) {
  // Near misses of real names: a letter short, a letter over, another case, a trailing space. With
  // the empty name and a plugin's command they show that nothing is trimmed, folded or matched by
  // prefix.
  for (auto name :
       {"generat", "generatee", "Generate", "print_supported ", "", "plugin:event|listen"}) {
    // Starts as the opposite of what is expected, so the check cannot pass on a value nobody
    // wrote.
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

  // The fragment alone fails the guard, though scheme, host and path are the same as above.
  answer = call("print_supported", "tellora://localhost/index.html#top", &handled);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->payload, "Bu pencerenin yerel belge erişimi yok.");
}

TEST(OpenInBrowser, LaunchesOnlyCanonicalHttpsAddresses) {
  test_support::RecordingBrowser launcher;
  EXPECT_TRUE(open_in_browser(launcher, "https://example.org/help?q=%C4%B1#top"));
  // Some of these are valid addresses in another spelling: the upper-case host and the missing
  // final slash differ from the canonical form and are refused, not corrected. The others fail on
  // the scheme, a user or password, an empty host, a backslash or a leading space.
  for (auto refused :
       {"http://example.org/", "https://user@example.org/", "https://:pw@example.org/", "https:///",
        "not a url", "https://EXAMPLE.org/", "https:\\evil.example/", "https://example.org",
        " https://example.org/", "file:///etc/passwd"}) {
    auto answer = open_in_browser(launcher, refused);
    ASSERT_FALSE(answer) << refused;
    EXPECT_EQ(answer.error(), "Varsayılan tarayıcı açılamadı.");
  }
  // One entry shows that no refused address reached the launcher, and that the accepted one
  // arrived unchanged, with its percent-encoding and fragment.
  EXPECT_EQ(launcher.opened(), std::vector<std::string>{"https://example.org/help?q=%C4%B1#top"});
}

TEST(OpenInBrowser, ReportsALaunchTheDesktopRefused) {
  test_support::RecordingBrowser launcher;
  launcher.accept = false;
  // A launch that fails gives the same message as a refused address, so the caller cannot tell the
  // two apart.
  EXPECT_EQ(open_in_browser(launcher, "https://example.org/").error(),
            "Varsayılan tarayıcı açılamadı.");
}

// Every command with well-formed arguments reaches its body, whose first step is the guard;
// a missing key is the argument error, and then the guard never runs.
TEST_F(InvokeRouter, ReadsEveryCommandsKeysBeforeItsGuard) {
  // The commands that take arguments, with values that need only have the right type, because the
  // guard refuses the call before they are used. A command without an entry is called with no
  // arguments, so a new one that takes some needs an entry here or the guard check below fails
  // with an argument error.
  const std::map<std::string, nlohmann::json> keys = {
      {"store_workspace", {{"contents", ""}}},
      {"bind_document", {{"token", ""}, {"documentId", ""}}},
      {"save_document",
       {{"contents", ""},
        {"format", ""},
        {"suggestedName", ""},
        {"documentId", ""},
        {"saveAs", false}}},
      {"close_ready", {{"epoch", 1}}},
      {"close_failed", {{"epoch", 1}}},
      {"cancel_ai", {{"requestId", "r"}}},
      {"save_profile", {{"profile", nlohmann::json::object()}}},
      {"save_connection", {{"draft", nlohmann::json::object()}}},
      {"remove_connection", {{"id", "c"}}},
      {"sign_in_corvellan_with_password", {{"credentials", nlohmann::json::object()}}},
      {"generate", {{"request", nlohmann::json::object()}}},
      {"list_models", {{"connectionId", "c"}}},
      {"output_print_document", {{"html", ""}, {"suggestedName", ""}}},
      {"save_docx",
       {{"bytes", nlohmann::json::array()}, {"suggestedName", ""}, {"documentId", ""}}},
      {"save_instagram_image", {{"bytes", nlohmann::json::array()}, {"suggestedName", ""}}},
      {"ask_help", {{"request", nlohmann::json::object()}}},
      {"lookup_reference", {{"request", nlohmann::json::object()}}},
      {"cancel_help", {{"id", "h"}}},
      {"cancel_reference", {{"id", "h"}}},
      {"open_reference", {{"request", nlohmann::json::object()}}},
      {"news_articles", {{"query", nlohmann::json::object()}}},
      {"news_open_source", {{"id", "n"}}},
      {"blogger_submit",
       {{"post", nlohmann::json::array({"1", "d", "t", "c", nlohmann::json::array()})},
        {"publish", false}}},
      {"blogger_open_post", {{"blogId", "b"}, {"postId", "p"}}},
      {"set_automatic_updates", {{"enabled", true}}},
  };
  for (auto name : config::kAppCommands) {
    std::string command(name);
    auto found = keys.find(command);
    nlohmann::json args = found == keys.end() ? nlohmann::json::object() : found->second;
    // The "print" label makes the guard refuse, so no command does its work here. Getting the
    // guard's message also proves that the arguments were read without error.
    auto refused = settle(command, args, "print", "tellora://localhost/index.html");
    EXPECT_FALSE(refused.ok) << command;
    EXPECT_EQ(refused.payload, "Bu pencerenin yerel belge erişimi yok.") << command;
    if (found == keys.end()) continue;
    // Each key missing in turn, and then one key misspelled.
    for (const auto& [key, value] : found->second.items()) {
      nlohmann::json partial = found->second;
      partial.erase(key);
      // This window would fail the guard as well, so an argument error here shows that the keys
      // are read first.
      auto missing = settle(command, partial, "print", "about:blank");
      // rfind with position 0 is a prefix test: the message must name the key and the command,
      // while the text after that is left open.
      EXPECT_EQ(
          missing.payload.rfind("invalid args `" + key + "` for command `" + command + "`", 0), 0u)
          << command << " " << key << ": " << missing.payload;
      // For close_ready, `partial` is now {"epochX": 1}: the value is present under a wrong key.
      // The call comes from the main window, and the answer must not be the guard's.
      partial[key + "X"] = value;
      EXPECT_NE(settle(command, partial, "main", "tellora://localhost/").payload,
                "Bu pencerenin yerel belge erişimi yok.");
    }
  }
}

TEST_F(InvokeRouter, RefusesIllTypedArguments) {
  // An epoch is a whole number from zero up. A negative, a fraction, a number in quotes and null
  // are each refused rather than converted.
  for (auto epoch :
       {nlohmann::json(-1), nlohmann::json(2.5), nlohmann::json("7"), nlohmann::json(nullptr)}) {
    auto answer = settle("close_failed", {{"epoch", epoch}}, "main", "tellora://localhost/");
    EXPECT_EQ(answer.payload.rfind("invalid args `epoch` for command `close_failed`", 0), 0u)
        << epoch;
  }
  auto answer = settle("save_document",
                       {{"contents", ""},
                        {"format", ""},
                        {"suggestedName", ""},
                        {"documentId", ""},
                        {"saveAs", "yes"}},
                       "main", "tellora://localhost/");
  EXPECT_EQ(answer.payload.rfind("invalid args `saveAs` for command `save_document`", 0), 0u);
  // A print has no suggested name: null is read, any other type is refused.
  auto print = settle("output_print_document", {{"html", ""}, {"suggestedName", nullptr}}, "print",
                      "tellora://localhost/");
  // The guard's message means that null got past the argument reading; an argument error would
  // have come first.
  EXPECT_EQ(print.payload, "Bu pencerenin yerel belge erişimi yok.");
  // Sent from the main window at an accepted address, so the type of the value is the only thing
  // wrong with the call.
  auto number = settle("output_print_document", {{"html", ""}, {"suggestedName", 5}}, "main",
                       "tellora://localhost/");
  EXPECT_EQ(
      number.payload.rfind("invalid args `suggestedName` for command `output_print_document`", 0),
      0u);
}

// The print command prints through the build's own print surface.
TEST_F(InvokeRouter, PrintsThroughTheBuildsPrintSurface) {
  // The main window at this address passes the guard, so unlike the calls above this one runs the
  // command's real work, with null for the name a print does not have.
  auto printed = settle("output_print_document",
                        {{"html",
                          "<!doctype html><html lang=\"tr\"><head><title>x</title></head>"
                          "<body><p>a</p></body></html>"},
                         {"suggestedName", nullptr}},
                        "main", "tellora://localhost/");
  EXPECT_TRUE(printed.ok) << printed.payload;
  EXPECT_EQ(printed.payload, R"({"canceled":false})");
  // Exactly one print was made on the fixture's surface, so the command went through the factory
  // given to app and used it once.
  EXPECT_EQ(print_surface.created, 1);
}

}  // namespace
}  // namespace tellora
