/*
 * Splits fuzz input into replies and plays them back as HTTP outcomes, one for each request.
 * Parsing accepts arbitrary bytes: missing characters read as '0' and a cut-off reply keeps what
 * it has. Sending rebuilds a response head from the parsed status and header lines and passes it
 * through HttpReplyReader, so limits and header handling are the client's own. The client shares
 * one queue across its sends, so the order of requests decides which reply each one gets.
 */
#include "reply_script.h"

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <string>

#include "platform/http_reply.h"

namespace tellora::fuzz {
namespace {

using platform::HttpOutcomeKind;

// The index is the reply's outcome digit, so reordering entries changes what existing inputs mean.
constexpr std::array<HttpOutcomeKind, 6> kKinds = {
    HttpOutcomeKind::Answered, HttpOutcomeKind::TooLarge, HttpOutcomeKind::ReceiveFailed,
    HttpOutcomeKind::NoAnswer, HttpOutcomeKind::NotSent,  HttpOutcomeKind::Cancelled};

// The cast wraps characters below '0' instead of going negative: '/' gives 255, which is 3 in base
// 6.
unsigned digit(std::string_view text, std::size_t at, unsigned base) {
  const char c = at < text.size() ? text[at] : '0';
  return static_cast<unsigned char>(c - '0') % base;
}

ScriptedReply read_reply(std::string_view text) {
  ScriptedReply reply;
  reply.kind = kKinds[digit(text, 0, 6)];
  reply.status = digit(text, 1, 10) * 100 + digit(text, 2, 10) * 10 + digit(text, 3, 10);
  // The rest of the status line is its reason phrase.
  const auto line_end = text.find('\n', std::min<std::size_t>(4, text.size()));
  if (line_end == std::string_view::npos) return reply;
  text.remove_prefix(line_end + 1);
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (platform::trim_ows(line).empty()) {
      reply.body = std::string(text);
      break;
    }
    reply.header_lines.append(line).append("\r\n");
  }
  return reply;
}

platform::HttpReplyReader::End transfer_end(HttpOutcomeKind kind) {
  using End = platform::HttpReplyReader::End;
  switch (kind) {
    case HttpOutcomeKind::ReceiveFailed:
      return End::Failed;
    case HttpOutcomeKind::Cancelled:
      return End::Cancelled;
    default:
      return End::Completed;
  }
}

}  // namespace

// A separator at the very end adds no reply, but two in a row add an empty one, which reads as
// Answered with status 0.
ReplyScript read_reply_script(const std::uint8_t* data, std::size_t size,
                              std::size_t choice_bytes) {
  ReplyScript script;
  script.choices.assign(choice_bytes, 0);
  const std::size_t taken = std::min(size, choice_bytes);
  std::copy(data, data + taken, script.choices.begin());
  std::string_view rest(reinterpret_cast<const char*>(data) + taken, size - taken);
  while (!rest.empty()) {
    const auto cut = rest.find(kReplySeparator);
    script.replies.push_back(read_reply(rest.substr(0, cut)));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + kReplySeparator.size());
  }
  return script;
}

platform::Task<platform::HttpOutcome> ScriptedHttpClient::send(
    platform::HttpRequest request, std::optional<platform::CancelSource> cancel) {
  // Recorded before any early return, so requests() also counts cancelled and unanswered sends.
  requests_.push_back(request);
  platform::HttpOutcome outcome;
  // Checked before the pop, so a cancelled request leaves its reply for the next one.
  if ((cancel && cancel->cancelled()) || replies_.empty()) {
    outcome.kind = replies_.empty() ? HttpOutcomeKind::NoAnswer : HttpOutcomeKind::Cancelled;
    co_return outcome;
  }
  ScriptedReply reply = std::move(replies_.front());
  replies_.pop_front();
  if (reply.kind == HttpOutcomeKind::NoAnswer || reply.kind == HttpOutcomeKind::NotSent) {
    outcome.kind = reply.kind;
    co_return outcome;
  }
  // Read as the client reads what libcurl hands over. A status below 200 is never the final
  // one: the transfer ended before an answer.
  platform::HttpReplyReader reader(request);
  if (reply.status >= 200) {
    const std::string head =
        "HTTP/1.1 " + std::to_string(reply.status) + "\r\n" + reply.header_lines + "\r\n";
    if (reader.on_header(head) && reply.kind != HttpOutcomeKind::TooLarge) {
      (void)reader.on_body(reply.body);
    }
  }
  // Must be read before the reader is moved from below; without final headers, read_body is not
  // asked.
  const bool read_body = reader.final_headers() && request.read_body(reply.status);
  outcome = std::move(reader).outcome(transfer_end(reply.kind));
  // The body was withheld above, so the reader may report a plain answer; the scripted kind is
  // imposed here, but only where a body was wanted.
  if (reply.kind == HttpOutcomeKind::TooLarge && read_body &&
      outcome.kind == HttpOutcomeKind::Answered) {
    outcome.kind = HttpOutcomeKind::TooLarge;
    outcome.response.body.clear();
  }
  co_return outcome;
}

namespace detail {

void run_to_end(platform::Task<void> task) {
  asio::io_context context;
  std::exception_ptr escaped;
  asio::co_spawn(context, std::move(task),
                 [&escaped](std::exception_ptr failure) { escaped = std::move(failure); });
  // Returns once no work is left, even if the task is still suspended; run_task then finds no
  // answer and traps.
  context.run();
  if (escaped) std::rethrow_exception(escaped);
}

}  // namespace detail

}  // namespace tellora::fuzz
