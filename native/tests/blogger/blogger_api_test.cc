#include "blogger/blogger_api.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_services.h"
#include "support/run_task.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using nlohmann::json;
using test::FakeReply;
using test::run_task;

TEST(CheckBlogUrlTest, AcceptsOnlyPlainWebAddressesAndAnswersThemAsHttps) {
  EXPECT_EQ(check_blog_url("http://b.example/yol?q=1"), "https://b.example/yol?q=1");
  EXPECT_EQ(check_blog_url("https://b.example:443/"), "https://b.example/");
  // Port 80 is the default of http and so is dropped before the scheme changes; kept, it would
  // give an https address on port 80.
  EXPECT_EQ(check_blog_url("http://b.example:80/"), "https://b.example/");
  const char* refused[] = {"https://b.example:8443/",
                           "https://u@b.example/",
                           "https://u:p@b.example/",
                           "https://b.example/#top",
                           "ftp://b.example/",
                           "b.example",
                           "",
                           "javascript:alert(1)"};
  for (const char* text : refused) EXPECT_FALSE(check_blog_url(text)) << text;
  // Within 2,048 bytes as given, longer once serialized: "é" is written as %C3%A9.
  std::string path = "https://b.example/" + std::string(2'020, 'a');
  // The path string is 18 + 2,020 = 2,038 bytes. One é adds six bytes once serialized, giving
  // 2,044, which fits; two give 2,050, which is over 2,048 although the text as given has only
  // 2,042.
  EXPECT_TRUE(check_blog_url(path + "é"));
  EXPECT_FALSE(check_blog_url(path + "éé"));
  // A lone surrogate escape of an answer is read as U+FFFD, as a browser's parser reads it.
  EXPECT_EQ(check_blog_url("https://b.example/\xED\xA0\x80"), "https://b.example/%EF%BF%BD");
  // The same bytes are refused in the host, where a replacement character cannot stand.
  EXPECT_FALSE(check_blog_url("https://b\xED\xA0\x80.example/"));
}

json blog_item(std::string id, std::string name, std::string url = "http://b.example/") {
  return {{"id", std::move(id)}, {"name", std::move(name)}, {"url", std::move(url)}};
}

TEST(BlogListTest, KeepsTheBlogsThatCheckOutInTheirOrder) {
  // 200 characters but 300 bytes, since ğ takes two bytes in UTF-8; a limit counted in bytes would
  // wrongly drop this name.
  std::string units200;
  for (int i = 0; i < 100; ++i) units200 += "ğ";
  units200 += std::string(100, 'n');
  // Each item between the second and the one named Son breaks one rule, so a rule that stops
  // working shows up as an extra blog. The byte order marks around a space count as blank, the
  // long address has 18 + 2,031 = 2,049 bytes, and the last item fails because its id is a number,
  // not a string.
  json items = json::array({
      blog_item("-5", "Eksi"),
      blog_item(std::string(24, '1'), units200),
      blog_item(std::string(25, '1'), "Uzun kimlik"),
      blog_item("", "Boş kimlik"),
      blog_item("12a", "Harf"),
      blog_item("6", units200 + "n"),
      blog_item("7", " \t"),
      blog_item("8", "\xEF\xBB\xBF \xEF\xBB\xBF"),
      blog_item("9", "Port", "https://b.example:8443/"),
      blog_item("10", "Kişi", "https://u:p@b.example/"),
      blog_item("11", "Parça", "https://b.example/#x"),
      blog_item("12", "Uzun", "https://b.example/" + std::string(2'031, 'a')),
      blog_item("13", "Son"),
      json{{"id", 14}, {"name", "Sayı"}, {"url", "https://b.example/"}},
  });
  auto blogs = read_blog_list({{"items", items}});
  ASSERT_EQ(blogs.size(), 3u);
  EXPECT_EQ(blogs[0], (Blog{"-5", "Eksi", "https://b.example/"}));
  EXPECT_EQ(blogs[1].name, units200);
  EXPECT_EQ(blogs[2].id, "13");
  EXPECT_EQ(write_blog(blogs[0]).dump(), R"({"id":"-5","name":"Eksi","url":"https://b.example/"})");
}

TEST(BlogListTest, ExaminesOnlyTheFirstTwoHundredElements) {
  json many = json::array();
  for (int i = 0; i < 250; ++i) many.push_back(blog_item(std::to_string(i + 1), "Blog"));
  EXPECT_EQ(read_blog_list({{"items", many}}).size(), 200u);
  json late = json::array();
  for (int i = 0; i < 200; ++i) late.push_back(blog_item("x", "Blog"));
  // The one good blog is element 201. An empty result shows that the cap counts the elements
  // looked at, not the blogs kept.
  late.push_back(blog_item("1", "Blog"));
  EXPECT_TRUE(read_blog_list({{"items", late}}).empty());
  EXPECT_TRUE(read_blog_list(json::object()).empty());
  // An items member that is no array gives an empty list, not an error.
  EXPECT_TRUE(read_blog_list({{"items", 5}}).empty());
}

const Blog kBlog{"100", "Blog", "https://b.example/"};

json post_resource(std::string status = "DRAFT", std::string url = "https://b.example/p.html") {
  return {{"id", "55"}, {"blog", {{"id", "100"}}}, {"status", status}, {"url", url}};
}

TEST(ParseRemotePostTest, ChecksIdBlogAndStatusAndKeepsOnlyAnAddressOnTheBlogsHost) {
  auto post = parse_remote_post(post_resource(), kBlog, "55");
  ASSERT_TRUE(post);
  EXPECT_EQ(post.value(), (RemotePost{"55", "DRAFT", "https://b.example/p.html"}));
  // A foreign host or another port costs the post only its address; the post itself is still
  // accepted.
  EXPECT_FALSE(
      parse_remote_post(post_resource("LIVE", "https://other.example/p"), kBlog).value().url);
  EXPECT_FALSE(
      parse_remote_post(post_resource("LIVE", "https://b.example:8443/p"), kBlog).value().url);
  json another_blog = post_resource();
  another_blog["blog"]["id"] = "101";
  json no_blog = post_resource();
  no_blog.erase("blog");
  json bad_id = post_resource();
  bad_id["id"] = "5x";
  const json refused[] = {
      post_resource("live"), post_resource("SCHEDULED"), another_blog, no_blog, bad_id,
      json::array()};
  for (const auto& resource : refused) {
    auto parsed = parse_remote_post(resource, kBlog);
    ASSERT_FALSE(parsed) << resource.dump();
    EXPECT_EQ(parsed.error(), kBloggerFailedMessage);
  }
  // The optional third argument is the id that was asked for, so an otherwise valid post 55 is
  // refused when 56 was wanted.
  EXPECT_FALSE(parse_remote_post(post_resource(), kBlog, "56"));
  // A lone surrogate escape of the answer: no id of a post or a blog, U+FFFD in an address.
  const std::string lone = "\xED\xA0\x80";
  EXPECT_EQ(
      parse_remote_post(post_resource("LIVE", "https://b.example/p" + lone), kBlog).value().url,
      "https://b.example/p%EF%BF%BD");
  // Without the surrogate these ids would be 55 and 100, both accepted above, so it alone causes
  // the refusal.
  bad_id["id"] = "55" + lone;
  another_blog["blog"]["id"] = "100" + lone;
  EXPECT_FALSE(parse_remote_post(bad_id, kBlog));
  EXPECT_FALSE(parse_remote_post(another_blog, kBlog));
}

class BloggerHttpTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::HttpClient> client() {
    platform::HttpClientOptions options;
    options.https_only = true;
    options.routing = fake.routing();
    return platform::make_curl_http_client(options);
  }

  // A reply whose body is `size` bytes of a JSON object, from a file.
  FakeReply sized(std::size_t size, bool chunked) {
    // The head is 19 bytes and the closing quote and brace are 2, so the padding fills the rest:
    // for a size of 100, 19 + 79 + 2. The result is valid JSON at exactly the wanted length, and a
    // refusal can come only from the size.
    std::string head = R"({"items":[],"pad":")";
    std::string body = head + std::string(size - head.size() - 2, 'p') + "\"}";
    auto file = folder / ("body-" + std::to_string(size));
    test::write_bytes(file, body);
    return {.status = 200, .chunked = chunked, .body_file = file.string()};
  }

  test::TempFolder folder;
  test::FakeServices fake{{"www.googleapis.com"}};
  platform::Runtime runtime{2, 1};
};

TEST_F(BloggerHttpTest, ListsBlogsWithTheBearerAndTheFieldsQuery) {
  fake.script("GET", "/blogger/v3/users/self/blogs",
              {{.status = 200,
                .body = R"({"items":[{"id":"1","name":"Blog","url":"http://b.example/"}]})"}});
  auto http = client();
  auto blogs = run_task(runtime, list_blogs(*http, "tok"));
  ASSERT_TRUE(blogs);
  EXPECT_EQ(blogs.value(), (std::vector<Blog>{{"1", "Blog", "https://b.example/"}}));
  auto request = fake.requests().at(0);
  EXPECT_EQ(request["query"], "view=AUTHOR&fields=items%28id%2Cname%2Curl%29");
  // Header names are case-insensitive and their spelling can vary with the HTTP version, so both
  // usual forms are accepted.
  bool bearer = false;
  for (const auto& header : request["headers"]) {
    auto name = header[0].get<std::string>();
    if (name == "authorization" || name == "Authorization") bearer = header[1] == "Bearer tok";
  }
  EXPECT_TRUE(bearer);
}

TEST_F(BloggerHttpTest, ReadsAListOf256000BytesAndRefusesOneMoreDeclaredOrChunked) {
  auto http = client();
  for (bool chunked : {false, true}) {
    // A chunked reply declares no length in advance, so the limit has to hold while the body is
    // being read, not just against Content-Length.
    fake.script("GET", "/blogger/v3/users/self/blogs",
                {sized(kBlogListLimit, chunked), sized(kBlogListLimit + 1, chunked)});
    EXPECT_TRUE(run_task(runtime, list_blogs(*http, "tok"))) << chunked;
    auto refused = run_task(runtime, list_blogs(*http, "tok"));
    ASSERT_FALSE(refused) << chunked;
    EXPECT_EQ(refused.error(), kBloggerFailedMessage);
  }
}

TEST_F(BloggerHttpTest, ReadsAPostOf1800000BytesAndRefusesOneMore) {
  auto http = client();
  fake.script("GET", "/blogger/v3/blogs/1/posts/2",
              {sized(kBloggerPostLimit, false), sized(kBloggerPostLimit + 1, false)});
  // The padded object is no post resource and still succeeds: get_remote_post hands back the JSON,
  // and checking id, blog and status is left to parse_remote_post.
  EXPECT_TRUE(run_task(runtime, get_remote_post(*http, "tok", "1", "2")));
  EXPECT_EQ(run_task(runtime, get_remote_post(*http, "tok", "1", "2")).error(),
            kBloggerFailedMessage);
  EXPECT_EQ(fake.requests().at(0)["query"], "view=ADMIN");
}

TEST_F(BloggerHttpTest, MapsStatusesWithoutFollowingARedirect) {
  const std::pair<int, std::string_view> cases[] = {
      {302, kBloggerFailedMessage},    {401, kGoogleReconnectMessage},
      {403, kBloggerForbiddenMessage}, {404, kBloggerNotFoundMessage},
      {429, kBloggerRateLimitMessage}, {500, kBloggerFailedMessage},
  };
  auto http = client();
  // The body is a valid empty list each time, so the message can come only from the status.
  for (auto [status, message] : cases) {
    fake.script("GET", "/blogger/v3/users/self/blogs",
                {{.status = status,
                  .headers = {{"Location", "https://www.googleapis.com/elsewhere"}},
                  .body = R"({"items":[]})"}});
    auto answer = run_task(runtime, list_blogs(*http, "tok"));
    ASSERT_FALSE(answer) << status;
    EXPECT_EQ(answer.error(), message) << status;
  }
  // One request per case: following the 302 to its Location would have added another.
  EXPECT_EQ(fake.requests().size(), std::size(cases));
}

TEST_F(BloggerHttpTest, RefusesBodiesThatAreNotOneJsonValue) {
  // Arrays nested 128 deep are refused, while the 127 levels of the last scripted reply are still
  // read.
  std::string deep = std::string(128, '[') + std::string(128, ']');
  fake.script("GET", "/blogger/v3/users/self/blogs",
              {{.body = "{} x"},
               {.body = ""},
               {.body = deep},
               {.body = std::string(127, '[') + std::string(127, ']')}});
  auto http = client();
  for (int i = 0; i < 3; ++i) {
    auto refused = run_task(runtime, list_blogs(*http, "tok"));
    ASSERT_FALSE(refused) << i;
    EXPECT_EQ(refused.error(), kBloggerFailedMessage);
  }
  EXPECT_TRUE(run_task(runtime, list_blogs(*http, "tok")));
}

TEST_F(BloggerHttpTest, ALoneSurrogateEscapeCountsOnlyInTheTextsTakenFromTheList) {
  // Another blog's description and a member nothing reads do not matter; a name reaches the
  // page as UTF-8, an id holding one is no id, an address is read as a browser reads it.
  fake.script("GET", "/blogger/v3/users/self/blogs",
              {{.body = R"({"\udc00":1,"items":[)"
                        R"({"id":"12","name":"İ\ud8BBx","url":"https://a.blogspot.com/\udc00"},)"
                        R"({"id":"13","name":"Diğer","description":"\ud800",)"
                        R"("url":"https://b.blogspot.com/"},)"
                        R"({"id":"1\ud800","name":"Kimlik","url":"https://c.blogspot.com/"},)"
                        R"({"id":"14","name":"Adres","url":"https://d\ud800.blogspot.com/"}]})"}});
  auto http = client();
  auto blogs = run_task(runtime, list_blogs(*http, "tok"));
  ASSERT_TRUE(blogs) << blogs.error();
  // Two of the four items remain. The third is dropped for its id and the fourth for its host,
  // while the surrogate in the unread description of blog 13 does no harm.
  ASSERT_EQ(blogs.value(), (std::vector<Blog>{
                               {"12", "İ\uFFFDx", "https://a.blogspot.com/%EF%BF%BD"},
                               {"13", "Diğer", "https://b.blogspot.com/"},
                           }));
  // nlohmann's dump() throws by default on invalid UTF-8, so this also shows that the surrogate
  // was replaced before the name was stored.
  EXPECT_EQ(write_blog(blogs.value()[0]).dump(),
            R"({"id":"12","name":"İ�x","url":"https://a.blogspot.com/%EF%BF%BD"})");
}

TEST_F(BloggerHttpTest, AStoredPostIdOfAnotherFormSendsNothing) {
  auto http = client();
  // The id is checked before anything is sent, and the message is the one about transfer records,
  // as a post id comes from there and not from the user.
  auto answer = run_task(runtime, get_remote_post(*http, "tok", "1", "abc"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kTransferRecordsMessage);
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace tellora
