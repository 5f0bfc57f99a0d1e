// Sending one post to a blog once the command holds its permit, the file-operation slot and
// an access token: the blog must be one of the account's, the pair's transfer record decides
// between creating a draft and continuing the post it already has, and a publish follows a
// confirmed write. No duplicate post (a pending record is saved, and its folder flushed,
// before a create leaves), no lost edits on Blogger (a draft changed there is never
// overwritten) and no change to a published post. An outcome Blogger gave whose record
// cannot be written (a full disk) is kept in memory and written by the next send, or at the
// close.
//
// Runs in the command's task; the records are loaded and saved on the blocking pool.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "blogger/blogger_api.h"
#include "blogger/blogger_messages.h"
#include "blogger/blogger_post.h"
#include "blogger/transfer_records.h"
#include "platform/file_system.h"
#include "platform/http_client.h"
#include "platform/runtime.h"

namespace tellora {

struct SubmitRun {
  platform::Runtime& runtime;
  platform::HttpClient& client;
  std::string access_token;
  std::filesystem::path records_path;
  platform::FileSystem& files = platform::posix_file_system();  // the records' file calls
  // What earlier sends could not write: written first, and what this one cannot write is
  // added. None: nothing is kept.
  UnwrittenRecords* unwritten = nullptr;
};

// From the blog list on: the written (or unchanged) post, or one message.
platform::Task<Result<RemotePost>> submit_post(SubmitRun run, Post post, bool publish);

}  // namespace tellora
