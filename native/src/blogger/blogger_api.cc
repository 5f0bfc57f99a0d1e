/*
 * Builds authorized Blogger requests, sends them and turns the answers into checked values or
 * fixed failure sentences. A request passes through the shared sender, which maps refusals to
 * messages and parses successful bodies within limits; the readers then take only the fields they
 * can verify. List entries that fail a check are dropped one by one, whereas a post that does not
 * match its blog or expected id fails as a whole. Addresses from answers go through one check that
 * forces https.
 */
#include "blogger/blogger_api.h"

#include <limits>

#include "commands/bounded_json.h"
#include "commands/text_measures.h"
#include "documents/output_text.h"
#include "documents/validation.h"
#include "platform/url.h"

namespace tellora {
namespace {

using nlohmann::json;
using platform::HttpOutcomeKind;
using platform::Task;

constexpr std::size_t kMaxBlogNameUnits = 200;
constexpr std::size_t kMaxBloggerJsonDepth = 127;
// "view" = "AUTHOR", "fields" = "items(id,name,url)", form-encoded.
constexpr std::string_view kBlogListQuery = "?view=AUTHOR&fields=items%28id%2Cname%2Curl%29";

// Answers null for a non-object, a missing member or a non-string alike; the pointer leads into
// `value` and is valid only as long as that is.
const std::string* string_member(const json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(name);
  return found != value.end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                    : nullptr;
}

bool is_white_space_or_bom(std::int32_t cp) { return cp == 0xFEFF || is_unicode_white_space(cp); }

// The page trims U+FEFF as white space too; a name it would find blank must not cross.
bool is_blog_name(std::string_view name) {
  // A name made only of spaces and U+FEFF trims to nothing and is refused.
  return is_clean_text(name, kMaxBlogNameUnits) &&
         !trim_code_points(name, is_white_space_or_bom).empty();
}

// One missing or unacceptable field discards the whole entry, so a returned blog has all three
// fields checked.
std::optional<Blog> read_blog(const json& item) {
  const auto* id = string_member(item, "id");
  if (id == nullptr || !is_blogger_id(*id)) return std::nullopt;
  const auto* name = string_member(item, "name");
  if (name == nullptr || !is_blog_name(*name)) return std::nullopt;
  const auto* url = string_member(item, "url");
  if (url == nullptr || url->size() > kMaxBlogUrlBytes) return std::nullopt;
  auto address = check_blog_url(*url);
  if (!address) return std::nullopt;
  // The page is sent UTF-8: a lone surrogate escape is shown as the browser shows it.
  return Blog{*id, without_lone_surrogates(*name), std::move(*address)};
}

std::string_view status_message(long status) {
  switch (status) {
    case 401:
      return kGoogleReconnectMessage;
    case 403:
      return kBloggerForbiddenMessage;
    case 404:
      return kBloggerNotFoundMessage;
    case 429:
      return kBloggerRateLimitMessage;
    default:
      return kBloggerFailedMessage;
  }
}

}  // namespace

bool is_blogger_id(std::string_view text) {
  // One leading minus is allowed and not counted: "-12" passes, "-" and "--1" fail, and up to 24
  // digits may follow the sign. The result is digits only, so an accepted id can stand in a URL
  // path unescaped.
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty() || text.size() > 24) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

platform::HttpRequest blogger_request(std::string method, std::string url,
                                      std::string_view access_token, std::size_t limit) {
  platform::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.push_back({"Authorization", "Bearer " + std::string(access_token)});
  request.body_limit = limit;
  // Bodies of refusals are dropped unread.
  request.read_body = [](long status) { return status >= 200 && status <= 299; };
  return request;
}

Result<json> read_blogger_body(const platform::HttpOutcome& outcome, std::size_t limit) {
  if (outcome.kind != HttpOutcomeKind::Answered) return fail(kBloggerFailedMessage);
  const std::string& body = outcome.response.body;
  // Holds the body to the caller's limit here too, whatever produced the outcome.
  if (body.size() > limit) return fail(kBloggerFailedMessage);
  // Lone surrogate escapes are kept as read: only the texts taken from the answer are judged.
  JsonLimits limits{.max_bytes = limit,
                    .max_depth = kMaxBloggerJsonDepth,
                    .max_values = std::numeric_limits<std::size_t>::max()};
  // The number of values has no limit of its own; the byte limit already bounds it.
  auto parsed = parse_bounded_json(body, limits);
  if (!parsed) return fail(kBloggerFailedMessage);
  return std::move(parsed).value();
}

Task<Result<json>> send_blogger_request(platform::HttpClient& client,
                                        platform::HttpRequest request) {
  // Copied out first, because the request is moved into the send below and the limit is needed
  // again for parsing.
  std::size_t limit = request.body_limit;
  // The task is a named local for the same reason as in `run_blocking`: no temporary may live
  // inside the co_await expression.
  auto sent = client.send(std::move(request));
  auto outcome = co_await std::move(sent);
  if (outcome.kind == HttpOutcomeKind::Answered) {
    long status = outcome.response.status;
    if (status >= 200 && status <= 299) co_return read_blogger_body(outcome, limit);
    // The status alone picks the sentence, since a refusal's body was not read; 500, for instance,
    // falls to the general failure.
    co_return fail(status_message(status));
  }
  co_return fail(kBloggerFailedMessage);
}

std::vector<Blog> read_blog_list(const json& answer) {
  std::vector<Blog> blogs;
  // An answer without an items array reads as an empty list, not as a failure.
  if (!answer.is_object()) return blogs;
  auto items = answer.find("items");
  if (items == answer.end() || !items->is_array()) return blogs;
  std::size_t examined = 0;
  for (const auto& item : *items) {
    // Counts entries examined, not accepted, so a long run of unusable entries also ends the loop
    // at the limit.
    if (++examined > kMaxListedBlogs) break;
    if (auto blog = read_blog(item)) blogs.push_back(std::move(*blog));
  }
  return blogs;
}

// The token is taken by value: the coroutine frame then owns it across suspensions. `client` is
// only referenced and must outlive the task.
Task<Result<std::vector<Blog>>> list_blogs(platform::HttpClient& client, std::string access_token) {
  std::string address = std::string(kBloggerApiBase) + "/users/self/blogs";
  if (!platform::parse_url(address)) co_return fail(kBloggerFailedMessage);
  auto request =
      blogger_request("GET", address + std::string(kBlogListQuery), access_token, kBlogListLimit);
  auto sent = send_blogger_request(client, std::move(request));
  auto answer = co_await std::move(sent);
  if (!answer) co_return answer.failure();
  co_return read_blog_list(answer.value());
}

Task<Result<json>> get_remote_post(platform::HttpClient& client, std::string access_token,
                                   std::string blog_id, std::string post_id) {
  // Checked before the id becomes part of the path; a bad one fails with the transfer records'
  // message and sends nothing.
  if (!is_blogger_id(post_id)) co_return fail(kTransferRecordsMessage);
  std::string address =
      std::string(kBloggerApiBase) + "/blogs/" + blog_id + "/posts/" + post_id + "?view=ADMIN";
  auto request = blogger_request("GET", std::move(address), access_token, kBloggerPostLimit);
  auto sent = send_blogger_request(client, std::move(request));
  co_return co_await std::move(sent);
}

platform::HttpRequest publish_request(std::string_view access_token, std::string address) {
  auto request = blogger_request("POST", std::move(address), access_token, kBloggerPostLimit);
  // The POST carries no content, so the zero length is stated explicitly and the body is set to an
  // empty string rather than left unset.
  request.headers.push_back({"Content-Length", "0"});
  request.body = std::string();
  return request;
}

Result<RemotePost> parse_remote_post(const json& resource, const Blog& blog,
                                     std::optional<std::string_view> expected_id) {
  const auto* id = string_member(resource, "id");
  if (id == nullptr || !is_blogger_id(*id)) return fail(kBloggerFailedMessage);
  // Without an expected id any well-formed one is accepted; with one, an answer about another post
  // fails.
  if (expected_id && *id != *expected_id) return fail(kBloggerFailedMessage);
  // `find` is called directly because the id found above already proves that `resource` is an
  // object.
  auto owner = resource.find("blog");
  const auto* blog_id = owner != resource.end() ? string_member(*owner, "id") : nullptr;
  if (blog_id == nullptr || *blog_id != blog.id) return fail(kBloggerFailedMessage);
  const auto* status = string_member(resource, "status");
  if (status == nullptr || (*status != "LIVE" && *status != "DRAFT")) {
    return fail(kBloggerFailedMessage);
  }
  // The address starts out absent, and a missing, overlong or refused one leaves it so without
  // failing the post.
  RemotePost post{*id, *status, std::nullopt};
  const auto* url = string_member(resource, "url");
  if (url != nullptr && url->size() <= kMaxBlogUrlBytes) {
    auto address = check_blog_url(*url);
    auto blog_address = platform::parse_url(blog.url);
    // Only the hosts are compared: a post on b.example for a blog on a.example keeps its id and
    // status but gets no address. The scheme plays no part, as the checked address is https in
    // either case.
    if (address && blog_address && platform::parse_url(*address)->host == blog_address->host) {
      post.url = std::move(*address);
    }
  }
  return post;
}

std::optional<std::string> check_blog_url(std::string_view text) {
  // The URL parser reads scalar values: a lone surrogate is U+FFFD to it, as in a browser.
  auto url = platform::parse_url(without_lone_surrogates(text));
  if (!url || url->host.empty() || url->port || !url->username.empty() || !url->password.empty() ||
      url->fragment) {
    return std::nullopt;
  }
  url->scheme = "https";
  std::string address = url->href();
  // Measured on the rewritten address, which can be longer than the text given: the added "s"
  // alone is one byte.
  if (address.size() > kMaxBlogUrlBytes) return std::nullopt;
  return address;
}

std::optional<Blog> find_blog(std::vector<Blog> blogs, std::string_view id) {
  for (auto& blog : blogs) {
    // The list was taken by value, so the first match can be moved out of it.
    if (blog.id == id) return std::move(blog);
  }
  return std::nullopt;
}

// The ordered JSON type keeps the members in the sequence written here.
nlohmann::ordered_json write_blog(const Blog& blog) {
  return {{"id", blog.id}, {"name", blog.name}, {"url", blog.url}};
}

}  // namespace tellora
