// Fuzzes the news service's replies as the news commands read them: a 200's body read by
// parse_news_response against the session token, checked for the query's limit and offset,
// and written for the page (the commands judge every other status from its status line). The
// first choice byte picks the categories or an article page and the limit, the second the
// offset. Besides crashes and undefined behaviour it checks that what is written reads back as
// the same text, and that an address the browser may be sent to still keeps the address rule
// when written anew.
#include <cstddef>
#include <cstdint>
#include <string>

#include "news/news_checks.h"
#include "news/news_query.h"
#include "news/news_records.h"
#include "platform/url.h"
#include "reply_script.h"

namespace {

using tellora::fuzz::check;

// The token of the shared news vectors.
constexpr std::string_view kToken = "tok_9f8e7d6c5b4a";

template <class Record, class Read, class Write>
void check_written(const Record& record, Read read, Write write) {
  const std::string written = tellora::news_json_text(write(record));
  check(written.find(kToken) == std::string::npos);
  const auto again = read(written);
  check(again.ok() && tellora::news_json_text(write(again.value())) == written);
}

void read_categories_reply(const std::string& body) {
  const auto categories = tellora::parse_news_response<tellora::Categories>(body, kToken);
  if (!categories) return check(categories.error() == tellora::kNewsInvalidAnswerMessage);
  check_written(categories.value(), tellora::read_categories, tellora::write_categories);
  (void)tellora::validate_news_categories(categories.value());
}

void read_page_reply(const std::string& body, std::uint64_t limit, std::uint64_t offset) {
  const auto page = tellora::parse_news_response<tellora::NewsPage>(body, kToken);
  if (!page) return check(page.error() == tellora::kNewsInvalidAnswerMessage);
  check_written(page.value(), tellora::read_news_page, tellora::write_news_page);
  if (!tellora::validate_news_page(page.value(), limit, offset)) return;
  check(page.value().articles.size() <= limit);
  for (const auto& article : page.value().articles) {
    const auto url = tellora::validate_source_url(article.source_url);
    check(url.has_value());
    // Written anew, an address can outgrow the byte limit of the service's text (escapes,
    // punycode); the rest of the rule holds for it, and it is the same address.
    const std::string href = url->href();
    const auto again = tellora::platform::parse_url(href);
    check(again && again->href() == href && again->host == url->host);
    if (href.size() <= tellora::kMaxSourceUrlBytes) {
      check(tellora::validate_source_url(href).has_value());
    } else {
      check(again->scheme == "https" && again->host_kind == url->host_kind && !again->port &&
            again->username.empty() && again->password.empty());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto script = tellora::fuzz::read_reply_script(data, size, 2);
  if (script.replies.empty()) return 0;
  const auto& reply = script.replies.front();
  if (reply.kind != tellora::platform::HttpOutcomeKind::Answered || reply.status != 200) return 0;
  const std::uint8_t choice = script.choices[0];
  if (choice % 2 == 0) {
    read_categories_reply(reply.body);
  } else {
    read_page_reply(reply.body, 1 + choice / 2 % tellora::kMaxNewsLimit,
                    script.choices[1] % (tellora::kMaxNewsOffset + 1));
  }
  return 0;
}
