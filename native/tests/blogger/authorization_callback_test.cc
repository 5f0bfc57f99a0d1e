/*
 * Checks how the browser's redirect to the local listener is taken apart and answered. Bytes pass
 * in pieces through CallbackHeadReader until the head is complete or invalid; a request line is
 * then sorted by parse_callback_request into a code, a stop or an invalid request, and
 * callback_answer turns that outcome into the bytes of the reply. The size limits are tested at
 * the last length accepted and the first one refused.
 */
#include "blogger/authorization_callback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tellora {
namespace {

using State = CallbackHeadReader::State;

const std::string kState = "0123456789abcdef0123456789abcdef";

std::string request(const std::string& target, const std::string& rest = "\r\n\r\n") {
  return "GET " + target + " HTTP/1.1" + rest;
}

// Feeds the remaining pieces even after the state is settled. The line is copied out only for a
// complete head; otherwise *line keeps its earlier value, which is why the callers assert the
// state before they compare the text.
State read_whole(const std::vector<std::string>& pieces, std::string* line = nullptr) {
  CallbackHeadReader reader;
  for (const auto& piece : pieces) reader.feed(piece);
  if (line && reader.state() == State::Complete) *line = reader.request_line();
  return reader.state();
}

TEST(CallbackHeadReaderTest, Limits) {
  // 4,094 letters plus CR LF make 4,096 bytes, so the limit on the request line includes its line
  // end.
  const std::string line_4096 = std::string(4094, 'a') + "\r\n";
  const std::string cookies = "Cookie: " + std::string(5000, 'c') + "\r\n";
  struct Case {
    std::string about;
    std::vector<std::string> pieces;
    State state;
  };
  // The head limit counts the blank line as well: 3 + 65,529 + 4 = 65,536 bytes are accepted, and
  // one more h is refused. The case in small pieces cuts the closing CR LF CR LF between each of
  // its bytes, which would fail if a piece were searched by itself.
  const Case cases[] = {
      {"a head in one piece", {request("/x")}, State::Complete},
      {"a head in many small pieces",
       {"GE", "T /x HTT", "P/1.1\r", "\n", "\r", "\n"},
       State::Complete},
      {"no blank line yet", {request("/x", "\r\nHost: a\r\n")}, State::Reading},
      {"LF LF is no end", {request("/x", "\n\n")}, State::Reading},
      {"request line of 4,096 bytes", {line_4096, "\r\n"}, State::Complete},
      {"4,097 bytes without LF", {std::string(4097, 'a')}, State::Invalid},
      {"request line ending at byte 4,097", {std::string(4095, 'a') + "\r\n\r\n"}, State::Invalid},
      {"5 kB of cookies after the line",
       {request("/x", "\r\n" + cookies + "\r\n")},
       State::Complete},
      {"head of 65,536 bytes", {"G\r\n", std::string(65529, 'h'), "\r\n\r\n"}, State::Complete},
      {"head of 65,537 bytes", {"G\r\n", std::string(65530, 'h'), "\r\n\r\n"}, State::Invalid},
      {"request line not UTF-8", {"GET /\xFF HTTP/1.1\r\n\r\n"}, State::Invalid},
      {"later lines need not be UTF-8", {request("/x", "\r\nX: \xFF\r\n\r\n")}, State::Complete},
      {"bytes after the blank line ignored", {request("/x") + "\xFF\xFF garbage"}, State::Complete},
  };
  for (const auto& one : cases) EXPECT_EQ(read_whole(one.pieces), one.state) << one.about;
}

TEST(CallbackHeadReaderTest, RequestLineLosesItsLineEnd) {
  std::string line;
  ASSERT_EQ(read_whole({"GET /a HTTP/1.1\r\nHost: b\r\n\r\n"}, &line), State::Complete);
  EXPECT_EQ(line, "GET /a HTTP/1.1");
  // A bare LF also ends the request line, although the head as a whole still needs CR LF CR LF.
  ASSERT_EQ(read_whole({"GET /a HTTP/1.1\n\r\n\r\n"}, &line), State::Complete);
  EXPECT_EQ(line, "GET /a HTTP/1.1");
}

TEST(ParseCallbackRequestTest, Outcomes) {
  // The order must match the alternatives of the outcome variant, because the loop compares these
  // values with outcome.index().
  enum Kind { Code, Stopped, Invalid };
  const std::string ok = "/oauth/callback?state=" + kState;
  struct Case {
    std::string about;
    std::string line;
    Kind kind;
    std::string code = "";
  };
  // The state separates the two failures. Once method, path, version and a single matching state
  // are right, an unusable code gives Stopped; before that the request is Invalid and says nothing
  // about the attempt. So code=a+b, decoded to "a b", stops, while a repeated state is Invalid
  // even beside a good code.
  const Case cases[] = {
      {"state and code", "GET " + ok + "&code=4/a-b HTTP/1.1", Code, "4/a-b"},
      {"code first, then state", "GET /oauth/callback?code=c&state=" + kState + " HTTP/1.1", Code,
       "c"},
      {"percent-encoded state and code",
       "GET /oauth/callback?state=%30123456789abcdef0123456789abcdef&code=4%2Fx HTTP/1.1", Code,
       "4/x"},
      {"code of 4,096 bytes", "GET " + ok + "&code=" + std::string(4096, 'k') + " HTTP/1.1", Code,
       std::string(4096, 'k')},
      {"code of 4,097 bytes", "GET " + ok + "&code=" + std::string(4097, 'k') + " HTTP/1.1",
       Stopped},
      {"access denied", "GET " + ok + "&error=access_denied HTTP/1.1", Stopped},
      {"access denied before the state",
       "GET /oauth/callback?error=access_denied&state=" + kState + " HTTP/1.1", Stopped},
      {"code twice", "GET " + ok + "&code=a&code=b HTTP/1.1", Stopped},
      {"empty code", "GET " + ok + "&code= HTTP/1.1", Stopped},
      {"plus in code is a space", "GET " + ok + "&code=a+b HTTP/1.1", Stopped},
      {"non-ASCII code", "GET " + ok + "&code=%C3%A9 HTTP/1.1", Stopped},
      {"HTTP/1.0", "GET " + ok + "&code=c HTTP/1.0", Invalid},
      {"trailing space", "GET " + ok + "&code=c HTTP/1.1 ", Invalid},
      {"lower-case method", "get " + ok + "&code=c HTTP/1.1", Invalid},
      {"POST", "POST " + ok + "&code=c HTTP/1.1", Invalid},
      {"site icon", "GET /favicon.ico HTTP/1.1", Invalid},
      {"no query", "GET /oauth/callback HTTP/1.1", Invalid},
      {"other case of the path", "GET /OAuth/callback?state=" + kState + "&code=c HTTP/1.1",
       Invalid},
      {"wrong state", "GET /oauth/callback?state=" + std::string(32, '0') + "&code=c HTTP/1.1",
       Invalid},
      {"state twice", "GET " + ok + "&state=" + kState + "&code=c HTTP/1.1", Invalid},
      {"no state", "GET /oauth/callback?code=c HTTP/1.1", Invalid},
      {"no spaces", "GET", Invalid},
      {"one space", "GET /oauth/callback?state=x", Invalid},
      {"empty", "", Invalid},
  };
  for (const auto& one : cases) {
    auto outcome = parse_callback_request(one.line, kState);
    EXPECT_EQ(static_cast<int>(outcome.index()), static_cast<int>(one.kind)) << one.about;
    if (auto* code = std::get_if<CallbackCode>(&outcome)) {
      EXPECT_EQ(code->code, one.code) << one.about;
    }
  }
}

TEST(ParseCallbackRequestTest, SingleQueryValue) {
  // The name st%61te decodes to state, as %61 is the letter a, and + in a value becomes a space. A
  // name without an equals sign has an empty value, whereas a repeated or absent name has none.
  auto url = platform::parse_url("http://127.0.0.1/oauth/callback?a=1&b=2&b=3&c&st%61te=x+y");
  ASSERT_TRUE(url);
  EXPECT_EQ(single_query_value(*url, "a"), "1");
  EXPECT_FALSE(single_query_value(*url, "b"));
  EXPECT_EQ(single_query_value(*url, "c"), "");
  EXPECT_EQ(single_query_value(*url, "state"), "x y");
  EXPECT_FALSE(single_query_value(*url, "d"));
  auto bare = platform::parse_url("http://127.0.0.1/oauth/callback");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(single_query_value(*bare, "a"));
}

TEST(CallbackAnswerTest, ByteForByte) {
  const std::string head =
      "Content-Type: text/plain; charset=UTF-8\r\nCache-Control: no-store\r\n"
      "Referrer-Policy: no-referrer\r\nConnection: close\r\n";
  // Content-Length is the byte count of the sentence after the blank line, here 61, so a reworded
  // sentence needs a new number too.
  EXPECT_EQ(callback_answer(CallbackCode{"c"}),
            "HTTP/1.1 200 OK\r\n" + head +
                "Content-Length: 61\r\n\r\nTellora received the Google authorization. Return to "
                "Tellora.");
  EXPECT_EQ(callback_answer(CallbackStopped{}),
            "HTTP/1.1 200 OK\r\n" + head +
                "Content-Length: 48\r\n\r\nGoogle authorization stopped. Return to Tellora.");
  EXPECT_EQ(callback_answer(CallbackInvalid{}),
            "HTTP/1.1 400 Bad Request\r\n" + head +
                "Content-Length: 38\r\n\r\nInvalid Tellora authorization request.");
}

}  // namespace
}  // namespace tellora
