/*
 * Runs the news commands as coroutines that end in checked JSON or a refusal text. The two
 * fetching commands share exchange, which reads the token, sends the request and returns the body
 * with the token and session generation it was sent under. They then parse, compare the generation
 * again and validate before writing the answer. news_articles also stores the delivered addresses
 * in the backend, where news_open_source finds them by id. The repeated generation checks matter
 * because the account can change while a task is suspended.
 */
#include "news/news_commands.h"

#include "base/blocking_step.h"
#include "commands/open_in_browser.h"
#include "commands/route_table.h"
#include "news/news_checks.h"
#include "news/news_query.h"
#include "settings/account_file.h"
#include "settings/store_step.h"

namespace tellora {
namespace {

using Ordered = nlohmann::ordered_json;
using platform::HttpOutcomeKind;
using platform::Task;

struct NewsRequest {
  std::string address;
  std::optional<std::string> body;  // a POST when present
};

// The checked reply body of a request, with what it was sent under.
struct NewsReply {
  std::string body;
  std::string token;
  std::uint64_t generation = 0;
};

// Fails with the invalid-answer text if the fixed base address does not parse or cannot be
// extended.
Result<std::string> categories_address() {
  auto base = platform::parse_url(news_base_address());
  auto address = base ? news_categories_url(*base) : std::nullopt;
  if (!address) return fail(kNewsInvalidAnswerMessage);
  return address->href();
}

// Steps from the client check to the body read; every failure is the command's answer.
Task<Result<NewsReply>> exchange(std::shared_ptr<NewsBackend> news, AiBackend ai,
                                 platform::Runtime& runtime, NewsRequest request) {
  // The backend holds no client when building it threw, so this must come before any use of it.
  if (!news->client()) co_return fail(kNewsUnreachableMessage);
  auto generation = news_session_generation(ai);
  if (!generation) co_return fail(kNewsSessionChangedMessage);
  // Noted before the token is read, so that later checks cover the whole time from here to the
  // answer.
  const std::uint64_t g = generation.value();
  if (!check_ai_open(ai)) co_return fail(kNewsConnectAccountMessage);
  auto reading = run_store_step(
      ai, runtime, [](SettingsStore& store) { return read_session_token(store); },
      AfterStep::Nothing);
  auto token = co_await std::move(reading);
  // A failed read, a missing token and an empty one get the same answer: connect the account.
  if (!token || !token.value() || token.value()->empty()) {
    co_return fail(kNewsConnectAccountMessage);
  }
  // The account may have changed during the token read; without this check, the request could go
  // out for a session other than the one that asked.
  if (auto same = check_news_session_generation(ai, g); !same) co_return same.failure();

  platform::HttpRequest http;
  // The presence of a body picks the method: news_categories passes none and sends a GET,
  // news_articles passes its query as JSON and sends a POST.
  http.method = request.body ? "POST" : "GET";
  http.url = std::move(request.address);
  http.headers = {{"Authorization", "Bearer " + *token.value()}};
  if (request.body) http.headers.push_back({"Content-Type", "application/json"});
  http.body = std::move(request.body);
  http.body_limit = kNewsReplyLimit;
  // Only a 200 is read; every other status is judged from its status line.
  http.read_body = [](long status) { return status == 200; };
  // The close signal is fetched at the moment of sending, so a request made after an aborted close
  // uses the renewed one.
  auto sending = news->client()->send(std::move(http), news->close_signal());
  auto outcome = co_await std::move(sending);
  switch (outcome.kind) {
    case HttpOutcomeKind::Cancelled:  // a close began
      co_return fail(kNewsSessionChangedMessage);
    // These outcomes bring no status to judge, so they are answered before the status is looked
    // at.
    case HttpOutcomeKind::NotSent:
    case HttpOutcomeKind::NoAnswer:
      co_return fail(kNewsUnreachableMessage);
    case HttpOutcomeKind::Answered:
    case HttpOutcomeKind::TooLarge:
    case HttpOutcomeKind::ReceiveFailed:
      break;
  }
  // The status comes before the body's fate: a 429 gives the rate-limit text even if receiving
  // failed. Past this line the status is 200, and the two checks below concern its body alone.
  if (auto refusal = news_status_message(outcome.response.status)) co_return fail(*refusal);
  if (outcome.kind == HttpOutcomeKind::TooLarge) co_return fail(kNewsInvalidAnswerMessage);
  if (outcome.kind == HttpOutcomeKind::ReceiveFailed) co_return fail(kNewsUnreachableMessage);
  // The token can be moved out here because the request header was given its own copy.
  co_return NewsReply{std::move(outcome.response.body), std::move(*token.value()), g};
}

// On the blocking pool: the session must still be `g`; answers the refusal, or an empty
// text once the browser started.
std::string open_news_source_page(const AiBackend& ai, std::uint64_t g,
                                  platform::BrowserLauncher& browser, const std::string& href) {
  // The step may have waited for a pool thread, so the session is compared once more just before
  // the browser starts.
  if (auto same = check_news_session_generation(ai, g); !same) return same.error();
  auto opened = open_in_browser(browser, href);
  return opened ? std::string() : opened.error();
}

}  // namespace

std::optional<std::string_view> news_status_message(long status) {
  switch (status) {
    case 200:
      return std::nullopt;
    case 401:
    case 403:
      return kNewsConnectAccountMessage;
    case 402:
      return kNewsCreditNeededMessage;
    case 422:
      return kNewsInvalidSearchMessage;
    case 429:
      return kNewsRateLimitMessage;
    // Redirects, server errors and unlisted client errors such as 404 end here too.
    default:
      return kNewsUnreachableMessage;
  }
}

Task<NewsAnswer> news_categories(std::shared_ptr<NewsBackend> news, AiBackend ai,
                                 platform::Runtime& runtime,
                                 const platform::CallingWindow& window) {
  // Comes first, so a refused window causes neither a token read nor a request.
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto address = categories_address();
  if (!address) co_return address.failure();
  auto running = exchange(news, ai, runtime, {std::move(address).value(), {}});
  auto reply = co_await std::move(running);
  if (!reply) co_return reply.failure();
  auto categories = parse_news_response<Categories>(reply.value().body, reply.value().token);
  if (!categories) co_return categories.failure();
  // The reply was awaited, so a list fetched for the previous account must not be shown under the
  // new one.
  if (auto same = check_news_session_generation(ai, reply.value().generation); !same) {
    co_return same.failure();
  }
  if (auto checked = validate_news_categories(categories.value()); !checked) {
    co_return checked.failure();
  }
  co_return write_categories(categories.value());
}

Task<NewsAnswer> news_articles(std::shared_ptr<NewsBackend> news, AiBackend ai,
                               platform::Runtime& runtime, const platform::CallingWindow& window,
                               NewsQuery query) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto checked = validate_news_query(query);
  if (!checked) co_return checked.failure();
  // Copied out before checked is moved from below. They hold the values with defaults filled in,
  // which validate_news_page needs to judge the page size and the next offset.
  const auto limit = checked.value().limit;
  const auto offset = checked.value().offset;
  auto running =
      exchange(news, ai, runtime,
               {std::move(checked).value().address, news_json_text(write_news_query(query))});
  auto reply = co_await std::move(running);
  if (!reply) co_return reply.failure();
  const std::uint64_t g = reply.value().generation;
  auto page = parse_news_response<NewsPage>(reply.value().body, reply.value().token);
  if (!page) co_return page.failure();
  if (auto same = check_news_session_generation(ai, g); !same) co_return same.failure();
  // Must precede remember_news_links, so that a refused page leaves no link behind.
  if (auto valid = validate_news_page(page.value(), limit, offset); !valid) {
    co_return valid.failure();
  }
  {
    // The inner block releases the lock before the last check and the writing. A poisoned lock
    // yields nothing, which is answered as unreachable.
    auto links = news->links().lock();
    if (!links) co_return fail(kNewsUnreachableMessage);
    remember_news_links(**links, g, page.value().articles);
  }
  // If the session moved while the links were stored, the page is withheld; the links just stored
  // carry g, so a lookup under the new generation does not find them.
  if (auto same = check_news_session_generation(ai, g); !same) co_return same.failure();
  co_return write_news_page(page.value());
}

Task<NewsAnswer> news_open_source(std::shared_ptr<NewsBackend> news, AiBackend ai,
                                  platform::Runtime& runtime, const platform::CallingWindow& window,
                                  std::string id) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  // An id of the wrong form cannot have been delivered, so it gets the same answer as an unknown
  // one.
  if (!is_news_article_id(id)) co_return fail(kNewsLinkGoneMessage);
  auto generation = news_session_generation(ai);
  if (!generation) co_return fail(kNewsSessionChangedMessage);
  const std::uint64_t g = generation.value();
  std::optional<platform::Url> url;
  {
    auto links = news->links().lock();
    if (!links) co_return fail(kNewsUnreachableMessage);
    // The address is copied out under the lock, so later changes to the list cannot affect the
    // opening.
    url = find_news_link(**links, g, id);
  }
  if (!url) co_return fail(kNewsLinkGoneMessage);
  // The step captures its own session handle, browser handle and address text, so it does not
  // depend on locals of this coroutine.
  auto opening = run_blocking(runtime, [ai, g, browser = news->browser(), href = url->href()] {
    return open_news_source_page(ai, g, *browser, href);
  });
  auto opened = co_await std::move(opening);
  if (!opened) co_return fail(kNewsLinkGoneMessage);  // the step did not complete
  // An empty text means the browser started; anything else is the refusal to show.
  if (!opened.value().empty()) co_return fail(opened.value());
  // Success carries no data, so the answer is JSON null.
  co_return Ordered(nullptr);
}

}  // namespace tellora
