/*
 * Gets a refresh token by way of the browser and answers with the state read back from the store.
 * The listener opens first, since its port is part of the redirect address that goes into both the
 * consent page's URL and the later code exchange. A race between the redirect, the cancel signal
 * and the time limit then decides the outcome, and only a token answer that wins it reaches the
 * store.
 */
#include "blogger/blogger_connect.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include "blogger/blogger_commands.h"
#include "blogger/blogger_http.h"
#include "blogger/blogger_messages.h"
#include "blogger/google_authorization.h"
#include "blogger/google_token.h"
#include "blogger/refresh_token.h"
#include "commands/open_in_browser.h"

namespace tellora {

namespace {

platform::Task<Result<>> open_consent_page(platform::Runtime& runtime,
                                           platform::BrowserLauncher& browser, std::string url) {
  // The `try` covers both starting the step and waiting for it, so an exception from either
  // becomes a message; a failure that open_in_browser returns passes through unchanged.
  try {
    auto step = runtime.run_blocking(
        [&browser, url = std::move(url)] { return open_in_browser(browser, url); });
    co_return co_await std::move(step);
  } catch (...) {
    co_return fail(kBloggerFailedMessage);
  }
}

// Fires `transfer` once `signal` fires.
platform::Task<void> abandon_on(platform::CancelSource signal, platform::CancelSource transfer) {
  co_await signal.wait();
  transfer.cancel();
}

// Fires `transfer` once the time is up.
platform::Task<void> abandon_after(std::chrono::steady_clock::duration limit,
                                   platform::CancelSource transfer) {
  co_await platform::sleep_for(limit);
  transfer.cancel();
}

// The token answer, or the message the wait ended with. The wait races the cancel signal
// and the time limit, which also end an exchange in flight; the cancel is looked at first,
// so it wins over a result that is ready at the same wake-up.
platform::Task<Result<nlohmann::json>> race_authorization(
    std::unique_ptr<platform::LoopbackListener> listener, AuthorizationAttempt attempt,
    const BloggerCancelSignal::Subscription& cancel, const ConnectLimits& limits) {
  using namespace asio::experimental::awaitable_operators;
  // The attempt and both guards get copies of this one source, so whichever guard fires also
  // reaches the exchange in flight.
  platform::CancelSource abandon;
  attempt.abandon = abandon;
  auto racing = platform::in_turn(
      wait_for_authorization(std::move(listener), attempt, limits.deadlines) ||
      abandon_on(cancel.advanced(), abandon) || abandon_after(limits.time_limit, abandon));
  auto raced = co_await std::move(racing);
  // Index 0 is the token answer, 1 the cancel and 2 the time limit: if the default 150 seconds
  // pass first, the index is 2 and the cancelled message is returned. Index 0 may itself hold a
  // failure, which is passed on below.
  if (cancel.advanced().cancelled() || raced.index() != 0) {
    co_return fail(kGoogleConnectCancelledMessage);
  }
  co_return std::move(std::get<0>(raced));
}

}  // namespace

platform::Task<CommandAnswer> blogger_connect(std::shared_ptr<BloggerBackend> backend,
                                              platform::Runtime& runtime,
                                              platform::BrowserLauncher& browser,
                                              const platform::CallingWindow& window,
                                              ConnectLimits limits) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto permit = backend->try_take_permit();
  if (!permit) co_return fail(kBloggerBusyMessage);
  if (!backend->configured()) co_return fail(kBloggerNotConfiguredMessage);
  auto settings = backend->client_settings();
  if (!settings) co_return fail(kGoogleReconnectMessage);
  // Subscribed before the browser step: a cancel during that step does not interrupt it, but the
  // race finds the signal already fired.
  auto cancel = backend->cancel_signal().subscribe();
  auto listener = platform::LoopbackListener::open(co_await asio::this_coro::executor);
  if (!listener) co_return fail(kBloggerFailedMessage);
  const std::string redirect_uri = loopback_redirect_uri(listener->port());
  // The same state and verifier go into the URL and the attempt, because the redirect must bring
  // back this state and the code can only be exchanged with this verifier.
  const std::string state = draw_authorization_state();
  const std::string verifier = draw_code_verifier();
  auto url = authorization_url(*settings, redirect_uri, state, verifier);
  if (!url) co_return url.failure();
  auto opening = open_consent_page(runtime, browser, std::move(url).value());
  auto opened = co_await std::move(opening);
  if (!opened) co_return opened.failure();
  auto client = blogger_http_client(*backend, runtime);
  if (!client) co_return client.failure();

  // The attempt points into `settings` and `client`, so both must outlive the race.
  AuthorizationAttempt attempt{state, verifier, redirect_uri, &*settings, client.value().get()};
  auto waiting = race_authorization(std::move(listener), attempt, cancel, limits);
  auto answer = co_await std::move(waiting);
  if (!answer) co_return answer.failure();
  auto refresh_token = token_member(answer.value(), "refresh_token");
  if (!refresh_token) co_return fail(kGoogleReconnectMessage);
  // Drops the rest of the token answer before the waits on the store.
  answer = nlohmann::json();

  auto storing = store_refresh_token(runtime, *backend, std::move(*refresh_token));
  auto stored = co_await std::move(storing);
  if (!stored) co_return stored.failure();
  // Reading back makes `connected` reflect what the store now returns, not merely that the write
  // succeeded.
  auto reading = read_refresh_token(runtime, *backend);
  auto read = co_await std::move(reading);
  if (!read) co_return read.failure();
  co_return write_blogger_status(true, read.value().has_value());
}

}  // namespace tellora
