// `blogger_connect`: Google's authorization-code flow with PKCE through a loopback redirect.
// It holds the Blogger permit for its whole run, opens the consent page in the default
// browser, waits for the redirect at most `time_limit` (from the start of the wait) or until
// the cancel signal advances, and stores only the refresh token of Google's answer.
#pragma once

#include <chrono>
#include <memory>

#include "blogger/blogger.h"
#include "blogger/loopback_redirect.h"
#include "commands/route_table.h"
#include "platform/browser.h"
#include "platform/invocation.h"
#include "platform/runtime.h"

namespace tellora {

inline constexpr std::chrono::seconds kAuthorizationTimeLimit{150};

struct ConnectLimits {
  std::chrono::steady_clock::duration time_limit = kAuthorizationTimeLimit;
  CallbackDeadlines deadlines;
};

// Answers the new `BloggerStatus`, or one message.
platform::Task<CommandAnswer> blogger_connect(std::shared_ptr<BloggerBackend> backend,
                                              platform::Runtime& runtime,
                                              platform::BrowserLauncher& browser,
                                              const platform::CallingWindow& window,
                                              ConnectLimits limits = {});

}  // namespace tellora
