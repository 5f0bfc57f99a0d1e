/*
 * Builds the two kinds of request, sends them and turns what comes back into JSON or a message of
 * the request's kind. `run_help_request` is the centre: it registers the id, then races
 * `read_help_response` against the cancel handle and the deadline. Both of those stop the exchange
 * through one shared transfer handle. `read_help_outcome` judges the finished transfer without
 * waiting, so the order of its checks decides which message the user sees.
 */
#include "help/help_exchange.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <variant>

#include "ai/api_reply.h"
#include "base/ascii.h"
#include "platform/url.h"
#include "platform/url_form.h"
#include "settings/maker_site.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using platform::CancelSource;
using platform::HttpOutcomeKind;
using platform::HttpRequest;
using platform::Task;

bool is_subtype_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Waits for the cancel handle, then ends the transfer so its connection drops at once.
Task<void> cancelled_by(CancelSource handle, CancelSource transfer) {
  co_await handle.wait();
  transfer.cancel();
}

// Ends the transfer when the time limit is reached. The clock is held by shared pointer, so it
// stays alive for as long as this task sleeps.
Task<void> deadline_of(std::shared_ptr<const AiClock> clock, AiClock::TimePoint deadline,
                       CancelSource transfer) {
  co_await clock->sleep_until(deadline);
  transfer.cancel();
}

}  // namespace

std::string help_service_address() { return std::string(kHelpServiceAddress); }

HttpRequest build_help_request(const HelpBackend& help, std::string_view question) {
  HttpRequest request;
  request.method = "POST";
  request.url = help_service_address();
  request.headers = {{"Accept", "application/json"},
                     {"Cache-Control", "no-store"},
                     {"Content-Type", "application/json"},
                     {"User-Agent", help.user_agent()}};
  // `dump()` escapes quotes and line breaks, but throws on text that is not valid UTF-8, so the
  // question must have passed `check_help_question` first.
  request.body = Json{{"question", question}}.dump();
  return request;
}

Result<HttpRequest> build_reference_search(const HelpBackend& help, LookupKind kind,
                                           std::string_view query) {
  std::string address = std::string(reference_site_origin(kind)) + "/w/api.php";
  // Only the fixed part of the address is parsed, before the query is added; a failure is reported
  // as a connection error.
  if (!platform::parse_url(address)) return fail(help_texts(HelpKind::Lookup).connection);
  address +=
      "?action=query&list=search&format=json&formatversion=2&srnamespace=0&srprop=snippet"
      "&srlimit=5&srsearch=";
  // The query is the only variable part of the address. It goes last and as a form value, so that
  // an "&" inside it does not start another parameter.
  platform::append_form_value(address, query);
  HttpRequest request;
  request.url = std::move(address);
  request.headers = {{"Accept", "application/json"},
                     {"Cache-Control", "no-store"},
                     {"User-Agent", help.user_agent()}};
  return request;
}

bool is_json_media_type(const platform::HttpResponse& reply) {
  auto header = reply.header("content-type");
  if (!header) return true;
  for (char c : *header) {
    auto byte = static_cast<unsigned char>(c);
    // Checked over the whole header, parameters included, so a stray control or non-ASCII byte
    // after the ";" also refuses the reply.
    if ((byte < 0x20 || byte > 0x7E) && c != '\t') return false;
  }
  // Only ASCII is left, so trimming Unicode White_Space trims these.
  std::string_view media = std::string_view(*header).substr(0, header->find(';'));
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!media.empty() && blank(media.front())) media.remove_prefix(1);
  while (!media.empty() && blank(media.back())) media.remove_suffix(1);
  // Media types ignore case. "Application/LD+JSON; charset=utf-8" becomes "application/ld+json"
  // here, and the subtype left below is "ld".
  std::string lowered = ascii_lowercase(media);
  if (lowered == "application/json") return true;
  constexpr std::string_view kPrefix = "application/";
  constexpr std::string_view kSuffix = "+json";
  if (!lowered.starts_with(kPrefix) || !lowered.ends_with(kSuffix)) return false;
  std::string_view subtype = std::string_view(lowered).substr(kPrefix.size());
  subtype.remove_suffix(kSuffix.size());
  // "application/+json" passes both the prefix and the suffix test but leaves nothing between
  // them, hence the test for empty.
  return !subtype.empty() && std::all_of(subtype.begin(), subtype.end(), is_subtype_char);
}

Result<Json> read_help_outcome(const platform::HttpOutcome& outcome, HelpKind kind) {
  const auto& texts = help_texts(kind);
  switch (outcome.kind) {
    case HttpOutcomeKind::NoAnswer:
    case HttpOutcomeKind::Cancelled:
      return fail(texts.connection);
    // These outcomes go on to the status check, so a 503 whose body broke off is still reported as
    // a 503 and not as a lost connection.
    case HttpOutcomeKind::ReceiveFailed:
    case HttpOutcomeKind::TooLarge:
    case HttpOutcomeKind::Answered:
      break;
  }
  long status = outcome.response.status;
  if (status < 200 || status > 299) {
    if (status == 429) return fail(texts.rate_limited);
    return fail(std::string(texts.unavailable_prefix) + std::to_string(status) +
                std::string(texts.unavailable_suffix));
  }
  // The media type is judged before the way the body ended: a broken transfer of a non-JSON reply
  // is an invalid reply, not a connection error.
  if (!is_json_media_type(outcome.response)) return fail(texts.invalid_reply);
  if (outcome.kind == HttpOutcomeKind::TooLarge) return fail(texts.invalid_reply);
  if (outcome.kind == HttpOutcomeKind::ReceiveFailed) return fail(texts.connection);
  auto value = parse_reply_json(outcome.response.body);
  if (!value) return fail(texts.invalid_reply);
  return std::move(*value);
}

Task<Result<Json>> read_help_response(std::shared_ptr<platform::HttpClient> client,
                                      HttpRequest request, HelpKind kind, CancelSource transfer) {
  request.body_limit = kHelpReplyLimit;
  // An error status is answered from its status line alone.
  request.read_body = [](long status) { return status >= 200 && status <= 299; };
  auto sending = client->send(std::move(request), std::move(transfer));
  auto outcome = co_await std::move(sending);
  co_return read_help_outcome(outcome, kind);
}

Task<Result<Json>> run_help_request(const HelpBackend& help, HelpKind kind, std::string id,
                                    HttpRequest request) {
  using namespace asio::experimental::awaitable_operators;
  const auto& texts = help_texts(kind);
  auto registration = register_help_request(help, kind, id);
  if (!registration) co_return fail(registration.error());
  auto client = help_client_or_error(help, kind);
  if (!client) co_return fail(client.error());
  // A reference into `registration`, which must therefore stay in this frame until the race is
  // over.
  const CancelSource& handle = registration.value().cancel();
  // A cancel may already have fired by now; the request is then answered without being sent.
  if (handle.cancelled()) co_return fail(texts.cancelled);
  auto clock = help.clock();
  auto deadline =
      clock->deadline_after(kind == HelpKind::Question ? kQuestionTimeLimit : kLookupTimeLimit);
  if (!deadline) co_return fail(texts.time_limit);

  // A handle separate from the request's own. If the deadline fired `handle` instead, the
  // `handle.cancelled()` test below would report a timeout as a cancel.
  CancelSource transfer;
  auto exchange = read_help_response(client.value(), std::move(request), kind, transfer);
  // The order of the operands fixes the index read below: 0 is the cancel, 1 the reply, 2 the
  // deadline. Reordering them means changing those tests too.
  auto race = platform::in_turn(cancelled_by(handle, transfer) || std::move(exchange) ||
                                deadline_of(clock, *deadline, transfer));
  auto outcome = co_await std::move(race);
  // A cancel that landed with or after the reply still wins; the reply beats the deadline.
  if (outcome.index() == 0 || handle.cancelled()) co_return fail(texts.cancelled);
  if (outcome.index() == 2) co_return fail(texts.time_limit);
  // Index 1 holds the reader's own result, so its failure messages pass through unchanged.
  co_return std::move(std::get<1>(outcome));
}

}  // namespace tellora
