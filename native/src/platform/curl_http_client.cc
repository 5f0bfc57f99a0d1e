// The libcurl implementation of HttpClient. Each transfer is one easy handle performed on a
// thread of the client's own pool; connections, DNS answers and TLS sessions are shared
// between the client's transfers through a share handle.
#include <curl/curl.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <cctype>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/http_client.h"
#include "platform/http_reply.h"

namespace tellora::platform {

namespace {

// std::tolower is undefined for negative values other than EOF, which a signed char gives for
// bytes above 127; hence the cast through unsigned char.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The static's initialization runs curl_global_init once even when threads race here. A failure is
// kept too: later calls answer false without another try.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// What the callbacks of one transfer share with it.
struct Transfer {
  // The callbacks dereference both pointers unchecked, so both must be set before the transfer
  // starts and their optionals must outlive it. An empty optional is a source that never cancels.
  const std::optional<CancelSource>* cancel = nullptr;
  const std::optional<CancelSource>* stop = nullptr;
  HttpReplyReader reader;
};

// When the reader refuses data, curl ends with a write error rather than an abort by callback, so
// perform reports End::Failed, not End::Cancelled.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  size_t total = size * count;
  bool go = static_cast<Transfer*>(user)->reader.on_header(std::string_view(data, total));
  return go ? total : 0;  // 0 aborts the transfer
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  size_t total = size * count;
  bool go = static_cast<Transfer*>(user)->reader.on_body(std::string_view(data, total));
  return go ? total : 0;
}

// Polls both cancel sources while curl_easy_perform blocks its thread. A nonzero answer makes curl
// return CURLE_ABORTED_BY_CALLBACK, which perform turns into End::Cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  bool cancelled = (*transfer.cancel && (*transfer.cancel)->cancelled()) ||
                   (*transfer.stop && (*transfer.stop)->cancelled());
  return cancelled ? 1 : 0;
}

// Failures that end a transfer before any byte of the request could reach the server.
bool never_left(CURLcode code) {
  // TLS failures belong here because the handshake precedes the HTTP request. A code that can also
  // arise after sending, such as a timeout, must stay in the default branch, or a request that
  // reached the server would be reported as never sent.
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return true;
    default:
      return false;
  }
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// On failure curl leaves the old list as it was and `list` still owns it. On success `next` heads
// the same nodes, so the old pointer is released first; a plain reset would free nodes still in
// use.
bool append(Slist& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) return false;
  (void)list.release();
  list.reset(next);
  return true;
}

// Only the header's own name is lowered, so `name` must be given in lower case.
bool has_header(const HttpRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const HttpHeader& header) { return lower(header.name) == name; });
}

// Each transfer occupies one pool thread from start to end, so the thread count bounds how many
// run at once and further requests queue. Options, share handle and connect_to_ are set up by the
// constructor and only read by the transfers.
class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(const HttpClientOptions& options, CURLSH* share)
      : options_(options), share_(share), pool_(std::max<std::size_t>(options.threads, 1)) {
    for (const auto& [host, target] : options_.routing.connect_to) {
      // "HOST::ADDRESS:PORT": every port of the host goes to the loopback port.
      append(connect_to_, host + "::" + target);
    }
  }

  // Joining first lets running transfers finish and drop their easy handles; curl refuses to clean
  // up a share that a handle still uses.
  ~CurlHttpClient() override {
    pool_.join();
    curl_share_cleanup(share_);
  }

  Task<HttpOutcome> send(HttpRequest request, std::optional<CancelSource> cancel) override {
    // Built before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
    auto body = perform_on_pool(this, std::move(request), std::move(cancel));
    auto spawned = asio::co_spawn(pool_.get_executor(), std::move(body), asio::use_awaitable);
    co_return co_await std::move(spawned);
  }

  // curl's data kind is the index into the mutex array, so DNS and connection work do not block
  // each other. The access mode is ignored: readers exclude one another too.
  static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<std::mutex*>(user)[data].lock();
  }
  static void unlock_share(CURL*, curl_lock_data data, void* user) {
    static_cast<std::mutex*>(user)[data].unlock();
  }
  // The array is static, so all clients in the process use the same mutexes, and it does not
  // depend on any one client's lifetime.
  static std::mutex* share_locks() {
    static std::mutex locks[CURL_LOCK_DATA_LAST];
    return locks;
  }

 private:
  // Request and cancel source are taken by value into the coroutine frame, which keeps the
  // references given to perform valid until it returns. `self` is a bare pointer: the client must
  // outlive the call.
  static Task<HttpOutcome> perform_on_pool(CurlHttpClient* self, HttpRequest request,
                                           std::optional<CancelSource> cancel) {
    co_return self->perform(request, cancel);
  }

  // The request's time limit in milliseconds (0: none): the client's, or less when the
  // request's deadline comes first; nothing when that deadline has passed.
  std::optional<long> time_limit(const HttpRequest& request) const {
    std::chrono::milliseconds limit = options_.total_timeout;
    if (request.deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *request.deadline - std::chrono::steady_clock::now());
      // The cast drops fractions, so 0.4 ms left counts as passed; handing curl that 0 would mean
      // no limit at all. With a total of 30000 ms and 1200 ms left the result is 1200, and
      // likewise with a total of 0.
      if (left.count() <= 0) return std::nullopt;
      if (limit.count() == 0 || left < limit) limit = left;
    }
    return static_cast<long>(limit.count());
  }

  HttpOutcome perform(const HttpRequest& request, const std::optional<CancelSource>& cancel) {
    HttpOutcome outcome;
    // The request may have waited for a free thread, so cancellation is checked before any setup.
    // For the same reason the time limit is computed here: waiting counts against the deadline.
    if ((cancel && cancel->cancelled()) || (options_.stop && options_.stop->cancelled())) {
      outcome.kind = HttpOutcomeKind::Cancelled;
      return outcome;
    }
    const auto limit = time_limit(request);
    if (!limit) {
      outcome.kind = HttpOutcomeKind::NotSent;
      return outcome;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return outcome;
    Transfer transfer{
        .cancel = &cancel, .stop = &options_.stop, .reader = HttpReplyReader(request)};

    // curl keeps the pointer to this list without copying it, so it has to live until the transfer
    // is over.
    Slist headers;
    bool built = true;
    for (const auto& header : request.headers) {
      built = built && append(headers, header.name + ": " + header.value);
    }
    // curl's own defaults, removed unless the caller set them.
    for (std::string_view name : {"accept", "expect", "content-type"}) {
      if (!has_header(request, name)) {
        std::string line(name);
        // A name with nothing after the colon tells curl to leave that header out: "expect"
        // becomes "Expect:".
        line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
        built = built && append(headers, line + ":");
      }
    }
    if (!built) return outcome;

    CURL* h = easy.get();
    bool set = true;
    // After the first failure the remaining options are skipped and perform returns before
    // sending. curl_easy_setopt is variadic, so numbers must already have the type curl reads:
    // hence 0L and the casts.
    auto opt = [&](CURLoption option, auto value) {
      set = set && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    opt(CURLOPT_URL, request.url.c_str());
    opt(CURLOPT_PROTOCOLS_STR, options_.https_only ? "https" : "http,https");
    // A redirect is handed back as the reply instead of being followed.
    opt(CURLOPT_FOLLOWLOCATION, 0L);
    opt(CURLOPT_PROXY, "");
    // Keeps curl from using signals for timeouts, which does not work in a program with several
    // threads.
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_SHARE, share_);
    opt(CURLOPT_HTTPHEADER, headers.get());
    opt(CURLOPT_TIMEOUT_MS, *limit);
    if (options_.connect_timeout.count() > 0) {
      opt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    }
    if (options_.idle_connection_age.count() > 0) {
      opt(CURLOPT_MAXAGE_CONN, static_cast<long>(options_.idle_connection_age.count()));
    }
    if (connect_to_) opt(CURLOPT_CONNECT_TO, connect_to_.get());
    if (!options_.routing.extra_ca_file.empty()) {
      // The test CA as the bundle file; the system's certificates stay trusted through the
      // default CA folder.
      opt(CURLOPT_CAINFO, options_.routing.extra_ca_file.c_str());
    }
    opt(CURLOPT_HEADERFUNCTION, on_header);
    opt(CURLOPT_HEADERDATA, &transfer);
    opt(CURLOPT_WRITEFUNCTION, on_body);
    opt(CURLOPT_WRITEDATA, &transfer);
    // Without this curl never calls on_progress, and a running transfer could not be cancelled.
    opt(CURLOPT_NOPROGRESS, 0L);
    opt(CURLOPT_XFERINFOFUNCTION, on_progress);
    opt(CURLOPT_XFERINFODATA, &transfer);
    if (request.method == "GET") {
      opt(CURLOPT_HTTPGET, 1L);
    } else {
      // curl silently sends a request again when a reused connection dies before the
      // answer; a POST must leave once, so it never takes a cached connection.
      opt(CURLOPT_FRESH_CONNECT, 1L);
      if (request.method != "POST") opt(CURLOPT_CUSTOMREQUEST, request.method.c_str());
      // A PUT with a body uses the POST options with its method name put in by
      // CURLOPT_CUSTOMREQUEST; a DELETE without one sets only the name; a POST without one sends
      // zero bytes from empty_.
      if (request.method == "POST" || request.body) {
        const std::string& body = request.body ? *request.body : empty_;
        opt(CURLOPT_POST, 1L);
        opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // curl does not copy the body, so it must point into the request or empty_, which both
        // outlive the transfer. The explicit size lets it contain zero bytes.
        opt(CURLOPT_POSTFIELDS, body.c_str());
      }
    }
    if (!set) return outcome;

    CURLcode code = curl_easy_perform(h);
    using End = HttpReplyReader::End;
    // CURLE_OK says only that an answer arrived in full: a 404 is End::Completed as well.
    End end = code == CURLE_ABORTED_BY_CALLBACK ? End::Cancelled
              : code == CURLE_OK                ? End::Completed
              : never_left(code)                ? End::NeverLeft
                                                : End::Failed;
    return std::move(transfer.reader).outcome(end);
  }

  const HttpClientOptions options_;
  CURLSH* const share_;
  Slist connect_to_;
  const std::string empty_;
  asio::thread_pool pool_;
};

}  // namespace

std::shared_ptr<HttpClient> make_curl_http_client(const HttpClientOptions& options) {
  if (!curl_ready()) return nullptr;
  CURLSH* share = curl_share_init();
  if (share == nullptr) return nullptr;
  // The lock callbacks and their mutexes are in place before any data is shared.
  bool set = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CurlHttpClient::lock_share) == 0 &&
             curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CurlHttpClient::unlock_share) == 0 &&
             curl_share_setopt(share, CURLSHOPT_USERDATA, CurlHttpClient::share_locks()) == 0 &&
             curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == 0 &&
             curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == 0 &&
             curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == 0;
  if (!set) {
    curl_share_cleanup(share);
    return nullptr;
  }
  // The client owns the share only once its constructor has finished. If that throws, its
  // destructor does not run, so the share is freed here and not twice.
  try {
    return std::make_shared<CurlHttpClient>(options, share);
  } catch (...) {
    curl_share_cleanup(share);
    return nullptr;
  }
}

HttpTestRouting parse_test_routing(std::string_view services_json, std::string ca_file) {
  HttpTestRouting routing;
  routing.extra_ca_file = std::move(ca_file);
  // With exceptions turned off, malformed JSON gives a discarded value, which is no object: the
  // routing then holds just the CA file.
  auto parsed = nlohmann::json::parse(services_json, nullptr, false);
  if (!parsed.is_object()) return routing;
  for (const auto& [host, target] : parsed.items()) {
    if (!target.is_string()) continue;
    const auto& text = target.get_ref<const std::string&>();
    std::string_view port = std::string_view(text);
    if (!port.starts_with("127.0.0.1:")) continue;
    port.remove_prefix(10);
    bool digits =
        !port.empty() && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The host is later joined with "::" into a curl connect-to line, where a colon of its own
    // would shift the fields.
    bool plain_host = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    });
    if (digits && plain_host) routing.connect_to.emplace_back(host, text);
  }
  return routing;
}

}  // namespace tellora::platform
