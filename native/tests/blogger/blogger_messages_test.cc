#include "blogger/blogger_messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/blocking_step.h"
#include "commands/open_in_browser.h"
#include "commands/route_table.h"
#include "documents/file_operation.h"
#include "documents/workspace_store.h"
#include "settings/credential_store.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

// The page shows only the texts its filter accepts, and its suite checks the filter with the
// shared vectors: every text a Blogger command can answer has to be among them.
TEST(BloggerMessagesTest, EveryAnswerableTextIsInTheSharedVectors) {
  const auto vectors = test::read_vectors("blogger-messages.json");
  std::set<std::string> listed;
  for (const auto& entry : vectors.at("messages")) {
    listed.insert(entry.at("text").get<std::string>());
  }

  std::vector<std::string> answerable(kBloggerMessages.begin(), kBloggerMessages.end());
  // Passed on unchanged from the window check, the credential store, the file-operation
  // slot, the blocking pool and the browser launcher.
  for (std::string_view passed_on :
       {kUntrustedWindow, kKeychainUnavailableMessage, kKeyUnreadableMessage,
        kFileOperationBusyMessage, kStoreUnavailableMessage, kStepFailedMessage,
        kBrowserFailedMessage}) {
    answerable.emplace_back(passed_on);
  }
  // No answer, the edges of the status range, a client and a server error.
  for (long status : {0L, 100L, 404L, 503L, 599L}) {
    answerable.push_back(publish_outcome_message(PublishOutcome::StillDraft, status));
    answerable.push_back(publish_outcome_message(PublishOutcome::Unverified, status));
  }

  for (const auto& text : answerable) EXPECT_TRUE(listed.contains(text)) << text;
}

TEST(BloggerMessagesTest, PublishOutcomeNamesOnlyAStatusOutsideSuccess) {
  const std::string lead = "Blogger yayın durumunu doğrulayamadı.";
  const std::string tail = " Yeniden denendiğinde önce aynı yazının durumu kontrol edilecek.";
  const std::vector<std::pair<long, std::string>> cases = {
      {0, ""},   {199, " Blogger yanıtı HTTP 199."}, {200, ""},
      {299, ""}, {300, " Blogger yanıtı HTTP 300."},
  };
  for (const auto& [status, detail] : cases) {
    EXPECT_EQ(publish_outcome_message(PublishOutcome::Unverified, status), lead + detail + tail)
        << status;
  }
}

}  // namespace
}  // namespace tellora
