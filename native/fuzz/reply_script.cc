#include "reply_script.h"

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <charconv>

#include "base/ascii.h"

namespace tellora::fuzz {
namespace {

using platform::HttpOutcomeKind;

constexpr std::array<HttpOutcomeKind, 6> kKinds = {
    HttpOutcomeKind::Answered, HttpOutcomeKind::TooLarge, HttpOutcomeKind::ReceiveFailed,
    HttpOutcomeKind::NoAnswer, HttpOutcomeKind::NotSent,  HttpOutcomeKind::Cancelled};

unsigned digit(std::string_view text, std::size_t at, unsigned base) {
  const char c = at < text.size() ? text[at] : '0';
  return static_cast<unsigned char>(c - '0') % base;
}

// As the client reads a header line: trimmed, the name in lower case, a repeat joined.
void add_header(std::vector<platform::HttpHeader>& headers, std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string name = ascii_lowercase(platform::trim_ows(line.substr(0, colon)));
  const std::string_view value = platform::trim_ows(line.substr(colon + 1));
  for (auto& header : headers) {
    if (header.name == name) {
      header.value.append(", ").append(value);
      return;
    }
  }
  headers.push_back({std::move(name), std::string(value)});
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
    add_header(reply.headers, line);
  }
  return reply;
}

bool declared_over(const platform::HttpResponse& response, std::size_t limit) {
  const auto declared = response.header("content-length");
  if (!declared) return false;
  std::uint64_t length = 0;
  const char* end = declared->data() + declared->size();
  const auto parsed = std::from_chars(declared->data(), end, length);
  return parsed.ec == std::errc::result_out_of_range ||
         (parsed.ec == std::errc() && parsed.ptr == end && length > limit);
}

}  // namespace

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
  requests_.push_back(request);
  platform::HttpOutcome outcome;
  if ((cancel && cancel->cancelled()) || replies_.empty()) {
    outcome.kind = replies_.empty() ? HttpOutcomeKind::NoAnswer : HttpOutcomeKind::Cancelled;
    co_return outcome;
  }
  ScriptedReply reply = std::move(replies_.front());
  replies_.pop_front();
  outcome.kind = reply.kind;
  if (reply.kind == HttpOutcomeKind::NoAnswer || reply.kind == HttpOutcomeKind::NotSent) {
    co_return outcome;
  }
  // A status below 200 is never the final one: the transfer ended before an answer.
  if (reply.status < 200) {
    if (reply.kind != HttpOutcomeKind::Cancelled) outcome.kind = HttpOutcomeKind::NoAnswer;
    co_return outcome;
  }
  outcome.response.status = reply.status;
  outcome.response.headers = std::move(reply.headers);
  if (!request.read_body(reply.status) || reply.kind == HttpOutcomeKind::TooLarge)
    co_return outcome;
  const std::size_t limit =
      request.body_limit_for ? request.body_limit_for(reply.status) : request.body_limit;
  const bool over = declared_over(outcome.response, limit) || reply.body.size() > limit;
  switch (reply.kind) {
    case HttpOutcomeKind::Answered:
      if (over) {
        outcome.kind = HttpOutcomeKind::TooLarge;
      } else {
        outcome.response.body = std::move(reply.body);
      }
      break;
    case HttpOutcomeKind::Cancelled:
      // What arrived before the cancel, within the limit.
      if (!declared_over(outcome.response, limit)) {
        reply.body.resize(std::min(reply.body.size(), limit));
        outcome.response.body = std::move(reply.body);
      }
      break;
    default:  // a failed receipt keeps no body
      break;
  }
  co_return outcome;
}

namespace detail {

void run_to_end(platform::Task<void> task) {
  asio::io_context context;
  std::exception_ptr escaped;
  asio::co_spawn(context, std::move(task),
                 [&escaped](std::exception_ptr failure) { escaped = std::move(failure); });
  context.run();
  if (escaped) std::rethrow_exception(escaped);
}

}  // namespace detail

}  // namespace tellora::fuzz
