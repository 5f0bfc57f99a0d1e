// The libcurl implementation of HttpClient. Each transfer is one easy handle performed on a
// thread of the client's own pool; connections, DNS answers and TLS sessions are shared
// between the client's transfers through a share handle.
#include <curl/curl.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <cctype>
#include <charconv>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "platform/http_client.h"

namespace tellora::platform {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& header : headers) {
    if (header.name == name) return header.value;
  }
  return std::nullopt;
}

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// What the callbacks of one transfer share with it.
struct Transfer {
  const HttpRequest* request = nullptr;
  const std::optional<CancelSource>* cancel = nullptr;
  const std::optional<CancelSource>* stop = nullptr;
  HttpResponse response;
  bool final_headers = false;  // the headers of a non-1xx answer are complete
  bool skip_body = false;      // ended after the headers on purpose
  bool too_large = false;
  bool in_block = false;                                      // a status line began a header block
  std::unordered_map<std::string, std::size_t> header_index;  // name -> place in headers
  // Where the last field line went: a folded line continues that header, which need not be
  // the last one when the line merged into an earlier header of its name.
  std::optional<std::size_t> last_field;

  void add_header(std::string_view line) {
    if (line.front() == ' ' || line.front() == '\t') {
      if (!last_field) return;
      auto& continued = response.headers[*last_field].value;
      continued += " ";
      continued += trim_ows(line);
      return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name = lower(trim_ows(line.substr(0, colon)));
    std::string_view value = trim_ows(line.substr(colon + 1));
    // Found by name, so that an answer with many header lines costs in proportion to them.
    auto [slot, added] = header_index.try_emplace(name, response.headers.size());
    last_field = slot->second;
    if (!added) {
      auto& merged = response.headers[slot->second].value;
      merged += ", ";
      merged += value;
      return;
    }
    response.headers.push_back({std::move(name), std::string(value)});
  }

  void clear_headers() {
    response.headers.clear();
    header_index.clear();
    last_field.reset();
  }

  // One buffer of the declared size (within the limit): a body grown as it arrives is
  // copied at each doubling and ends in a buffer up to twice its size. The pages of a
  // length that never arrives are never touched, so they cost no resident memory.
  void reserve_body(std::uint64_t length) {
    if (request->method == "HEAD") return;
    try {
      response.body.reserve(static_cast<std::size_t>(length));
    } catch (const std::exception&) {
      // Without the reservation the body still grows as it arrives.
    }
  }

  std::size_t body_limit() const {
    return request->body_limit_for ? request->body_limit_for(response.status) : request->body_limit;
  }

  // At the end of a final answer's headers: the declared length and the caller's wish.
  bool end_headers() {
    final_headers = true;
    if (!request->read_body(response.status)) {
      skip_body = true;
      return false;
    }
    if (auto declared = response.header("content-length")) {
      // An unreadable length is left to curl, which refuses it as a failed transfer.
      std::uint64_t length = 0;
      const char* end = declared->data() + declared->size();
      auto parsed = std::from_chars(declared->data(), end, length);
      bool too_long = parsed.ec == std::errc::result_out_of_range ||
                      (parsed.ec == std::errc() && parsed.ptr == end && length > body_limit());
      if (too_long) {
        too_large = true;
        return false;
      }
      if (parsed.ec == std::errc() && parsed.ptr == end) reserve_body(length);
    }
    return true;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  size_t total = size * count;
  std::string_view line(data, total);
  if (line.starts_with("HTTP/")) {
    // A new status line: the headers of an earlier (1xx) answer are dropped.
    transfer.clear_headers();
    transfer.response.status = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long status = 0;
      auto digits = line.substr(space + 1, 3);
      std::from_chars(digits.data(), digits.data() + digits.size(), status);
      transfer.response.status = status;
    }
    transfer.in_block = true;
    const auto& on_status = transfer.request->on_status;
    if (transfer.response.status >= 200 && on_status) on_status(transfer.response.status);
    return total;
  }
  if (trim_ows(line).empty()) {
    bool final_block = transfer.in_block && transfer.response.status >= 200;
    transfer.in_block = false;
    if (final_block && !transfer.end_headers()) return 0;  // aborts the transfer
    return total;
  }
  transfer.add_header(line);
  return total;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  size_t total = size * count;
  if (transfer.skip_body) return 0;
  if (transfer.response.body.size() + total > transfer.body_limit()) {
    transfer.too_large = true;
    return 0;
  }
  transfer.response.body.append(data, total);
  return total;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  bool cancelled = (*transfer.cancel && (*transfer.cancel)->cancelled()) ||
                   (*transfer.stop && (*transfer.stop)->cancelled());
  return cancelled ? 1 : 0;
}

// Failures that end a transfer before any byte of the request could reach the server.
bool never_left(CURLcode code) {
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

bool append(Slist& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) return false;
  (void)list.release();
  list.reset(next);
  return true;
}

bool has_header(const HttpRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const HttpHeader& header) { return lower(header.name) == name; });
}

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(const HttpClientOptions& options, CURLSH* share)
      : options_(options), share_(share), pool_(std::max<std::size_t>(options.threads, 1)) {
    for (const auto& [host, target] : options_.routing.connect_to) {
      // "HOST::ADDRESS:PORT": every port of the host goes to the loopback port.
      append(connect_to_, host + "::" + target);
    }
  }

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

  static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<std::mutex*>(user)[data].lock();
  }
  static void unlock_share(CURL*, curl_lock_data data, void* user) {
    static_cast<std::mutex*>(user)[data].unlock();
  }
  static std::mutex* share_locks() {
    static std::mutex locks[CURL_LOCK_DATA_LAST];
    return locks;
  }

 private:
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
      if (left.count() <= 0) return std::nullopt;
      if (limit.count() == 0 || left < limit) limit = left;
    }
    return static_cast<long>(limit.count());
  }

  HttpOutcome perform(const HttpRequest& request, const std::optional<CancelSource>& cancel) {
    HttpOutcome outcome;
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
    Transfer transfer;
    transfer.request = &request;
    transfer.cancel = &cancel;
    transfer.stop = &options_.stop;

    Slist headers;
    bool built = true;
    for (const auto& header : request.headers) {
      built = built && append(headers, header.name + ": " + header.value);
    }
    // curl's own defaults, removed unless the caller set them.
    for (std::string_view name : {"accept", "expect", "content-type"}) {
      if (!has_header(request, name)) {
        std::string line(name);
        line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
        built = built && append(headers, line + ":");
      }
    }
    if (!built) return outcome;

    CURL* h = easy.get();
    bool set = true;
    auto opt = [&](CURLoption option, auto value) {
      set = set && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    opt(CURLOPT_URL, request.url.c_str());
    opt(CURLOPT_PROTOCOLS_STR, options_.https_only ? "https" : "http,https");
    opt(CURLOPT_FOLLOWLOCATION, 0L);
    opt(CURLOPT_PROXY, "");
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
      if (request.method == "POST" || request.body) {
        const std::string& body = request.body ? *request.body : empty_;
        opt(CURLOPT_POST, 1L);
        opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        opt(CURLOPT_POSTFIELDS, body.c_str());
      }
    }
    if (!set) return outcome;

    CURLcode code = curl_easy_perform(h);
    outcome.response = std::move(transfer.response);
    if (code == CURLE_ABORTED_BY_CALLBACK) {
      outcome.kind = HttpOutcomeKind::Cancelled;
    } else if (transfer.too_large) {
      outcome.kind = HttpOutcomeKind::TooLarge;
      outcome.response.body.clear();
    } else if (transfer.skip_body || (code == CURLE_OK && transfer.final_headers)) {
      outcome.kind = HttpOutcomeKind::Answered;
      if (transfer.skip_body) outcome.response.body.clear();
    } else if (transfer.final_headers) {
      outcome.kind = HttpOutcomeKind::ReceiveFailed;
      outcome.response.body.clear();
    } else {
      outcome.kind = never_left(code) ? HttpOutcomeKind::NotSent : HttpOutcomeKind::NoAnswer;
      outcome.response = {};
    }
    return outcome;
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
    bool plain_host = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    });
    if (digits && plain_host) routing.connect_to.emplace_back(host, text);
  }
  return routing;
}

std::string_view trim_ows(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace tellora::platform
