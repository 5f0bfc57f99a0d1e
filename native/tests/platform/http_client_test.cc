/*
 * Drives the curl client against local servers and checks what it sends, how it merges headers and
 * which outcome kind each ending gives. Most tests script replies on a fake service, send through
 * run_task and then read back the recorded requests. The folding tests use a raw one-shot server
 * instead, because they need exact bytes on the wire. Replies for one method and path are used up
 * in the order scripted, so the order of sends within a test matters. The kinds keep apart a
 * request that never left and one that left but got no answer.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <thread>

#include "platform/loopback_listener.h"
#include "support/fake_services.h"
#include "support/run_task.h"

namespace tellora::platform {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::run_task;

// Holds the fake service and the runtime that the helpers share. gtest builds a fresh fixture for
// each test, so scripts and recorded requests do not carry over.
class HttpClientTest : public ::testing::Test {
 protected:
  // Each call builds a new client, so a test that depends on a reused connection must keep the one
  // it gets. Without trust the extra CA file is cleared but the routing stays, so the client still
  // reaches the fake service and fails on its certificate.
  std::shared_ptr<HttpClient> client(std::chrono::milliseconds total = 8s, bool trust = true) {
    HttpClientOptions options{.total_timeout = total};
    options.routing = fake.routing();
    if (!trust) options.routing.extra_ca_file.clear();
    return make_curl_http_client(options);
  }

  // Sets a content type only when there is a body, so a call with no body shows what the client
  // would add by itself.
  HttpOutcome post(HttpClient& http, std::string path, std::optional<std::string> body,
                   std::size_t limit = 4096, std::optional<CancelSource> cancel = {}) {
    HttpRequest request{.method = "POST",
                        .url = "https://corvellan.example" + path,
                        .headers = {},
                        .body = std::move(body),
                        .body_limit = limit};
    if (request.body) request.headers = {{"content-type", "application/json"}};
    return run_task(runtime, http.send(std::move(request), std::move(cancel)));
  }

  // Sends a GET whose answer is `answer` exactly as given, from a raw server on 127.0.0.1.
  HttpOutcome get_raw(std::string answer, std::size_t limit = 16);

  test::FakeServices fake;
  // Declared after the fake service, so it is destroyed first and its work ends while the service
  // still exists.
  Runtime runtime{2, 1};
};

TEST_F(HttpClientTest, SendsExactlyTheCallersHeadersAndBody) {
  fake.script("POST", "/a",
              {{.status = 201,
                .headers = {{"X-Twice", "1"}, {"x-twice", "2"}, {"Retry-After", "7"}},
                .body = "{\"ok\":1}"}});
  auto http = client();
  HttpRequest request{
      .method = "POST",
      .url = "https://corvellan.example/a?q=1",
      .headers = {{"authorization", "Bearer t"}, {"content-type", "application/json"}},
      .body = "{\"k\":\"ü\"}",
      .body_limit = 4096};
  auto outcome = run_task(runtime, http->send(request));
  ASSERT_EQ(outcome.kind, HttpOutcomeKind::Answered);
  EXPECT_EQ(outcome.response.status, 201);
  EXPECT_EQ(outcome.response.body, "{\"ok\":1}");
  // X-Twice and x-twice count as one name, and their values join in arrival order with a comma and
  // a space.
  EXPECT_EQ(outcome.response.header("x-twice"), "1, 2");
  EXPECT_EQ(outcome.response.header("retry-after"), "7");

  auto recorded = fake.requests().at(0);
  EXPECT_EQ(recorded["scheme"], "https");
  EXPECT_EQ(recorded["query"], "q=1");
  EXPECT_EQ(recorded["body"], "{\"k\":\"ü\"}");
  // The names are compared as a whole list, so an added header, a changed spelling or a changed
  // order fails the test.
  std::vector<std::string> names;
  for (const auto& header : recorded["headers"]) names.push_back(header[0]);
  // Host and the length are curl's; nothing else is added.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Host", "authorization", "content-type", "Content-Length"}));
  EXPECT_EQ(recorded["headers"][0][1], "corvellan.example");
}

// Some thirty thousand header lines (as many as curl takes), most names once and some two
// or three times, within the account client's time limit: each name keeps its first place
// and joins its values in arrival order.
TEST_F(HttpClientTest, ManyRepeatedHeadersAreMergedInArrivalOrder) {
  constexpr int kNames = 30'000;
  constexpr int kTwice = 3'000;
  constexpr int kThrice = 1'000;
  // Short names of letters and digits, none all digits (the fake would send those first).
  std::vector<std::string> names;
  for (int n = 0; static_cast<int>(names.size()) < kNames; ++n) {
    std::string text;
    // Writes n in base 36 by putting each lower digit in first and the higher ones before it: 46
    // gives "a", then "1a". The test for an empty text lets 0 become "0". The first name kept is
    // "a", from n = 10.
    for (int rest = n; rest > 0 || text.empty(); rest /= 36) {
      text.insert(text.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[rest % 36]);
    }
    if (text.find_first_not_of("0123456789") != std::string::npos) names.push_back(text);
  }
  FakeReply reply{.status = 200};
  // The repeats start only after every name has been sent once, so each merge must reach back past
  // thousands of other headers. That makes 34,000 lines in all.
  for (int i = 0; i < kNames; ++i) reply.headers.emplace_back(names[i], "1");
  for (int i = 0; i < kTwice; ++i) reply.headers.emplace_back(names[i], "2");
  for (int i = 0; i < kThrice; ++i) reply.headers.emplace_back(names[i], "3");
  fake.script("POST", "/many", {reply});
  auto outcome = post(*client(8s), "/many", "{}");
  ASSERT_EQ(outcome.kind, HttpOutcomeKind::Answered);
  std::vector<HttpHeader> expected;
  for (int i = 0; i < kNames; ++i) {
    // An index below 1,000 is also below 3,000, so the threefold case is asked first: index 500
    // expects "1, 2, 3", index 2,000 "1, 2" and index 5,000 "1".
    expected.push_back({names[i], i < kThrice ? "1, 2, 3" : i < kTwice ? "1, 2" : "1"});
  }
  std::vector<HttpHeader> received;
  // Leaves out headers that the server side adds itself. The generated names have at most three
  // characters, as n stays below 36 * 36 * 36 = 46,656, so none of them can be taken for one of
  // these.
  for (const auto& header : outcome.response.headers) {
    if (header.name != "content-length" && header.name != "date" && header.name != "connection" &&
        header.name != "keep-alive") {
      received.push_back(header);
    }
  }
  ASSERT_EQ(received.size(), expected.size());
  // Finds the first difference, so that a failure names one line. The size check must come before
  // it, because this form of mismatch reads as many expected entries as there are received ones.
  auto [got, wanted] = std::mismatch(received.begin(), received.end(), expected.begin());
  if (got != received.end()) {
    ADD_FAILURE() << "line " << got - received.begin() << ": " << got->name << ": " << got->value
                  << " instead of " << wanted->name << ": " << wanted->value;
  }
}

// Answers one connection on 127.0.0.1 with `answer` exactly as given, once the request's
// head has arrived; answers the port.
std::uint16_t serve_raw_once(Runtime& runtime, std::string answer) {
  auto listener = LoopbackListener::open(runtime.workers());
  if (!listener) throw std::runtime_error("no loopback listener");
  // Read the port now: the listener is moved into the coroutine below.
  std::uint16_t port = listener->port();
  // The lambda captures nothing and takes its state as parameters, because parameters live in the
  // coroutine's frame. Captures would live in the lambda object, which is gone when this function
  // returns while the coroutine may still be running.
  auto serve = [](std::unique_ptr<LoopbackListener> listener, std::string answer) -> Task<void> {
    auto accepting = listener->accept();
    auto stream = co_await std::move(accepting);
    if (!stream) co_return;
    std::string head;
    char chunk[512];
    // Searches everything collected so far, so an end of the head that is split between two reads
    // is still found.
    while (head.find("\r\n\r\n") == std::string::npos) {
      auto reading = stream->read_some(chunk, sizeof chunk);
      auto count = co_await std::move(reading);
      // A failed read or a connection closed too early ends the task without an answer.
      if (!count || *count == 0) co_return;
      head.append(chunk, *count);
    }
    auto writing = stream->write_all(answer);
    co_await std::move(writing);
    // Ends the sending side, so a client that still waits for bytes sees that no more will come.
    stream->shutdown_send();
  };
  runtime.spawn(serve(std::move(listener), std::move(answer)));
  return port;
}

HttpOutcome HttpClientTest::get_raw(std::string answer, std::size_t limit) {
  auto port = serve_raw_once(runtime, std::move(answer));
  HttpRequest request{.method = "GET",
                      .url = "http://127.0.0.1:" + std::to_string(port) + "/raw",
                      .body_limit = limit};
  // The client is a temporary, but it lives until the end of the full expression and so until
  // run_task has returned the outcome.
  return run_task(runtime, client()->send(request));
}

// A line that begins with white space continues the field line before it, also when that
// line merged into an earlier header of the same name.
TEST_F(HttpClientTest, AFoldedLineContinuesTheHeaderItsFieldLineWentTo) {
  // "x-a: 3" merges into the first header and makes it "1, 3". Both folds then extend that header
  // and not x-b, although x-b is the last one added. The tab and the double space each count as
  // one space.
  auto outcome = get_raw(
      "HTTP/1.1 200 OK\r\n"
      "X-A: 1\r\n"
      "X-B: 2\r\n"
      "x-a: 3\r\n"
      " three\r\n"
      "\tand more\r\n"
      "X-C: 4\r\n"
      "  four\r\n"
      "Content-Length: 2\r\n"
      "Connection: close\r\n"
      "\r\n"
      "ok");
  ASSERT_EQ(outcome.kind, HttpOutcomeKind::Answered);
  EXPECT_EQ(outcome.response.body, "ok");
  std::vector<std::string> lines;
  for (const auto& header : outcome.response.headers) {
    lines.push_back(header.name + ": " + header.value);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"x-a: 1, 3 three and more", "x-b: 2", "x-c: 4 four",
                                             "content-length: 2", "connection: close"}));
}

// libcurl hands a line of white space over as a header line and reads on: the declared length
// after it is still judged before the body, and a fold after an empty value adds no space.
TEST_F(HttpClientTest, ALineOfWhiteSpaceDoesNotEndTheHead) {
  auto outcome = get_raw(
      "HTTP/1.1 200 OK\r\n"
      "X-A:\r\n"
      " one\r\n"
      " \r\n"
      "Content-Length: 20\r\n"
      "Connection: close\r\n"
      "\r\n"
      "ok");
  // The limit here is 16, so a declared 20 is too large even though only two bytes follow. Had the
  // head ended at the line of white space, that length would not have been seen.
  EXPECT_EQ(outcome.kind, HttpOutcomeKind::TooLarge);
  EXPECT_EQ(outcome.response.header("x-a"), "one");
}

TEST_F(HttpClientTest, APostWithoutBodySendsNoContentType) {
  fake.script("POST", "/revoke", {{.status = 204}});
  auto http = client();
  auto outcome = post(*http, "/revoke", std::nullopt);
  ASSERT_EQ(outcome.kind, HttpOutcomeKind::Answered);
  EXPECT_EQ(outcome.response.status, 204);
  auto recorded = fake.requests().at(0);
  EXPECT_EQ(recorded["body"], "");
  // For a POST curl adds a form content type and an Accept header of its own unless told not to;
  // neither may show up here.
  for (const auto& header : recorded["headers"]) {
    EXPECT_NE(header[0], "Content-Type");
    EXPECT_NE(header[0], "Accept");
  }
}

TEST_F(HttpClientTest, BodyLimitsByDeclaredLengthAndByBytesReceived) {
  std::string exact(4096, 'a');
  std::string over(4097, 'a');
  // The same two sizes come first with a declared length and then chunked. A chunked answer
  // declares no length, so its extra byte can be noticed only by counting what arrives.
  fake.script("POST", "/b",
              {{.body = exact},
               {.body = over},
               {.body = exact, .chunked = true},
               {.body = over, .chunked = true}});
  auto http = client();
  auto first = post(*http, "/b", "{}");
  EXPECT_EQ(first.kind, HttpOutcomeKind::Answered);
  EXPECT_EQ(first.response.body.size(), 4096u);
  auto declared = post(*http, "/b", "{}");
  EXPECT_EQ(declared.kind, HttpOutcomeKind::TooLarge);
  // The status is still reported when the body is refused.
  EXPECT_EQ(declared.response.status, 200);
  EXPECT_EQ(post(*http, "/b", "{}").kind, HttpOutcomeKind::Answered);
  EXPECT_EQ(post(*http, "/b", "{}").kind, HttpOutcomeKind::TooLarge);
}

TEST_F(HttpClientTest, ADeclaredBodyArrivesInOneBufferOfItsLength) {
  // Sent in pieces, so that a body grown as it arrives would have been moved several times.
  const std::string body(1'000'003, 'b');
  fake.script("GET", "/large", {{.body = body, .pace_bytes = 100'000}});
  auto http = client();
  HttpRequest request{
      .method = "GET", .url = "https://corvellan.example/large", .body_limit = body.size()};
  auto outcome = run_task(runtime, http->send(request));
  ASSERT_EQ(outcome.kind, HttpOutcomeKind::Answered);
  EXPECT_EQ(outcome.response.body, body);
  // A string that grew piece by piece would normally end with spare room, so an equal capacity
  // points to one reservation of the declared length.
  EXPECT_EQ(outcome.response.body.capacity(), body.size());
}

TEST_F(HttpClientTest, DeclaredLengthsOverTheLimitOrNotDeliveredAreNoBody) {
  struct Case {
    std::string declared;
    std::string sent;
    HttpOutcomeKind kind;
  };
  // The limit is 1,000,000, so the first case is one byte over. The second is the largest unsigned
  // 64-bit value and the third does not fit in 64 bits, which a parser that wraps around could
  // mistake for a small length.
  const std::vector<Case> cases = {
      {"1000001", "", HttpOutcomeKind::TooLarge},
      {"18446744073709551615", "", HttpOutcomeKind::TooLarge},
      {"99999999999999999999999", "", HttpOutcomeKind::TooLarge},
      // A server that promises the whole limit and stops early.
      {"1000000", std::string(100, 'x'), HttpOutcomeKind::ReceiveFailed},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.declared);
    fake.reset();
    fake.script("GET", "/declared",
                {{.headers = {{"Content-Length", test.declared}}, .body = test.sent}});
    HttpRequest request{
        .method = "GET", .url = "https://corvellan.example/declared", .body_limit = 1'000'000};
    auto outcome = run_task(runtime, client()->send(request));
    EXPECT_EQ(outcome.kind, test.kind);
    EXPECT_EQ(outcome.response.body, "");
  }
}

TEST_F(HttpClientTest, AStatusWhoseBodyIsNotWantedIsAnsweredWithoutIt) {
  fake.script("POST", "/c", {{.status = 503, .body = std::string(100'000, 'x')}});
  auto http = client();
  HttpRequest request{.method = "POST",
                      .url = "https://corvellan.example/c",
                      .headers = {},
                      .body = "{}",
                      .body_limit = 10,
                      .read_body = [](long status) { return status == 200; }};
  auto outcome = run_task(runtime, http->send(request));
  // The 100,000 bytes are far over the limit of 10, yet this is no TooLarge: read_body turns the
  // body down for a 503, so the limit is not applied to it.
  EXPECT_EQ(outcome.kind, HttpOutcomeKind::Answered);
  EXPECT_EQ(outcome.response.status, 503);
  EXPECT_EQ(outcome.response.body, "");
}

TEST_F(HttpClientTest, RedirectsAreAnswersAndProxiesAreIgnored) {
  // curl reads its proxies from these variables. A client that obeyed them would go to port 9 and
  // not reach the fake service.
  setenv("https_proxy", "http://127.0.0.1:9", 1);
  setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  fake.script("POST", "/d", {{.status = 302, .headers = {{"Location", "/e"}}}});
  auto http = client();
  auto outcome = post(*http, "/d", "{}");
  // The variables belong to the whole process, so they are removed before an ASSERT can leave the
  // test early.
  unsetenv("https_proxy");
  unsetenv("HTTPS_PROXY");
  unsetenv("ALL_PROXY");
  ASSERT_EQ(outcome.kind, HttpOutcomeKind::Answered);
  EXPECT_EQ(outcome.response.status, 302);
  // A single record shows that the client did not go on to /e.
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(HttpClientTest, UnknownCaIsNotSentDroppedConnectionAndTimeLimitAreNoAnswer) {
  fake.script("POST", "/f", {{.drop = true}, {.hold = true}});
  // Without the CA the TLS handshake fails before the request leaves, so no scripted reply is used
  // up. The next client then meets the dropped connection and the last one the held reply; both
  // requests had left, hence NoAnswer.
  EXPECT_EQ(post(*client(8s, false), "/f", "{}").kind, HttpOutcomeKind::NotSent);
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(post(*client(), "/f", "{}").kind, HttpOutcomeKind::NoAnswer);
  EXPECT_EQ(post(*client(300ms), "/f", "{}").kind, HttpOutcomeKind::NoAnswer);
}

// A request's deadline ends it before the client's limit; once it has passed, the request
// is not sent at all.
TEST_F(HttpClientTest, ARequestsDeadlineEndsItOrKeepsItUnsent) {
  fake.script("POST", "/h", {{.hold = true}});
  auto http = client(30s);
  HttpRequest request{.method = "POST", .url = "https://corvellan.example/h", .body_limit = 16};
  // This moment has passed by the time the request is handled, so nothing leaves and the held
  // reply is still there for the second send.
  request.deadline = std::chrono::steady_clock::now();
  EXPECT_EQ(run_task(runtime, http->send(request)).kind, HttpOutcomeKind::NotSent);
  EXPECT_TRUE(fake.requests().empty());
  auto started = std::chrono::steady_clock::now();
  request.deadline = started + 300ms;
  EXPECT_EQ(run_task(runtime, http->send(request)).kind, HttpOutcomeKind::NoAnswer);
  // Ten seconds lie well above the 300 ms deadline and well below the client's 30 s, so the bound
  // tells which of the two ended the request.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(HttpClientTest, AnHttpsOnlyClientRefusesPlainHttpBeforeSending) {
  fake.script("GET", "/plain", {{.status = 200}});
  HttpClientOptions options;
  options.https_only = true;
  auto http = make_curl_http_client(options);
  // The URL names the fake service's plain HTTP port directly, so the refusal comes from the
  // scheme and not from a missing route.
  HttpRequest plain{.method = "GET",
                    .url = "http://127.0.0.1:" + std::to_string(fake.http_port()) + "/plain",
                    .body_limit = 16};
  EXPECT_EQ(run_task(runtime, http->send(plain)).kind, HttpOutcomeKind::NotSent);
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(HttpClientTest, APostWhoseConnectionDropsIsNotSentAgain) {
  fake.script("GET", "/warm", {{.status = 200, .repeat = true}});
  // A second attempt would get the 200, so a resend would show both as Answered and as a second
  // record of /once.
  fake.script("POST", "/once", {{.drop = true}, {.status = 200}});
  auto http = client();
  // Leaves an open connection behind. curl may by itself repeat a request when a reused connection
  // closes without any answer, and that is the case a POST must be kept out of.
  HttpRequest warm{.method = "GET", .url = "https://corvellan.example/warm", .body_limit = 16};
  ASSERT_EQ(run_task(runtime, http->send(warm)).kind, HttpOutcomeKind::Answered);
  EXPECT_EQ(post(*http, "/once", "{}").kind, HttpOutcomeKind::NoAnswer);
  // Connections are still shared for what may be asked twice.
  ASSERT_EQ(run_task(runtime, http->send(warm)).kind, HttpOutcomeKind::Answered);
  auto recorded = fake.requests();
  EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(),
                          [](const auto& record) { return record["path"] == "/once"; }),
            1);
}

TEST_F(HttpClientTest, ACancelEndsAHeldTransfer) {
  fake.script("POST", "/g", {{.hold = true}});
  auto http = client(30s);
  CancelSource cancel;
  // Waits until the service holds the request, so the cancel hits a transfer under way and not one
  // yet to start. post receives a copy of the source, so the copies must share their state.
  std::thread canceller([&] {
    fake.wait_held(1);
    cancel.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto outcome = post(*http, "/g", "{}", 4096, cancel);
  canceller.join();
  EXPECT_EQ(outcome.kind, HttpOutcomeKind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(HttpTestRouting, KeepsOnlyLoopbackTargets) {
  auto routing = parse_test_routing(
      R"({"corvellan.example":"127.0.0.1:4433","evil.example":"10.0.0.1:1","x":5,"a b":"127.0.0.1:1"})",
      "/ca.pem");
  ASSERT_EQ(routing.connect_to.size(), 1u);
  EXPECT_EQ(routing.connect_to[0].first, "corvellan.example");
  EXPECT_EQ(routing.extra_ca_file, "/ca.pem");
  EXPECT_TRUE(parse_test_routing("not json", "").connect_to.empty());
}

}  // namespace
}  // namespace tellora::platform
