/*
 * Tests the status and disconnect commands against a secret store held in memory. Status reports
 * whether the build is configured and whether a usable token is stored; disconnect removes the
 * token while holding the backend's permit. Both check the window before they touch the store,
 * which the tests prove by comparing its call count before and after.
 */
#include "blogger/blogger_commands.h"

#include <gtest/gtest.h>

#include "blogger/blogger_messages.h"
#include "support/blogger_fixture.h"

namespace tellora {
namespace {

using test::message_of;
using test::run_task;

class BloggerCommandsTest : public test::BloggerFixture {
 protected:
  // Folds success and failure into one string, so a test can compare either the JSON text or the
  // error message.
  std::string status(const std::shared_ptr<BloggerBackend>& backend) {
    auto answer = run_task(runtime, blogger_status(backend, runtime, window));
    return answer ? answer.value().dump() : answer.error();
  }
  CommandAnswer disconnect(const std::shared_ptr<BloggerBackend>& backend) {
    return run_task(runtime, blogger_disconnect(backend, runtime, window));
  }
};

TEST_F(BloggerCommandsTest, StatusReadsTheStoredEntry) {
  auto backend = configured_backend();
  EXPECT_EQ(status(backend), R"({"configured":true,"connected":false})");
  store_token(std::string(4096, 't'));
  EXPECT_EQ(status(backend), R"({"configured":true,"connected":true})");
  // One byte too long, empty, containing a space, and not ASCII: none of these counts as a
  // connection.
  for (std::string stored :
       {std::string(4097, 't'), std::string(), std::string("a b"), std::string("a\xC3\xA9")}) {
    store_token(stored);
    EXPECT_EQ(status(backend), R"({"configured":true,"connected":false})");
    EXPECT_EQ(stored_token(), stored);  // a value of another form is left as it is
  }
  secrets->fail_next_call();
  EXPECT_EQ(status(backend), kKeyUnreadableMessage);
}

TEST_F(BloggerCommandsTest, UnconfiguredBuildStillDisconnects) {
  auto backend = backend_with({"", ""});
  store_token("from-another-build");
  auto calls = secrets->call_count();
  EXPECT_EQ(status(backend), R"({"configured":false,"connected":false})");
  // Without a configuration the status answers without reading the store, so the entry that is
  // there goes unreported.
  EXPECT_EQ(secrets->call_count(), calls);
  auto answer = disconnect(backend);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer.value().is_null());
  EXPECT_FALSE(stored_token());
  EXPECT_TRUE(disconnect(backend));  // nothing stored: null again
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(BloggerCommandsTest, DisconnectNeedsThePermitAndPassesStoreMessages) {
  auto backend = configured_backend();
  store_token("token");
  {
    // Holds the permit to the end of this block; the disconnect after it needs the permit free to
    // reach the store's failure.
    auto held = backend->try_take_permit();
    EXPECT_EQ(message_of(disconnect(backend)), kBloggerBusyMessage);
    EXPECT_EQ(stored_token(), "token");
  }
  secrets->fail_next_call();
  EXPECT_EQ(message_of(disconnect(backend)), kKeychainUnavailableMessage);
  EXPECT_TRUE(backend->try_take_permit());  // given back after a failure
}

TEST_F(BloggerCommandsTest, OtherWindowsAreRefusedFirst) {
  auto backend = configured_backend();
  store_token("token");
  auto calls = secrets->call_count();
  // The label is the right one, so the refusal rests on the address alone.
  test_support::FakeWindow other("main", "https://example.org/");
  EXPECT_EQ(message_of(run_task(runtime, blogger_status(backend, runtime, other))),
            kUntrustedWindow);
  EXPECT_EQ(message_of(run_task(runtime, blogger_disconnect(backend, runtime, other))),
            kUntrustedWindow);
  EXPECT_EQ(secrets->call_count(), calls);
}

}  // namespace
}  // namespace tellora
