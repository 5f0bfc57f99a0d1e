/*
 * Builds the shared state behind the news commands and keeps the list of article addresses they
 * may open. A page of articles goes through remember_news_links, and a later open request looks
 * its address up by id with find_news_link. Both compare a session generation, so an address
 * delivered in one account session is not found in another. The closing functions fire or renew
 * the signal that requests in flight are sent with.
 */
#include "news/news_backend.h"

#include <algorithm>
#include <chrono>

#include "news/news_checks.h"

namespace tellora {

std::shared_ptr<platform::HttpClient> build_news_http_client(
    const platform::HttpTestRouting& routing) {
  return platform::make_curl_http_client({.total_timeout = std::chrono::seconds(15),
                                          .threads = 4,
                                          .routing = routing,
                                          .https_only = true});
}

NewsBackend::NewsBackend(NewsBackendOptions options)
    : links_(std::make_shared<PoisonableMutex<OpenNewsLinks>>()),
      browser_(options.browser ? std::move(options.browser)
                               : std::make_shared<platform::DesktopBrowserLauncher>()) {
  // A client handed in is used as it is, and options.routing then has no effect.
  if (options.client) {
    client_ = std::move(options.client);
    return;
  }
  // A failed build must not stop construction: opening an already listed article needs only the
  // links and the browser, not the client.
  try {
    client_ = build_news_http_client(options.routing);
  } catch (...) {
    client_ = nullptr;  // every request answers the unreachable text
  }
}

// Taken afresh for each request, because a renewal after an aborted close replaces the signal.
platform::CancelSource NewsBackend::close_signal() const { return closing_.current(); }

void NewsBackend::mark_closing() const { closing_.fire(); }

void NewsBackend::resume_after_close_abort() const { closing_.renew(); }

std::shared_ptr<NewsBackend> create_news_backend(NewsBackendOptions options) {
  return std::make_shared<NewsBackend>(std::move(options));
}

void remember_news_links(OpenNewsLinks& links, std::uint64_t generation,
                         const std::vector<Article>& articles) {
  // With the list at generation 5, a late page of generation 4 is dropped, while one of generation
  // 6 empties the list first.
  if (links.generation > generation) return;
  if (links.generation < generation) {
    links.entries.clear();
    links.generation = generation;
  }
  for (const auto& article : articles) {
    auto url = validate_source_url(article.source_url);
    // Skipping before the erase keeps an earlier address of the same id.
    if (!url) continue;
    // With entries a, b, c, a second delivery of a leaves b, c, a, so trimming from the front
    // drops b first.
    std::erase_if(links.entries, [&](const OpenNewsLink& entry) { return entry.id == article.id; });
    links.entries.push_back({article.id, std::move(*url)});
  }
  while (links.entries.size() > kMaxOpenNewsLinks) links.entries.pop_front();
}

std::optional<platform::Url> find_news_link(const OpenNewsLinks& links, std::uint64_t generation,
                                            std::string_view id) {
  // Entries of an ended session stay stored until a newer page arrives; this test keeps them from
  // being found.
  if (links.generation != generation) return std::nullopt;
  auto found = std::find_if(links.entries.begin(), links.entries.end(),
                            [&](const OpenNewsLink& entry) { return entry.id == id; });
  if (found == links.entries.end()) return std::nullopt;
  return found->url;
}

Result<> check_news_session_generation(const AiBackend& session, std::uint64_t expected) {
  auto current = news_session_generation(session);
  if (!current || current.value() != expected) return fail(kNewsSessionChangedMessage);
  return {};
}

void mark_news_closing(const NewsBackend& news) { news.mark_closing(); }

void resume_news_after_close_abort(const NewsBackend& news) { news.resume_after_close_abort(); }

}  // namespace tellora
