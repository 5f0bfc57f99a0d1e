// Fuzzes Blogger's answers as the Blogger commands read them, through a scripted client: the
// blog list, a post resource read back, the answer to a written post and the answer to a
// publish (the choice byte picks one). Besides crashes and undefined behaviour it checks what
// leaves for the page or the records: at most 200 blogs, each with an id of the id form and
// an address that is its own checked form, a post on the blog's host only, answers that
// serialize as UTF-8 (a lone surrogate escape in a text taken is U+FFFD, one elsewhere
// changes nothing), and a request body that is one JSON text of UTF-8 labels.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "blogger/blogger_api.h"
#include "blogger/blogger_post.h"
#include "blogger/canonical_json.h"
#include "commands/file_access.h"
#include "platform/url.h"
#include "reply_script.h"

namespace {

using nlohmann::json;
using tellora::Blog;
using tellora::fuzz::check;
using tellora::fuzz::run_task;
using tellora::fuzz::ScriptedHttpClient;

constexpr std::string_view kToken = "ya29.a0AfB_fuzz";
constexpr std::string_view kPostId = "7706273476706534553";
const Blog kBlog{"3213900", "Günlük", "https://gunluk.blogspot.com/"};
const std::string kPosts =
    std::string(tellora::kBloggerApiBase) + "/blogs/" + kBlog.id + "/posts/" + std::string(kPostId);

void check_blogs(const std::vector<Blog>& blogs) {
  check(blogs.size() <= tellora::kMaxListedBlogs);
  auto list = nlohmann::ordered_json::array();
  for (const auto& blog : blogs) {
    check(tellora::is_blogger_id(blog.id) && tellora::check_blog_url(blog.url) == blog.url);
    list.push_back(tellora::write_blog(blog));
  }
  (void)list.dump();
}

void check_post(const json& resource, std::optional<std::string_view> expected_id) {
  (void)tellora::remote_digest(resource);
  const auto post = tellora::parse_remote_post(resource, kBlog, expected_id);
  if (!post) return;
  if (const auto& url = post.value().url) {
    check(tellora::check_blog_url(*url) == *url);
    check(tellora::platform::parse_url(*url)->host ==
          tellora::platform::parse_url(kBlog.url)->host);
  }
  (void)tellora::write_post_receipt(post.value()).dump();
}

// The update of a draft merges the labels the post resource holds.
void check_update_body(const json& resource) {
  const tellora::Post post{kBlog.id, "doc-1", "Başlık", "<p>Merhaba</p>", {"gezi", "Yol"}};
  const auto labels = resource.is_object() ? resource.find("labels") : resource.end();
  const json remote = labels != resource.end() && labels->is_array() ? *labels : json();
  for (const auto& label : tellora::collect_remote_labels(remote)) {
    check(tellora::is_valid_utf8(label));
  }
  check(json::accept(tellora::post_body(post, remote)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto script = tellora::fuzz::read_reply_script(data, size);
  ScriptedHttpClient client(std::move(script.replies));
  switch (script.choices[0] % 4) {
    case 0: {
      const auto blogs = run_task(tellora::list_blogs(client, std::string(kToken)));
      if (blogs) check_blogs(blogs.value());
      break;
    }
    case 1: {
      const auto resource = run_task(
          tellora::get_remote_post(client, std::string(kToken), kBlog.id, std::string(kPostId)));
      if (!resource) break;
      check_post(resource.value(), kPostId);
      check_update_body(resource.value());
      break;
    }
    case 2: {
      auto request = tellora::blogger_request("PATCH", kPosts, kToken, tellora::kBloggerPostLimit);
      request.body = "{}";
      const auto written = run_task(tellora::send_blogger_request(client, std::move(request)));
      if (written) check_post(written.value(), std::nullopt);
      break;
    }
    default: {
      const auto outcome =
          run_task(client.send(tellora::publish_request(kToken, kPosts + "/publish")));
      const long status = outcome.response.status;
      if (status < 200 || status > 299) break;
      const auto body = tellora::read_blogger_body(outcome, tellora::kBloggerPostLimit);
      if (body) check_post(body.value(), kPostId);
      break;
    }
  }
  return 0;
}
