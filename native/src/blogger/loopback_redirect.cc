#include "blogger/loopback_redirect.h"

#include "blogger/authorization_callback.h"
#include "blogger/blogger_messages.h"
#include "blogger/google_token.h"

namespace tellora {

namespace {

constexpr std::size_t kReadChunk = 512;

// An outcome in a box: Asio's racing operator flattens a variant result into its own, so a
// variant would lose its alternatives past the first in with_timeout.
struct ReadOutcome {
  CallbackOutcome outcome;
};

platform::Task<ReadOutcome> read_callback(platform::LoopbackStream& stream,
                                          std::string_view state) {
  CallbackHeadReader reader;
  char chunk[kReadChunk];
  while (reader.state() == CallbackHeadReader::State::Reading) {
    auto reading = stream.read_some(chunk, sizeof chunk);
    auto count = co_await std::move(reading);
    if (!count || *count == 0) co_return ReadOutcome{CallbackInvalid{}};
    reader.feed(std::string_view(chunk, *count));
  }
  if (reader.state() == CallbackHeadReader::State::Invalid)
    co_return ReadOutcome{CallbackInvalid{}};
  co_return ReadOutcome{parse_callback_request(reader.request_line(), state)};
}

// Writes the answer, ends the sending side and reads until the peer closes: closing with
// unread bytes would reset the connection, and the browser would show an error instead.
platform::Task<bool> answer_callback(platform::LoopbackStream& stream, std::string answer) {
  auto writing = stream.write_all(answer);
  if (!co_await std::move(writing)) co_return false;
  stream.shutdown_send();
  char chunk[kReadChunk];
  for (;;) {
    auto draining = stream.read_some(chunk, sizeof chunk);
    auto count = co_await std::move(draining);
    if (!count || *count == 0) co_return true;
  }
}

}  // namespace

platform::Task<Result<nlohmann::json>> wait_for_authorization(
    std::unique_ptr<platform::LoopbackListener> listener, AuthorizationAttempt attempt,
    CallbackDeadlines deadlines) {
  for (;;) {
    auto accepting = listener->accept();
    auto stream = co_await std::move(accepting);
    if (!stream) co_return fail(kBloggerFailedMessage);
    auto reading = platform::with_timeout(read_callback(*stream, attempt.state), deadlines.read);
    auto read = co_await std::move(reading);
    CallbackOutcome outcome = read ? std::move(read->outcome) : CallbackOutcome(CallbackInvalid{});
    // A failed or late answer changes nothing: the outcome is acted on all the same.
    auto answering =
        platform::with_timeout(answer_callback(*stream, callback_answer(outcome)), deadlines.reply);
    co_await std::move(answering);
    stream.reset();
    if (std::holds_alternative<CallbackInvalid>(outcome)) continue;
    listener.reset();
    if (std::holds_alternative<CallbackStopped>(outcome))
      co_return fail(kGoogleConnectCancelledMessage);
    auto exchanging = exchange_token(*attempt.client, *attempt.settings,
                                     {{"grant_type", "authorization_code"},
                                      {"code", std::move(std::get<CallbackCode>(outcome).code)},
                                      {"code_verifier", std::string(attempt.verifier)},
                                      {"redirect_uri", std::string(attempt.redirect_uri)}},
                                     attempt.abandon);
    co_return co_await std::move(exchanging);
  }
}

}  // namespace tellora
