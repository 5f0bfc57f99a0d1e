// The shared driver of the fuzz targets that feed outside replies to their readers: the input
// read as a script of replies, an HTTP client that answers requests from it as the libcurl
// client would, and a runner that takes a task to its end on the calling thread.
//
// An input is `choice_bytes` bytes that choose the reader and its setting, then the replies
// to the requests it sends, in order, separated by kReplySeparator. A reply is an outcome
// byte ('0' a whole answer, '1' too large, '2' the body did not complete, '3' no answer, '4'
// never sent, '5' cancelled; any byte counts modulo 6 from '0'), a status of three digits
// (any byte counts modulo 10 from '0'; below 200 no final answer came), a line end, header
// lines "name: value", an empty line and the body. Requests past the last reply get no
// answer.
//
// Everything runs on the fuzzer's thread, with no clock, network or randomness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "platform/runtime.h"

namespace tellora::fuzz {

inline constexpr std::string_view kReplySeparator = "\n----\n";

struct ScriptedReply {
  platform::HttpOutcomeKind kind = platform::HttpOutcomeKind::NoAnswer;
  long status = 0;
  std::string header_lines;  // each line ended by CR LF
  std::string body;
};

struct ReplyScript {
  std::vector<std::uint8_t> choices;  // zero where the input was shorter
  std::deque<ScriptedReply> replies;
};

ReplyScript read_reply_script(const std::uint8_t* data, std::size_t size,
                              std::size_t choice_bytes = 1);

// Answers each request with the next reply, read by the client's own reader
// (platform/http_reply.h) as if libcurl handed it over: a body not wanted for the status is
// dropped, a declared or received body over the request's limit makes the outcome TooLarge,
// a failed transfer keeps no body, and an outcome without a final status carries none.
class ScriptedHttpClient final : public platform::HttpClient {
 public:
  explicit ScriptedHttpClient(std::deque<ScriptedReply> replies) : replies_(std::move(replies)) {}

  platform::Task<platform::HttpOutcome> send(
      platform::HttpRequest request,
      std::optional<platform::CancelSource> cancel = std::nullopt) override;

  const std::vector<platform::HttpRequest>& requests() const { return requests_; }

 private:
  std::deque<ScriptedReply> replies_;
  std::vector<platform::HttpRequest> requests_;
};

// Stops the fuzzer with a crash when a promise of the code under test does not hold.
inline void check(bool condition) {
  if (!condition) __builtin_trap();
}

namespace detail {

void run_to_end(platform::Task<void> task);

template <class T>
platform::Task<void> keep_answer(platform::Task<T> task, std::optional<T>& answer) {
  answer.emplace(co_await std::move(task));
}

}  // namespace detail

// Runs `task` on a fresh single-threaded context until nothing is left to run. An exception
// that escapes the task is rethrown; a task that never ends stops the fuzzer.
template <class T>
T run_task(platform::Task<T> task) {
  std::optional<T> answer;
  detail::run_to_end(detail::keep_answer(std::move(task), answer));
  check(answer.has_value());
  return std::move(*answer);
}

}  // namespace tellora::fuzz
