/*
 * Plays both sides of a whole Google authorization. blogger_connect runs on a second thread, opens
 * a consent address in the recording browser and listens on a loopback port; the test lets the
 * fake Google issue a code for that address, then sends the redirect to the port through a raw
 * socket. The connect next trades the code for a refresh token and stores it. The other tests end
 * this path early by refusal, cancel, deadline or a bad token answer, and check that the earlier
 * token, port and permit are left as they should be.
 */
#include "blogger/blogger_connect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "blogger/authorization_callback.h"
#include "blogger/blogger_commands.h"
#include "blogger/blogger_messages.h"
#include "platform/url_form.h"
#include "support/blogger_fixture.h"

namespace tellora {
namespace {

using namespace std::chrono_literals;
using test::message_of;
using test::run_task;

constexpr char kConnected[] = R"({"configured":true,"connected":true})";

// A raw loopback connection, as a browser opens it.
class Peer {
 public:
  explicit Peer(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Each receive gives up after 20 seconds, so a listener that never answers fails the test
    // instead of hanging it.
    timeval limit{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection is recorded, not reported as a failure, because several tests expect it
    // once the listener is gone.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Peer() { ::close(fd_); }
  bool connected() const { return connected_; }
  // MSG_NOSIGNAL matters because the listener may already have closed its side; without it the
  // write could end the test process with SIGPIPE.
  void send(const std::string& bytes) {
    (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Everything until the listener closes its side.
  std::string answer() {
    std::string all;
    char chunk[512];
    // Stops at 0, when the listener has closed, and at -1, after an error or the timeout; what
    // arrived before that is still returned.
    for (ssize_t n; (n = ::recv(fd_, chunk, sizeof chunk, 0)) > 0;) all.append(chunk, n);
    return all;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string body_of(const std::string& answer) {
  auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? answer : answer.substr(end + 4);
}

class BloggerConnectTest : public test::BloggerFixture {
 protected:
  // Runs the connect on its own thread, since it does not return until the browser side has
  // answered or the wait has ended. The future of std::async blocks in its destructor, so the
  // fixture outlives the thread even when a test stops early.
  std::future<CommandAnswer> start(std::shared_ptr<BloggerBackend> backend,
                                   ConnectLimits limits = {}) {
    return std::async(std::launch::async, [this, backend, limits] {
      return run_task(runtime, blogger_connect(backend, runtime, browser, window, limits));
    });
  }
  // The consent page the connect opened: the fake's code, port and state for it.
  nlohmann::json consent(std::size_t attempt = 1) {
    // Waits up to 2,000 x 10 ms = 20 seconds for the other thread to open the page. The attempt
    // number counts the pages opened so far by the fixture's browser.
    for (int i = 0; i < 2000 && browser.opened().size() < attempt; ++i)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(browser.opened().size(), attempt);
    auto page = fake.google_authorize(browser.opened().back());
    EXPECT_TRUE(page["problems"].empty()) << page["problems"];
    return page;
  }
  static std::string redirect(const nlohmann::json& page, const std::string& extra = "") {
    return "GET /oauth/callback?state=" + page["state"].get<std::string>() +
           "&code=" + page["code"].get<std::string>() + extra +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  }
  static std::string exchange(const nlohmann::json& page, const std::string& request) {
    Peer peer(page["port"].get<int>());
    EXPECT_TRUE(peer.connected());
    peer.send(request);
    return peer.answer();
  }
};

TEST_F(BloggerConnectTest, BrowserCasesThenCodeStoresTheRefreshToken) {
  auto backend = configured_backend();
  auto connecting = start(backend);
  auto page = consent();
  int port = page["port"].get<int>();
  const std::string state = page["state"];
  const std::string bad = "Invalid Tellora authorization request.";

  Peer spare(port);  // a browser's spare connection that never sends
  // No deadline is passed to this connect, so the default read deadline has to end the silent
  // connection within the peer's 20 seconds.
  EXPECT_EQ(body_of(spare.answer()), bad);
  EXPECT_EQ(body_of(exchange(page, "GET /favicon.ico HTTP/1.1\r\n\r\n")), bad);
  EXPECT_EQ(
      body_of(exchange(page, "GET /oauth/callback?state=" + state + "&code=c HTTP/1.0\r\n\r\n")),
      bad);
  EXPECT_EQ(body_of(exchange(page, "GET /oauth/callback?state=" + std::string(32, '0') +
                                       "&code=c HTTP/1.1\r\n\r\n")),
            bad);
  EXPECT_EQ(body_of(exchange(page, "GET /oauth/callback?state=" + state + "&state=" + state +
                                       "&code=c HTTP/1.1\r\n\r\n")),
            bad);

  // The redirect in pieces, with 5 kB of cookies of other local servers.
  Peer browser_tab(port);
  ASSERT_TRUE(browser_tab.connected());
  auto request = redirect(page);
  // The request ends in CR LF CR LF, so two bytes before its end is just after the Host line, and
  // the cookie becomes one more header before the blank line.
  request.insert(request.size() - 2, "Cookie: " + std::string(5000, 'k') + "\r\n");
  // Slices of 700 bytes with a short pause between them make it likely that the listener needs
  // several reads, with the line and the blank line in different ones.
  for (std::size_t at = 0; at < request.size(); at += 700) {
    browser_tab.send(request.substr(at, 700));
    std::this_thread::sleep_for(5ms);
  }
  auto answer = browser_tab.answer();
  EXPECT_EQ(body_of(answer), "Tellora received the Google authorization. Return to Tellora.");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n"));

  auto result = connecting.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value().dump(), kConnected);
  auto issued = fake.google_tokens()["refreshTokens"];
  // One token issued means the code was exchanged once, in spite of the invalid requests before
  // it.
  ASSERT_EQ(issued.size(), 1u);
  EXPECT_EQ(stored_token(), issued[0].get<std::string>());
  EXPECT_FALSE(Peer(port).connected());  // nothing listens any more

  auto token_request = fake.requests().back();
  EXPECT_EQ(token_request["path"], "/token");
  auto verifier = platform::parse_form(token_request["body"].get<std::string>());
  // Holds the whole token form, not just a verifier. The checks go by position, so the order in
  // which the six fields are written matters here.
  ASSERT_EQ(verifier.size(), 6u);
  EXPECT_EQ(verifier[2].second, "authorization_code");
  EXPECT_EQ(verifier[5].first, "redirect_uri");
  // The port must be the one the browser was sent to, because the redirect address has to be the
  // same in both steps of the authorization.
  EXPECT_EQ(verifier[5].second, "http://127.0.0.1:" + std::to_string(port) + "/oauth/callback");
}

TEST_F(BloggerConnectTest, RefusalInTheBrowserStopsAndKeepsTheEarlierToken) {
  store_token("earlier");
  auto connecting = start(configured_backend());
  auto page = consent();
  auto answer = exchange(page, "GET /oauth/callback?error=access_denied&state=" +
                                   page["state"].get<std::string>() + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(body_of(answer), "Google authorization stopped. Return to Tellora.");
  EXPECT_EQ(message_of(connecting.get()), kGoogleConnectCancelledMessage);
  EXPECT_EQ(stored_token(), "earlier");
}

TEST_F(BloggerConnectTest, CancelEndsTheWaitButNotALaterAttempt) {
  auto backend = configured_backend();
  advance_blogger_cancel(*backend);  // before the connect: no effect on it
  auto connecting = start(backend);
  auto page = consent();
  // While it waits, the other operations are busy and the status answers.
  EXPECT_EQ(message_of(run_task(runtime, blogger_disconnect(backend, runtime, window))),
            kBloggerBusyMessage);
  EXPECT_EQ(message_of(run_task(runtime, blogger_connect(backend, runtime, browser, window))),
            kBloggerBusyMessage);
  EXPECT_TRUE(run_task(runtime, blogger_status(backend, runtime, window)));
  advance_blogger_cancel(*backend);
  // Unlike the cancel before the start, this one reaches a connect that is already waiting.
  EXPECT_EQ(message_of(connecting.get()), kGoogleConnectCancelledMessage);
  EXPECT_FALSE(Peer(page["port"].get<int>()).connected());
  EXPECT_FALSE(stored_token());
  // Succeeds only because the cancelled connect gave its permit back.
  EXPECT_TRUE(run_task(runtime, blogger_disconnect(backend, runtime, window)));
}

TEST_F(BloggerConnectTest, TimeLimitEndsTheWait) {
  auto connecting = start(configured_backend(), {.time_limit = 300ms});
  auto page = consent();
  EXPECT_EQ(message_of(connecting.get()), kGoogleConnectCancelledMessage);
  EXPECT_FALSE(Peer(page["port"].get<int>()).connected());
}

TEST_F(BloggerConnectTest, ReadAndReplyDeadlinesFreeTheListener) {
  auto connecting = start(configured_backend(), {.deadlines = {.read = 200ms, .reply = 200ms}});
  auto page = consent();
  // A head that never ends, then a peer that never closes after its answer.
  Peer slow(page["port"].get<int>());
  // This head has no end, so only the read deadline can finish it. The next peer sends a whole
  // request but keeps its socket open, which is what the reply deadline is for.
  slow.send("GET /oauth/callback?state=");
  Peer lingering(page["port"].get<int>());
  lingering.send("GET /favicon.ico HTTP/1.1\r\n\r\n");
  // The real redirect comes third and is answered only if neither earlier peer holds the listener
  // for good.
  EXPECT_EQ(body_of(exchange(page, redirect(page))),
            "Tellora received the Google authorization. Return to Tellora.");
  // Read late on purpose: an answer already written waits in the socket even after the listener
  // has closed its side.
  EXPECT_EQ(body_of(slow.answer()), "Invalid Tellora authorization request.");
  EXPECT_EQ(body_of(lingering.answer()), "Invalid Tellora authorization request.");
  EXPECT_EQ(connecting.get().value().dump(), kConnected);
}

TEST_F(BloggerConnectTest, AnswerWithoutUsableRefreshTokenStoresNothing) {
  store_token("earlier");
  // The reply is well formed, but a token with a space is not usable, so the earlier one must not
  // be overwritten.
  fake.script("POST", "/token", {{.body = R"({"access_token":"a","refresh_token":"a b"})"}});
  auto connecting = start(configured_backend());
  auto page = consent();
  exchange(page, redirect(page));
  EXPECT_EQ(message_of(connecting.get()), kGoogleReconnectMessage);
  EXPECT_EQ(stored_token(), "earlier");
}

TEST_F(BloggerConnectTest, RefusedCodeExchangeAnswersReconnect) {
  auto connecting = start(configured_backend());
  auto page = consent();
  auto used = page;
  // The state stays right, so the listener accepts the redirect. The browser is told that the
  // authorization arrived before the code is exchanged, and the refusal shows only in the
  // command's answer.
  used["code"] = "4/not-issued";
  EXPECT_EQ(body_of(exchange(page, redirect(used))),
            "Tellora received the Google authorization. Return to Tellora.");
  EXPECT_EQ(message_of(connecting.get()), kGoogleReconnectMessage);
  EXPECT_FALSE(stored_token());
}

TEST_F(BloggerConnectTest, EarlyEndings) {
  auto unconfigured = backend_with({"", ""});
  EXPECT_EQ(message_of(run_task(runtime, blogger_connect(unconfigured, runtime, browser, window))),
            kBloggerNotConfiguredMessage);
  EXPECT_TRUE(unconfigured->try_take_permit());  // given back

  // The recording browser still notes the address it refuses to open, and that is where the port
  // is taken from below.
  browser.accept = false;
  EXPECT_EQ(message_of(
                run_task(runtime, blogger_connect(configured_backend(), runtime, browser, window))),
            "Varsayılan tarayıcı açılamadı.");
  auto url = platform::parse_url(browser.opened().back());
  ASSERT_TRUE(url);
  auto redirect_uri = platform::parse_url(*single_query_value(*url, "redirect_uri"));
  ASSERT_TRUE(redirect_uri);
  // By the time the browser is asked, the port is already in the redirect address, so a failed
  // opening has to close the listener again.
  EXPECT_FALSE(Peer(*redirect_uri->port).connected());

  test_support::FakeWindow other("other", "tellora://localhost/");
  EXPECT_EQ(
      message_of(run_task(runtime, blogger_connect(configured_backend(), runtime, browser, other))),
      kUntrustedWindow);
  // The single opening is the refused one: neither the unconfigured build nor the wrong window got
  // as far as the browser.
  EXPECT_EQ(browser.opened().size(), 1u);
}

}  // namespace
}  // namespace tellora
