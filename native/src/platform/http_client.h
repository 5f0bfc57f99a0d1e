// The HTTP client of the network services (the maker's account service, the AI providers):
// one request at a time per call, exactly the method, address, headers and body the caller
// gives, and an answer bounded in bytes and time.
//
// What every client does, whatever its options:
// - redirects are never followed (a 3xx is an ordinary answer), proxies are never used
//   (environment proxy variables are ignored), only http and https are spoken (only https
//   with `https_only`);
// - no header is added of its own: no user agent, no "Accept", no "Expect", no form
//   content type; the caller's headers go out in the caller's order;
// - the declared length is checked against the body limit before the body is read, and the
//   received bytes while it is read;
// - a cancel signal ends the transfer within about a second.
//
// Transfers run on threads of the client's own, never on the run time's worker or blocking
// pools: a slow service cannot stall file steps or the close. `send` may be called from any
// task; a client must outlive the requests it runs (hold it in a shared_ptr).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime.h"

namespace tellora::platform {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;  // sent exactly so, in this order
  std::optional<std::string> body;  // none: no body (a POST then sends an empty one)
  std::size_t body_limit = 0;       // most bytes of answer body accepted
  // When set, the body limit for the final answer's status, in place of `body_limit`.
  std::function<std::size_t(long status)> body_limit_for;
  // Whether the body of an answer with this status is read at all; when not, the transfer
  // ends after the headers and the answer carries an empty body.
  std::function<bool(long status)> read_body = [](long) { return true; };
  // When set, called on the transfer's thread as the status line of the final (non-1xx)
  // answer arrives, before its headers and body. It must not throw.
  std::function<void(long status)> on_status;
  // When set, the transfer also ends at this moment, as at the client's time limit; a
  // request whose moment has passed is not sent.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct HttpResponse {
  long status = 0;
  // Names in lower case; a repeated header joined with ", " in arrival order. Only the
  // headers of the final (non-1xx) answer.
  std::vector<HttpHeader> headers;
  std::string body;

  // The value of the header `name` (lower case), when present.
  std::optional<std::string> header(std::string_view name) const;
};

enum class HttpOutcomeKind {
  Answered,       // a final status arrived; the body is complete (or was not wanted)
  NoAnswer,       // no final status: connection, TLS, time limit before the headers
  NotSent,        // certainly never left: name resolution, connection or TLS set-up failed,
                  // or a scheme the client does not speak
  TooLarge,       // the declared or received body exceeded the limit
  ReceiveFailed,  // the status arrived, the body did not complete
  Cancelled,      // the cancel signal fired
};

struct HttpOutcome {
  HttpOutcomeKind kind = HttpOutcomeKind::NoAnswer;
  HttpResponse response;  // status and headers whenever a final status arrived
};

// Where tests send named hosts: each host is connected to the given "127.0.0.1:PORT" (the
// URL, the Host header and the TLS server name stay those of the host), and the CA
// certificate file is trusted besides the system's. Empty in the program users run.
struct HttpTestRouting {
  std::vector<std::pair<std::string, std::string>> connect_to;  // host, "address:port"
  std::string extra_ca_file;
};

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout{0};  // zero: only the total limit applies
  std::chrono::milliseconds total_timeout{30'000};
  std::chrono::seconds idle_connection_age{0};  // zero: curl's default
  std::size_t threads = 2;                      // transfers that may run at once
  // Ends every transfer of the client when fired, besides each request's own cancel.
  std::optional<CancelSource> stop{};
  HttpTestRouting routing;
  bool https_only = false;  // refuse http addresses before connecting
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Runs one request. Never throws for network trouble: the outcome says what happened.
  virtual Task<HttpOutcome> send(HttpRequest request,
                                 std::optional<CancelSource> cancel = std::nullopt) = 0;
};

// The libcurl client; null when libcurl cannot be set up.
std::shared_ptr<HttpClient> make_curl_http_client(const HttpClientOptions& options);

// `text` without HTTP's optional white space (SP, HTAB) at either end; CR and LF go too, for
// the raw header lines the transfer hands over.
std::string_view trim_ows(std::string_view text);

// Reads a test routing file's JSON text ({"host": "127.0.0.1:PORT", ...}); entries whose
// target is not a loopback "127.0.0.1:PORT" are dropped.
HttpTestRouting parse_test_routing(std::string_view services_json, std::string ca_file);

}  // namespace tellora::platform
