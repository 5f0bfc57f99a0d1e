// The Blogger commands that talk to the Blogger API: the blog list, the submit and the
// opening of a published post. Each runs the window guard, takes the one Blogger permit
// without waiting and holds it to its end, builds its own client and gets a fresh access
// token; nothing outlives the call.
#pragma once

#include <memory>
#include <string>

#include "blogger/blogger.h"
#include "blogger/blogger_post.h"
#include "commands/route_table.h"
#include "documents/workspace_store.h"
#include "platform/browser.h"
#include "platform/invocation.h"
#include "platform/runtime.h"

namespace tellora {

// The account's blogs as a JSON array of {"id","name","url"}.
platform::Task<CommandAnswer> blogger_list_blogs(std::shared_ptr<BloggerBackend> blogger,
                                                 platform::Runtime& runtime,
                                                 const platform::CallingWindow& window);

// Sends `post` to its blog (and publishes it when asked), holding the documents'
// file-operation slot too; the receipt {"postId","status","url"}.
platform::Task<CommandAnswer> blogger_submit(std::shared_ptr<BloggerBackend> blogger,
                                             const Backend& documents, platform::Runtime& runtime,
                                             const platform::CallingWindow& window, Post post,
                                             bool publish);

// Opens in the default browser the address Blogger reports for a live post that this
// program sent; null.
platform::Task<CommandAnswer> blogger_open_post(std::shared_ptr<BloggerBackend> blogger,
                                                platform::Runtime& runtime,
                                                platform::BrowserLauncher& browser,
                                                const platform::CallingWindow& window,
                                                std::string blog_id, std::string post_id);

}  // namespace tellora
