#include "platform/page_channel.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "app/router.h"
#include "config/app_configuration.h"
#include "platform/ui_thread.h"
#include "platform/web_window.h"
#include "support/fake_window.h"

namespace tellora::platform {
namespace {

// Calls that never reach the command handler: those that do not read, and those the
// permissions refuse (a window that shows no page of the program's origin).
TEST(PageChannel, AnswersUnreadableAndRefusedCallsItself) {
  auto config = config::build_app_configuration();
  bool reached = false;
  PageChannel channel(
      "", config.permissions.rules, tellora::read_command_json,
      [&reached](Invocation&) {
        reached = true;
        return true;
      },
      [](std::function<void()> work) { work(); });
  auto window = std::make_shared<WebWindow>("main", nullptr, nullptr);
  struct Case {
    const char* text;
    std::int64_t id;
    const char* error;
  };
  const std::string too_deep =
      R"({"id":6,"cmd":"store_workspace","args":{"contents":)" + std::string(200, '[');
  const Case cases[] = {
      {"[1]", 0, "malformed call"},
      {R"({"cmd":"load_workspace"})", 0, "call without id"},
      // Calls that do not read settle under the id they start with.
      {R"({"id":3,"cmd":"save_docx","args":{"bytes":[1,2)", 3, "malformed call"},
      {too_deep.c_str(), 6, "malformed call"},
      {R"( { "id" : -2 , "cmd")", -2, "malformed call"},
      {R"({"id":7})", 7, "call without command"},
      {R"({"id":8,"cmd":"load_workspace","args":[]})", 8, "arguments are not an object"},
      {R"({"id":99999999999999999999,"cmd":)", 0, "malformed call"},
      {R"({"id":1e3,"cmd":)", 0, "malformed call"},
      {R"({"id":4,"cmd":"load_workspace"})", 4, "command load_workspace not allowed"},
      {R"({"id":5,"cmd":"plugin:event|listen","args":{"event":"x"}})", 5,
       "command plugin:event|listen not allowed"},
  };
  for (const auto& c : cases) {
    auto answer = std::make_shared<test_support::Answer>();
    std::int64_t answered_id = -1;
    channel.handle(window, std::nullopt, c.text, [&](std::int64_t id) {
      answered_id = id;
      return test_support::recording_responder(answer);
    });
    EXPECT_EQ(answered_id, c.id) << c.text;
    EXPECT_TRUE(answer->settled && !answer->ok) << c.text;
    EXPECT_EQ(answer->payload, c.error) << c.text;
  }
  EXPECT_FALSE(reached);
}

// The UI thread only queues the text; reading and answering happen on the queue.
TEST(PageChannel, ReadsCallsOnItsQueue) {
  auto config = config::build_app_configuration();
  std::vector<std::function<void()>> queued;
  PageChannel channel("", config.permissions.rules, tellora::read_command_json, {},
                      [&queued](std::function<void()> work) { queued.push_back(std::move(work)); });
  auto window = std::make_shared<WebWindow>("main", nullptr, nullptr);
  auto answer = std::make_shared<test_support::Answer>();
  std::thread::id answered_on;
  channel.handle(window, std::nullopt, R"({"id":4,"cmd":"load_workspace"})", [&](std::int64_t) {
    answered_on = std::this_thread::get_id();
    return test_support::recording_responder(answer);
  });
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_FALSE(answer->settled);

  std::thread worker(queued.front());
  const auto worker_id = worker.get_id();
  worker.join();
  EXPECT_EQ(answered_on, worker_id);
  EXPECT_TRUE(answer->settled);
  EXPECT_EQ(answer->payload, "command load_workspace not allowed");
}

// A command's window guard judges the address the page showed when the call arrived, so it
// answers on the queue while the UI thread is busy (spell checking holds it at start-up);
// the main window on another page of the program's origin is still refused.
TEST(PageChannel, TheWindowGuardAnswersWhileTheUiThreadIsBusy) {
  mark_ui_thread();  // this thread, which runs no loop while it waits for the answers
  auto config = config::build_app_configuration();
  std::vector<std::thread> workers;
  PageChannel channel(
      "", config.permissions.rules, tellora::read_command_json,
      [](Invocation& call) {
        auto refusal = tellora::ensure_trusted_window(*call.window);
        call.responder->resolve(nlohmann::json(refusal.value_or("trusted")));
        return true;
      },
      [&workers](std::function<void()> work) { workers.emplace_back(std::move(work)); });
  auto window = std::make_shared<WebWindow>("main", nullptr, nullptr);
  const std::string refused = "Bu pencerenin yerel belge erişimi yok.";
  const std::pair<std::string, std::string> cases[] = {
      {"tellora://localhost/index.html", "trusted"},
      {"tellora://localhost/", "trusted"},
      {"tellora://localhost/other.html", refused},
      {"tellora://localhost/index.html#x", refused},
  };
  std::vector<std::future<std::string>> answers;
  for (const auto& [address, expected] : cases) {
    auto answer = std::make_shared<std::promise<std::string>>();
    answers.push_back(answer->get_future());
    channel.handle(window, address, R"({"id":1,"cmd":"load_workspace"})", [answer](std::int64_t) {
      return std::make_shared<Responder>(
          [answer](bool, std::string payload) { answer->set_value(std::move(payload)); });
    });
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // Bounded only so that a guard waiting for this thread fails instead of hanging.
    bool ready = answers[i].wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(ready) << cases[i].first;
    if (ready) {
      EXPECT_EQ(answers[i].get(), nlohmann::json(cases[i].second).dump()) << cases[i].first;
    }
  }
  // Whatever still waits for the UI thread may finish now.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  for (auto& worker : workers) worker.join();
}

}  // namespace
}  // namespace tellora::platform
