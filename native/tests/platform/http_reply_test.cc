/*
 * Tests, without a network, the reader that builds a response from header lines and body pieces. A
 * test feeds on_header and on_body in the order of a transfer, then moves the reader into
 * outcome() together with the way the transfer ended. In these tests a false result from a feeding
 * call means that the answer is over its limit. The empty line after a final status settles the
 * head; a 1xx head is passed over and the reader waits for the next one.
 */
#include "platform/http_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tellora::platform {
namespace {

using ReplyEnd = HttpReplyReader::End;

// Keeps the order of the headers, so a comparison also checks that a merged header stays in its
// first place.
std::vector<std::string> joined_headers(const HttpResponse& response) {
  std::vector<std::string> lines;
  for (const auto& header : response.headers) lines.push_back(header.name + ": " + header.value);
  return lines;
}

// Feeds each piece in its own call; answers whether the reader took them all.
bool feed_head(HttpReplyReader& reader, const std::vector<std::string>& pieces) {
  for (const auto& piece : pieces) {
    if (!reader.on_header(piece)) return false;
  }
  return true;
}

TEST(HttpReplyReaderTest, JoinsTheFinalAnswersHeadersHoweverTheLinesArrive) {
  struct Case {
    const char* about;
    std::vector<std::string> pieces;
    long status;
    std::vector<std::string> headers;
  };
  // The second case cuts through the status number, between CR and LF and right after a header
  // name, so an unfinished line must be kept until its LF arrives. Its last piece holds the rest
  // of one line and two more. In the last case the stray fold and the line without a colon vanish
  // without failing the head.
  const std::vector<Case> cases = {
      {"a fold continues the header its field line merged into",
       {"HTTP/1.1 200 OK\r\n", "X-A: 1\r\n", "X-B: 2\r\n", "x-a: 3\r\n", " three\r\n",
        "\tand more\r\n", "X-C: 4\r\n", "  four\r\n", "\r\n"},
       200,
       {"x-a: 1, 3 three and more", "x-b: 2", "x-c: 4 four"}},
      {"a status line and a header line split over calls",
       {"HTTP/1.1 2", "01 Created\r", "\nX-A", ": 1\r\nx-a: 2\r\n\r\n"},
       201,
       {"x-a: 1, 2"}},
      {"the headers of a 1xx answer are dropped",
       {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 204 No Content\r\n",
        "X-Late: 2\r\n", "\r\n"},
       204,
       {"x-late: 2"}},
      {"lines ended by LF alone, a line without a colon and a fold before any field",
       {"HTTP/1.1 200 OK\n", " lost\n", "nonsense\n", "A:b\n", "\n"},
       200,
       {"a: b"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.about);
    HttpRequest request{.body_limit = 16};
    std::vector<long> announced;
    // Collects every call, so the comparison below shows that the status is announced once and
    // that the 100 is not announced at all.
    request.on_status = [&announced](long status) { announced.push_back(status); };
    HttpReplyReader reader(request);
    EXPECT_TRUE(feed_head(reader, test.pieces));
    EXPECT_TRUE(reader.final_headers());
    EXPECT_EQ(reader.response().status, test.status);
    EXPECT_EQ(announced, std::vector<long>{test.status});
    EXPECT_EQ(joined_headers(reader.response()), test.headers);
  }
}

// A fold is read as one space in its place: it adds no white space of its own to an empty
// value, and a line of white space alone adds nothing and does not end the head.
TEST(HttpReplyReaderTest, AFoldReadsAsOneSpaceInItsPlace) {
  HttpRequest request{.body_limit = 4};
  HttpReplyReader reader(request);
  EXPECT_TRUE(feed_head(reader, {"HTTP/1.1 200 OK\r\n", "X-A:\r\n", " one\r\n", "X-B: two\r\n",
                                 " \r\n", "\t\r\n", "Content-Length: 5\r\n"}));
  // The two lines of white space have not ended the head. The empty line does, and its call
  // returns false because the declared 5 is over the limit of 4. The headers stay readable after
  // that.
  EXPECT_FALSE(reader.final_headers());
  EXPECT_FALSE(reader.on_header("\r\n"));
  EXPECT_TRUE(reader.too_large());
  EXPECT_EQ(joined_headers(reader.response()),
            (std::vector<std::string>{"x-a: one", "x-b: two", "content-length: 5"}));
}

TEST(HttpReplyReaderTest, TheBodyIsTakenUpToItsLimitAndNoFurther) {
  for (std::size_t size : {4u, 5u}) {
    SCOPED_TRACE(size);
    HttpRequest request{.body_limit = 4};
    HttpReplyReader reader(request);
    ASSERT_TRUE(reader.on_header("HTTP/1.1 200 OK\r\n\r\n"));
    const std::string body(size, 'b');
    // Three bytes fit in both rounds. The second piece brings the total to 4, which is just
    // allowed, or to 5, in which case the whole piece is refused and the body stays at three
    // bytes.
    EXPECT_TRUE(reader.on_body(body.substr(0, 3)));
    EXPECT_EQ(reader.on_body(body.substr(3)), size == 4);
    EXPECT_EQ(reader.response().body, body.substr(0, size == 4 ? 4 : 3));
    // outcome() takes the reader as an rvalue, so the reader is not used again. The end is given
    // as Completed in both rounds, yet going over the limit decides the kind and empties the body.
    auto outcome = std::move(reader).outcome(ReplyEnd::Completed);
    EXPECT_EQ(outcome.kind, size == 4 ? HttpOutcomeKind::Answered : HttpOutcomeKind::TooLarge);
    EXPECT_EQ(outcome.response.body, size == 4 ? body : "");
    EXPECT_EQ(outcome.response.status, 200);
  }
}

TEST(HttpReplyReaderTest, ADeclaredLengthIsJudgedBeforeTheBody) {
  struct Case {
    std::string declared;
    bool taken;
    std::size_t reserved;  // at least
  };
  // A length equal to the limit is accepted and one more is refused. The two long numbers must
  // count as too large and not wrap around to something small.
  const std::vector<Case> cases = {
      {"1000", true, 1000},
      {"1001", false, 0},
      {"18446744073709551615", false, 0},
      {"99999999999999999999999", false, 0},
      // Unreadable: left to the transfer, which refuses it.
      {"12abc", true, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.declared);
    HttpRequest request{.body_limit = 1000};
    HttpReplyReader reader(request);
    EXPECT_EQ(feed_head(reader, {"HTTP/1.1 200 OK\r\n", "Content-Length: " + test.declared + "\r\n",
                                 "\r\n"}),
              test.taken);
    EXPECT_EQ(reader.too_large(), !test.taken);
    // Room for an accepted length is set aside before the first body byte. This is a lower bound
    // because a string may round its capacity up.
    EXPECT_GE(reader.response().body.capacity(), test.reserved);
    auto outcome = std::move(reader).outcome(ReplyEnd::Completed);
    EXPECT_EQ(outcome.kind, test.taken ? HttpOutcomeKind::Answered : HttpOutcomeKind::TooLarge);
    EXPECT_EQ(outcome.response.status, 200);
  }
  // The limit of the status, and none reserved for a HEAD request.
  HttpRequest head{.method = "HEAD", .body_limit = 1, .body_limit_for = [](long status) {
                     return status == 200 ? 5000u : 1u;
                   }};
  HttpReplyReader reader(head);
  // For status 200 the limit is 5000 and not the general 1, so the length is accepted. An answer
  // to HEAD declares a length but brings no body, so room for it would be wasted.
  EXPECT_TRUE(feed_head(reader, {"HTTP/1.1 200 OK\r\n", "Content-Length: 5000\r\n", "\r\n"}));
  EXPECT_LT(reader.response().body.capacity(), 5000u);
}

TEST(HttpReplyReaderTest, TheOutcomeSaysHowTheTransferEnded) {
  struct Case {
    std::vector<std::string> head;
    std::string body;
    ReplyEnd end;
    HttpOutcomeKind kind;
    long status;
    std::string kept_body;
  };
  // The first three cases feed the same answer and differ only in its end: a failed transfer loses
  // the two bytes, a cancelled one keeps them. Until the empty line has come the status counts as
  // 0, even when a 200 line was read, and a 100 alone is no answer either.
  const std::vector<Case> cases = {
      {{"HTTP/1.1 200 OK\r\n", "\r\n"},
       "ab",
       ReplyEnd::Completed,
       HttpOutcomeKind::Answered,
       200,
       "ab"},
      {{"HTTP/1.1 200 OK\r\n", "\r\n"},
       "ab",
       ReplyEnd::Failed,
       HttpOutcomeKind::ReceiveFailed,
       200,
       ""},
      {{"HTTP/1.1 200 OK\r\n", "\r\n"},
       "ab",
       ReplyEnd::Cancelled,
       HttpOutcomeKind::Cancelled,
       200,
       "ab"},
      // Not wanted: answered without it, however the transfer ended after the headers.
      {{"HTTP/1.1 503 No\r\n", "\r\n"}, "", ReplyEnd::Failed, HttpOutcomeKind::Answered, 503, ""},
      {{"HTTP/1.1 200 OK\r\n", "X-A: 1\r\n"},
       "",
       ReplyEnd::Failed,
       HttpOutcomeKind::NoAnswer,
       0,
       ""},
      {{"HTTP/1.1 100 Continue\r\n", "\r\n"},
       "",
       ReplyEnd::Completed,
       HttpOutcomeKind::NoAnswer,
       0,
       ""},
      {{}, "", ReplyEnd::NeverLeft, HttpOutcomeKind::NotSent, 0, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::PrintToString(test.head) + " " + testing::PrintToString(test.kind));
    // Only statuses below 300 want their body here, which makes 503 the unwanted one.
    HttpRequest request{.body_limit = 8, .read_body = [](long status) { return status < 300; }};
    HttpReplyReader reader(request);
    feed_head(reader, test.head);
    if (!test.body.empty()) {
      EXPECT_TRUE(reader.on_body(test.body));
    }
    auto outcome = std::move(reader).outcome(test.end);
    EXPECT_EQ(outcome.kind, test.kind);
    EXPECT_EQ(outcome.response.status, test.status);
    EXPECT_EQ(outcome.response.body, test.kept_body);
  }
}

}  // namespace
}  // namespace tellora::platform
