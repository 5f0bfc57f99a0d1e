// The browser's redirect back from Google's consent page, judged without any input or
// output: the request head read piece by piece, its request line, the "state" and "code"
// of its query, and the plain-text answers the browser gets.
//
// Pure functions and a value type; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "platform/url.h"

namespace tellora {

// The longest request line, its LF included; browsers send every cookie of 127.0.0.1 after
// it, so the rest of the head may be longer, up to kMaxCallbackHead bytes, and is skipped.
inline constexpr std::size_t kMaxCallbackRequestLine = 4096;
inline constexpr std::size_t kMaxCallbackHead = 65536;

// Reads a request head as its bytes arrive, keeping only the request line.
class CallbackHeadReader {
 public:
  enum class State { Reading, Complete, Invalid };

  // Takes the next bytes. Invalid once the request line passes kMaxCallbackRequestLine
  // bytes, the head passes kMaxCallbackHead bytes without CR LF CR LF, or the complete
  // request line is not UTF-8; Complete at the first CR LF CR LF. Bytes after that are
  // ignored, as is every byte fed once the state is no longer Reading.
  State feed(std::string_view bytes);
  State state() const { return state_; }
  // The first line without its LF and one CR before it; only once Complete.
  std::string_view request_line() const;

 private:
  State state_ = State::Reading;
  std::string line_;        // bytes up to and including the first LF
  bool line_done_ = false;  // line_ holds its LF
  std::size_t total_ = 0;   // bytes of the head taken so far
  unsigned last_four_ = 0;  // the last four bytes taken, for CR LF CR LF
};

struct CallbackCode {
  std::string code;
};
struct CallbackStopped {};  // the user refused, or the code is unusable
struct CallbackInvalid {};  // not this attempt's redirect: answered 400, the wait goes on
using CallbackOutcome = std::variant<CallbackCode, CallbackStopped, CallbackInvalid>;

// Judges "GET /oauth/callback?… HTTP/1.1" against the expected state.
CallbackOutcome parse_callback_request(std::string_view request_line,
                                       std::string_view expected_state);

// The decoded value of `name` when it occurs exactly once in the query of `url`.
std::optional<std::string> single_query_value(const platform::Url& url, std::string_view name);

// The whole HTTP answer the browser gets for an outcome.
std::string callback_answer(const CallbackOutcome& outcome);

}  // namespace tellora
