// The stored Google refresh token: the one entry "cred-" + 32 zeros of the Blogger credential
// store. Only these functions touch it; the token never reaches a message or a log.
//
// The store calls block: each runs as one step on the run time's blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "blogger/blogger.h"
#include "platform/runtime.h"

namespace tellora {

inline constexpr std::string_view kRefreshTokenEntry = "cred-00000000000000000000000000000000";

// The stored token when it has the token form; nothing when no entry exists or the value has
// another form (it is then left as it is). The store's message passes unchanged; a step that
// did not complete gives kGoogleReconnectMessage.
platform::Task<Result<std::optional<std::string>>> read_refresh_token(
    platform::Runtime& runtime, const BloggerBackend& backend);

// Replaces the stored token. The store's message passes unchanged; a step that did not
// complete gives kGoogleReconnectMessage.
platform::Task<Result<>> store_refresh_token(platform::Runtime& runtime,
                                             const BloggerBackend& backend, std::string token);

// Deletes the entry (a missing one counts as done). Messages as store_refresh_token.
platform::Task<Result<>> delete_refresh_token(platform::Runtime& runtime,
                                              const BloggerBackend& backend);

}  // namespace tellora
