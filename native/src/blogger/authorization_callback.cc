/*
 * Takes a redirect from raw bytes to an answer: the reader collects the head until it is complete
 * or invalid, its request line is then judged against the expected state, and the outcome picks
 * the HTTP answer. The request line may be read only after the reader reports Complete. Nothing
 * here waits or sends; the caller moves the bytes.
 */
#include "blogger/authorization_callback.h"

#include "blogger/google_client.h"
#include "commands/file_access.h"
#include "platform/url_form.h"

namespace tellora {

namespace {

constexpr unsigned kBlankLine = 0x0D0A0D0A;  // CR LF CR LF as the last four bytes
constexpr std::string_view kCallbackPrefix = "/oauth/callback?";

}  // namespace

CallbackHeadReader::State CallbackHeadReader::feed(std::string_view bytes) {
  for (char c : bytes) {
    if (state_ != State::Reading) break;
    if (++total_ > kMaxCallbackHead) {
      state_ = State::Invalid;
      break;
    }
    if (!line_done_) {
      // Checked before the append, so a line of exactly 4096 bytes with its LF still passes and
      // the next byte without one fails.
      if (line_.size() == kMaxCallbackRequestLine) {
        state_ = State::Invalid;
        break;
      }
      line_ += c;
      line_done_ = c == '\n';
    }
    last_four_ = (last_four_ << 8) | static_cast<unsigned char>(c);
    if (total_ >= 4 && last_four_ == kBlankLine) {
      // UTF-8 is judged once on the whole line, because a character may be split between two
      // feeds.
      state_ = is_valid_utf8(line_) ? State::Complete : State::Invalid;
    }
  }
  return state_;
}

std::string_view CallbackHeadReader::request_line() const {
  std::string_view line = line_;
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<std::string> single_query_value(const platform::Url& url, std::string_view name) {
  std::optional<std::string> found;
  bool repeated = false;
  for (auto& [key, value] : platform::parse_form(url.query.value_or(""))) {
    if (key != name) continue;
    // A second occurrence voids the first, so "state=a&state=a" yields nothing even though both
    // values agree.
    repeated = found.has_value();
    if (repeated) break;
    found = std::move(value);
  }
  if (repeated) return std::nullopt;
  return found;
}

CallbackOutcome parse_callback_request(std::string_view request_line,
                                       std::string_view expected_state) {
  auto first = request_line.find(' ');
  if (first == std::string_view::npos) return CallbackInvalid{};
  auto method = request_line.substr(0, first);
  auto rest = request_line.substr(first + 1);
  auto second = rest.find(' ');
  if (second == std::string_view::npos) return CallbackInvalid{};
  auto target = rest.substr(0, second);
  // Keeps whatever follows the second space, so a line with a third space fails the version
  // comparison.
  auto version = rest.substr(second + 1);
  if (method != "GET" || version != "HTTP/1.1" || !target.starts_with(kCallbackPrefix)) {
    return CallbackInvalid{};
  }
  auto url = platform::parse_url("http://127.0.0.1" + std::string(target));
  if (!url) return CallbackInvalid{};
  auto state = single_query_value(*url, "state");
  // State is judged before the code: a request with a foreign state cannot stop the attempt. With
  // "abc" expected, "?state=abc&error=access_denied" has no code and gives CallbackStopped, while
  // "?state=x" gives CallbackInvalid.
  if (!state || *state != expected_state) return CallbackInvalid{};
  auto code = single_query_value(*url, "code");
  if (!code || !is_google_token(*code)) return CallbackStopped{};
  return CallbackCode{std::move(*code)};
}

std::string callback_answer(const CallbackOutcome& outcome) {
  std::string_view status = "200 OK";
  std::string_view body;
  if (std::holds_alternative<CallbackCode>(outcome)) {
    body = "Tellora received the Google authorization. Return to Tellora.";
  } else if (std::holds_alternative<CallbackStopped>(outcome)) {
    body = "Google authorization stopped. Return to Tellora.";
  } else {
    status = "400 Bad Request";
    body = "Invalid Tellora authorization request.";
  }
  std::string answer = "HTTP/1.1 ";
  answer += status;
  answer +=
      "\r\nContent-Type: text/plain; charset=UTF-8\r\nCache-Control: no-store\r\n"
      "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: ";
  answer += std::to_string(body.size());
  answer += "\r\n\r\n";
  answer += body;
  return answer;
}

}  // namespace tellora
