// Shared state of the news commands: the HTTP client of the maker's news service, the
// article links the native side itself delivered to the page (so that the page only ever
// names an article, never an address to open), and the cancel signal a close fires to end
// the news requests still waiting for their answer.
//
// Thread safety: the backend is a set of shared handles, safe from any thread. The links'
// lock is held for one remember or find only, never across a wait; once poisoned, nothing
// is remembered or found for the rest of the run. The close signal has its own lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/close_signal.h"
#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "news/news_records.h"
#include "platform/browser.h"
#include "platform/http_client.h"
#include "platform/runtime.h"
#include "platform/url.h"
#include "services/ai_backend.h"

namespace tellora {

inline constexpr std::string_view kNewsSessionChangedMessage =
    "Corvellan oturumu değişti. Haberleri yeniden yükle.";
inline constexpr std::size_t kMaxOpenNewsLinks = 256;

struct OpenNewsLink {
  std::string id;
  platform::Url url;
};

struct OpenNewsLinks {
  std::uint64_t generation = 0;      // the session the entries were delivered in
  std::deque<OpenNewsLink> entries;  // oldest first, ids unique, at most kMaxOpenNewsLinks
};

struct NewsBackendOptions {
  platform::HttpTestRouting routing;                   // empty in the program users run
  std::shared_ptr<platform::BrowserLauncher> browser;  // none: the desktop's launcher
  std::shared_ptr<platform::HttpClient> client;        // none: the libcurl client
};

class NewsBackend {
 public:
  explicit NewsBackend(NewsBackendOptions options = {});

  const std::shared_ptr<platform::HttpClient>& client() const { return client_; }
  PoisonableMutex<OpenNewsLinks>& links() const { return *links_; }
  const std::shared_ptr<platform::BrowserLauncher>& browser() const { return browser_; }

  // The signal of the current close: fired by mark_news_closing, renewed after an abort.
  platform::CancelSource close_signal() const;
  void mark_closing() const;
  void resume_after_close_abort() const;

 private:
  std::shared_ptr<platform::HttpClient> client_;  // none when it could not be built
  std::shared_ptr<PoisonableMutex<OpenNewsLinks>> links_;
  std::shared_ptr<platform::BrowserLauncher> browser_;
  CloseSignal closing_;
};

std::shared_ptr<NewsBackend> create_news_backend(NewsBackendOptions options = {});

// The client of the news requests: 15 s for the whole exchange, https only, no redirects,
// proxies or headers of its own, four transfers at once so that none waits past its time.
std::shared_ptr<platform::HttpClient> build_news_http_client(
    const platform::HttpTestRouting& routing);

// Remembers the articles of one checked page delivered under `generation`: an older page
// changes nothing, a newer one starts the list afresh; a delivered id moves to the back; an
// address validate_source_url refuses is not remembered; the oldest go past 256.
void remember_news_links(OpenNewsLinks& links, std::uint64_t generation,
                         const std::vector<Article>& articles);
// A copy of the address delivered for `id` (bytes compared) under `generation`.
std::optional<platform::Url> find_news_link(const OpenNewsLinks& links, std::uint64_t generation,
                                            std::string_view id);

// Succeeds when the session generation still equals `expected`; any refusal of the gate
// or a moved generation answers kNewsSessionChangedMessage.
Result<> check_news_session_generation(const AiBackend& session, std::uint64_t expected);

// The close protocol's hooks.
void mark_news_closing(const NewsBackend& news);
void resume_news_after_close_abort(const NewsBackend& news);

}  // namespace tellora
