/*
 * Runs the blog list, the submit and the opening of a live post as coroutines that end at the
 * first failing step and hand its message up. Control goes from the window check through any input
 * check to the permit, and only then to files or the network, so malformed input is refused even
 * while another operation runs. A session couples one client with one fresh token and stays in the
 * frame of the coroutine that uses it, because the requests only borrow the client.
 */
#include "blogger/blogger_api_commands.h"

#include "base/blocking_step.h"
#include "blogger/blogger_api.h"
#include "blogger/blogger_http.h"
#include "blogger/blogger_messages.h"
#include "blogger/blogger_submit.h"
#include "blogger/google_token.h"
#include "blogger/transfer_records.h"
#include "commands/open_in_browser.h"
#include "documents/file_operation.h"

namespace tellora {
namespace {

using platform::Task;

// The client and the access token of one operation.
struct Session {
  std::shared_ptr<platform::HttpClient> client;
  std::string token;
};

// The client comes first because the token refresh needs it; the same client then goes into the
// session for the API requests that follow.
Task<Result<Session>> open_session(BloggerBackend& blogger, platform::Runtime& runtime) {
  auto client = blogger_http_client(blogger, runtime);
  if (!client) co_return client.failure();
  auto refreshing = refresh_access_token(runtime, blogger, *client.value());
  auto token = co_await std::move(refreshing);
  if (!token) co_return token.failure();
  co_return Session{std::move(client).value(), std::move(token).value()};
}

// Starting from an explicit array makes an account without blogs answer `[]`; a
// default-constructed JSON value would be null.
CommandAnswer answer_blogs(const std::vector<Blog>& blogs) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& blog : blogs) list.push_back(write_blog(blog));
  return list;
}

Task<Result<std::vector<Blog>>> listed(BloggerBackend& blogger, platform::Runtime& runtime) {
  auto opening = open_session(blogger, runtime);
  auto session = co_await std::move(opening);
  if (!session) co_return session.failure();
  auto listing = list_blogs(*session.value().client, session.value().token);
  co_return co_await std::move(listing);
}

// Steps after the permit: the records, then Blogger's word on the post.
Task<Result<std::string>> live_post_address(BloggerBackend& blogger, platform::Runtime& runtime,
                                            std::string blog_id, std::string post_id) {
  // The path is read here and captured by value, so the step on the blocking pool does not touch
  // the backend.
  auto loading = run_blocking(
      runtime, [path = blogger.transfers_path()] { return load_transfer_records(path); });
  auto records = co_await std::move(loading);
  if (!records) co_return fail(kTransferRecordsMessage);
  // A post without a transfer record ends here, before a client is made or a token is refreshed.
  if (!is_transferred_post(records.value(), post_id)) co_return fail(kBloggerFailedMessage);
  auto opening = open_session(blogger, runtime);
  auto session = co_await std::move(opening);
  if (!session) co_return session.failure();
  auto& [client, token] = session.value();
  auto listing = list_blogs(*client, token);
  auto blogs = co_await std::move(listing);
  if (!blogs) co_return blogs.failure();
  // The blog is taken from the account's current list and not built from the id alone: the check
  // of the post below compares its address with this blog's host.
  auto blog = find_blog(std::move(blogs).value(), blog_id);
  if (!blog) co_return fail(kBloggerFailedMessage);
  auto reading = get_remote_post(*client, token, blog->id, post_id);
  auto resource = co_await std::move(reading);
  if (!resource) co_return resource.failure();
  auto post = parse_remote_post(resource.value(), *blog, post_id);
  if (!post) co_return post.failure();
  // A draft ends here, and so does a LIVE post whose address failed its checks: parse_remote_post
  // still succeeds for it but leaves `url` absent.
  if (post.value().status != "LIVE" || !post.value().url) co_return fail(kBloggerFailedMessage);
  co_return *post.value().url;
}

}  // namespace

Task<CommandAnswer> blogger_list_blogs(std::shared_ptr<BloggerBackend> backend,
                                       platform::Runtime& runtime,
                                       const platform::CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  BloggerBackend& blogger = *backend;
  // The permit is never used again but has to stay a named local: it is held across the waits
  // below and given back when the frame's locals are destroyed, on the early returns too.
  auto permit = blogger.try_take_permit();
  if (!permit) co_return fail(kBloggerBusyMessage);
  auto listing = listed(blogger, runtime);
  auto blogs = co_await std::move(listing);
  if (!blogs) co_return blogs.failure();
  co_return answer_blogs(blogs.value());
}

Task<CommandAnswer> blogger_submit(std::shared_ptr<BloggerBackend> backend,
                                   const Backend& documents, platform::Runtime& runtime,
                                   const platform::CallingWindow& window, Post post, bool publish) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  BloggerBackend& blogger = *backend;
  if (auto checked = check_blogger_post(post); !checked) co_return checked.failure();
  auto permit = blogger.try_take_permit();
  if (!permit) co_return fail(kBloggerBusyMessage);
  // The slot is claimed after the permit and before the session, so a refused claim costs no token
  // refresh.
  auto claiming = run_file_step(runtime, documents);
  auto slot = co_await std::move(claiming);
  if (!slot) co_return slot.failure();
  auto opening = open_session(blogger, runtime);
  auto session = co_await std::move(opening);
  if (!session) co_return session.failure();
  // `run` borrows the client from `session`, so the session must stay in this frame until the
  // receipt has arrived.
  SubmitRun run{runtime,
                *session.value().client,
                session.value().token,
                blogger.transfers_path(),
                platform::posix_file_system(),
                &blogger.unwritten_records()};
  auto sending = submit_post(run, std::move(post), publish);
  auto receipt = co_await std::move(sending);
  // The client and token go first, then the slot, then the permit (declared in that order).
  if (!receipt) co_return receipt.failure();
  co_return write_post_receipt(receipt.value());
}

Task<CommandAnswer> blogger_open_post(std::shared_ptr<BloggerBackend> backend,
                                      platform::Runtime& runtime,
                                      platform::BrowserLauncher& browser,
                                      const platform::CallingWindow& window, std::string blog_id,
                                      std::string post_id) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  BloggerBackend& blogger = *backend;
  // "-12" passes, while an empty text, "12a" or 25 digits fail. Both ids are checked before they
  // are used in the record lookup or a request.
  if (!is_blogger_id(blog_id) || !is_blogger_id(post_id)) co_return fail(kBloggerFailedMessage);
  auto permit = blogger.try_take_permit();
  if (!permit) co_return fail(kBloggerBusyMessage);
  auto finding = live_post_address(blogger, runtime, std::move(blog_id), std::move(post_id));
  auto address = co_await std::move(finding);
  if (!address) co_return address.failure();
  auto launching = run_blocking(runtime, [&browser, url = std::move(address).value()] {
    return open_in_browser(browser, url);
  });
  auto opened = co_await std::move(launching);
  if (!opened) {
    // The general failure text of a blocking step is replaced by Blogger's own; other messages of
    // open_in_browser reach the page unchanged.
    co_return fail(opened.error() == kStepFailedMessage ? kBloggerFailedMessage : opened.error());
  }
  co_return nullptr;
}

}  // namespace tellora
