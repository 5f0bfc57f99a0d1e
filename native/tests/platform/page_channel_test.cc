#include "platform/page_channel.h"

#include <gtest/gtest.h>

#include "config/app_configuration.h"
#include "platform/web_window.h"
#include "support/fake_window.h"

namespace tellora::platform {
namespace {

// Calls that never reach the command handler: those that do not read, and those the
// permissions refuse (a window that shows no page of the program's origin).
TEST(PageChannel, AnswersUnreadableAndRefusedCallsItself) {
  auto config = config::build_app_configuration();
  bool reached = false;
  PageChannel channel("", config.permissions.rules, {}, [&reached](Invocation&) {
    reached = true;
    return true;
  });
  auto window = std::make_shared<WebWindow>("main", nullptr, nullptr);
  struct Case {
    const char* text;
    std::int64_t id;
    const char* error;
  };
  const Case cases[] = {
      {"[1]", 0, "malformed call"},
      {R"({"cmd":"load_workspace"})", 0, "call without id"},
      {R"({"id":4,"cmd":"load_workspace"})", 4, "command load_workspace not allowed"},
      {R"({"id":5,"cmd":"plugin:event|listen","args":{"event":"x"}})", 5,
       "command plugin:event|listen not allowed"},
  };
  for (const auto& c : cases) {
    auto answer = std::make_shared<test_support::Answer>();
    std::int64_t answered_id = -1;
    channel.handle(window, c.text, [&](std::int64_t id) {
      answered_id = id;
      return test_support::recording_responder(answer);
    });
    EXPECT_EQ(answered_id, c.id) << c.text;
    EXPECT_TRUE(answer->settled && !answer->ok) << c.text;
    EXPECT_EQ(answer->payload, c.error) << c.text;
  }
  EXPECT_FALSE(reached);
}

}  // namespace
}  // namespace tellora::platform
