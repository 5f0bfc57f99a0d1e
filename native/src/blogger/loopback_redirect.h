// The wait for the browser's redirect: connections to the loopback listener are served one
// after another, each with a read deadline for its head and a reply deadline for its answer,
// until one brings this attempt's state with a usable code (exchanged for tokens at once) or
// without one (the user stopped). Dropping the wait closes the listener and the connection.
//
// Runs inside the connect command's task; serves no two connections at once.
#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"
#include "blogger/google_client.h"
#include "platform/http_client.h"
#include "platform/loopback_listener.h"
#include "platform/runtime.h"

namespace tellora {

struct CallbackDeadlines {
  std::chrono::milliseconds read{1100};  // from the accept to the end of the head
  std::chrono::milliseconds reply{500};  // from the answer's text to the peer's close
};

// What the wait reads of the attempt; the connect command owns it.
struct AuthorizationAttempt {
  std::string_view state;
  std::string_view verifier;
  std::string_view redirect_uri;
  const GoogleClientSettings* settings;
  platform::HttpClient* client;
  // Ends the code's exchange when the attempt is given up while it runs.
  std::optional<platform::CancelSource> abandon = std::nullopt;
};

// The token answer of the code's exchange, or one message: kBloggerFailedMessage when
// accepting fails, kGoogleConnectCancelledMessage when the user stopped, or the exchange's.
platform::Task<Result<nlohmann::json>> wait_for_authorization(
    std::unique_ptr<platform::LoopbackListener> listener, AuthorizationAttempt attempt,
    CallbackDeadlines deadlines = {});

}  // namespace tellora
