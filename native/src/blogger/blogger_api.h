// The Blogger API v3 client: the one HTTP client configuration of every Blogger operation,
// the bounded reading of answers, the mapping of statuses to Turkish messages, the blog list
// and the checked records `Blog` and `RemotePost` with the address rule they share.
//
// Nothing here keeps state between operations; the functions that send run on the caller's
// task, one request after another, and never put any part of an answer into a message.
#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "blogger/blogger_messages.h"
#include "blogger/transfer_records.h"
#include "platform/http_client.h"
#include "platform/runtime.h"

namespace tellora {

inline constexpr std::string_view kBloggerApiBase = "https://www.googleapis.com/blogger/v3";
inline constexpr std::size_t kBlogListLimit = 256'000;
inline constexpr std::size_t kBloggerPostLimit = 1'800'000;
inline constexpr std::size_t kMaxListedBlogs = 200;
inline constexpr std::size_t kMaxBlogUrlBytes = 2'048;

struct Blog {
  std::string id;
  std::string name;  // UTF-8: a lone surrogate escape of the answer is U+FFFD
  std::string url;   // https, as check_blog_url made it
  bool operator==(const Blog&) const = default;
};

struct RemotePost {
  std::string id;
  std::string status;              // "LIVE" or "DRAFT"
  std::optional<std::string> url;  // on the blog's host
  bool operator==(const RemotePost&) const = default;
};

// An optional "-" followed by 1 to 24 ASCII digits.
bool is_blogger_id(std::string_view text);

// A request with the bearer header whose answer body is read only for a 2xx status and
// bounded at `limit` bytes (declared and received).
platform::HttpRequest blogger_request(std::string method, std::string url,
                                      std::string_view access_token, std::size_t limit);

// The JSON value of an answered body: nothing over `limit` (declared or received), a body
// that arrived whole, standard JSON nested at most 127 deep. Else kBloggerFailedMessage.
Result<nlohmann::json> read_blogger_body(const platform::HttpOutcome& outcome, std::size_t limit);

// Sends `request`; a 2xx body goes through read_blogger_body, other statuses become their
// messages (401, 403, 404, 429; any other, or no answer: kBloggerFailedMessage).
platform::Task<Result<nlohmann::json>> send_blogger_request(platform::HttpClient& client,
                                                            platform::HttpRequest request);

// The blogs of the connected account, at most the first 200 examined elements that check out.
platform::Task<Result<std::vector<Blog>>> list_blogs(platform::HttpClient& client,
                                                     std::string access_token);

// The blogs of a list answer (its "items"), checked one by one; an answer of another shape
// is an empty list.
std::vector<Blog> read_blog_list(const nlohmann::json& answer);

// GET of one post with the administrator view. A `post_id` that is not a Blogger id sends
// nothing and answers kTransferRecordsMessage: it comes from a transfer record.
platform::Task<Result<nlohmann::json>> get_remote_post(platform::HttpClient& client,
                                                       std::string access_token,
                                                       std::string blog_id, std::string post_id);

// POST to `address` with the bearer header, "Content-Length: 0" and no body; not sent.
platform::HttpRequest publish_request(std::string_view access_token, std::string address);

// The checked form of a post resource of `blog`; kBloggerFailedMessage when its id (or the
// expected one), its blog or its status do not check out. An address that does not check
// out, or lies on another host than the blog's, leaves `url` absent.
Result<RemotePost> parse_remote_post(const nlohmann::json& resource, const Blog& blog,
                                     std::optional<std::string_view> expected_id = std::nullopt);

// An absolute http or https address with a host, no port, user, password or fragment, as
// https; nothing otherwise, also when the result would be longer than 2,048 bytes. A lone
// surrogate escape in `text` is read as U+FFFD.
std::optional<std::string> check_blog_url(std::string_view text);

// The first blog whose id is exactly `id`.
std::optional<Blog> find_blog(std::vector<Blog> blogs, std::string_view id);

nlohmann::ordered_json write_blog(const Blog& blog);

}  // namespace tellora
