/*
 * Calls the Blogger commands with a fake window, a recording browser and secrets held in memory,
 * and checks the endings that come before any request. The order of the checks is what matters:
 * the form of the ids, then the permit, then the stored records or the configuration.
 */
#include "blogger/blogger_api_commands.h"

#include <gtest/gtest.h>

#include "blogger/blogger_api.h"
#include "support/fake_window.h"
#include "support/memory_secret_backend.h"
#include "support/recording_browser.h"
#include "support/run_task.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using test::run_task;

class BloggerApiCommandsTest : public ::testing::Test {
 protected:
  std::shared_ptr<BloggerBackend> backend() {
    auto credentials =
        CredentialStore::create("com.example.tellora.vantor.preview.blogger",
                                std::make_shared<test_support::MemorySecretBackend>());
    return std::make_shared<BloggerBackend>(folder.path(), credentials.value());
  }

  test_support::FakeWindow window{"main", "tellora://localhost/"};
  test_support::RecordingBrowser browser;
  test::TempFolder folder;
  platform::Runtime runtime{2, 2};
};

TEST_F(BloggerApiCommandsTest, OpenPostRefusesIdsOfAnotherFormBeforeThePermit) {
  auto blogger = backend();
  // With the permit taken, the message tells which check answered: a refused id gives the failure
  // text, and only ids of the right form get as far as the busy text.
  auto held = blogger->try_take_permit();
  for (auto [blog, post] : std::vector<std::pair<std::string, std::string>>{
           {"", "1"}, {"-", "1"}, {std::string(25, '1'), "1"}, {"+1", "1"}, {"1", " 1"}}) {
    auto answer =
        run_task(runtime, blogger_open_post(blogger, runtime, browser, window, blog, post));
    EXPECT_EQ(answer.error(), kBloggerFailedMessage) << blog << " " << post;
  }
  // A leading minus and 24 digits are still within the form; the 25 digits above are one too many.
  auto busy = run_task(
      runtime, blogger_open_post(blogger, runtime, browser, window, "-123", std::string(24, '9')));
  EXPECT_EQ(busy.error(), kBloggerBusyMessage);
  EXPECT_TRUE(browser.opened().empty());
}

TEST_F(BloggerApiCommandsTest, OpenPostOfAnUnrecordedPostSendsNothing) {
  auto blogger = backend();
  auto answer = run_task(runtime, blogger_open_post(blogger, runtime, browser, window, "1", "2"));
  EXPECT_EQ(answer.error(), kBloggerFailedMessage);
}

TEST_F(BloggerApiCommandsTest, ListingInAnUnconfiguredBuildTakesAndGivesBackThePermit) {
  auto blogger = backend();
  auto answer = run_task(runtime, blogger_list_blogs(blogger, runtime, window));
  EXPECT_EQ(answer.error(), kBloggerNotConfiguredMessage);
  // The permit can be taken again only if the failed listing gave it back.
  EXPECT_TRUE(blogger->try_take_permit());
}

}  // namespace
}  // namespace tellora
