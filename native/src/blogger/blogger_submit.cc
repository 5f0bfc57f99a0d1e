#include "blogger/blogger_submit.h"

#include "base/blocking_step.h"
#include "blogger/canonical_json.h"
#include "blogger/transfer_records.h"
#include "commands/text_measures.h"

namespace tellora {
namespace {

using nlohmann::json;
using platform::HttpOutcomeKind;
using platform::Task;

// What one submit works on once the blog is known.
struct Transfer {
  SubmitRun run;
  Post post;
  bool publish;
  Blog blog;
  std::string key;
  std::string local;
  TransferRecords records;
  std::string posts_address;
};

Task<Result<TransferRecords>> load_records(const SubmitRun& run) {
  // Built before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
  auto loading = run_blocking(run.runtime, [path = run.records_path, &files = run.files] {
    return load_transfer_records(path, files);
  });
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return fail(kTransferRecordsMessage);
  co_return std::move(loaded).value();
}

Task<Result<>> save_records(const SubmitRun& run, TransferRecords records) {
  auto saving = run_blocking(
      run.runtime,
      [path = run.records_path, &files = run.files, records = std::move(records)]() -> Result<> {
        return save_transfer_records(path, records, files);
      });
  auto saved = co_await std::move(saving);
  if (!saved) co_return fail(kTransferRecordsMessage);
  co_return Result<>();
}

// Takes the pending record under `key` out of the file again, for a create that is never
// sent: the file is removed when that record was all it held (so the pair is as before),
// else the records go back without it, a second time when the first write fails. Answers
// whether the record is out.
bool drop_unsent_pending(const std::filesystem::path& path, TransferRecords records,
                         const std::string& key, platform::FileSystem& files) {
  records.erase(key);
  if (records.empty() && files.unlink(path) == 0) return true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (save_transfer_records(path, records, files)) return true;
  }
  return false;
}

// Keeps what the file should hold under the transfer key instead of `held`, for the next send.
void keep_unwritten(const SubmitRun& run, const std::string& key,
                    std::optional<TransferRecord> held, std::optional<TransferRecord> outcome) {
  if (run.unwritten) run.unwritten->insert_or_assign(key, UnwrittenRecord{held, outcome});
}

// Writes what earlier sends could not into `records` and the file; kept for later when the
// file still cannot be written.
Task<Result<>> write_unwritten(const SubmitRun& run, TransferRecords& records) {
  if (!run.unwritten || run.unwritten->empty()) co_return Result<>();
  TransferRecords caught_up = records;
  apply_unwritten_records(caught_up, *run.unwritten);
  auto saving = save_records(run, caught_up);
  auto saved = co_await std::move(saving);
  if (!saved) co_return saved.failure();
  run.unwritten->clear();
  records = std::move(caught_up);
  co_return Result<>();
}

// Saves `records` with the pending record under `key`, and the folder, so that it outlives a
// crash before the create leaves. When only the folder's flush failed, the record is dropped
// again, so that a create never sent does not block the pair; when even that fails, the
// next send drops it.
Task<Result<>> save_pending(const SubmitRun& run, TransferRecords records, std::string key) {
  struct Saved {
    Result<> flushed;
    bool left_behind = false;
  };
  auto pending = records.at(key);
  auto saving = run_blocking(run.runtime, [path = run.records_path, &files = run.files,
                                           records = std::move(records), key]() mutable {
    if (auto written = save_transfer_records(path, records, files); !written) {
      return Saved{written};
    }
    auto flushed = flush_transfer_folder(path, files);
    // The answer is the records' failure whatever the drop achieved.
    if (flushed) return Saved{flushed};
    return Saved{flushed, !drop_unsent_pending(path, std::move(records), key, files)};
  });
  auto saved = co_await std::move(saving);
  if (!saved) co_return fail(kTransferRecordsMessage);
  if (saved.value().left_behind) keep_unwritten(run, key, pending, std::nullopt);
  if (!saved.value().flushed) co_return fail(kTransferRecordsMessage);
  co_return Result<>();
}

platform::HttpRequest json_request(const Transfer& transfer, std::string method,
                                   std::string address, std::string body) {
  auto request = blogger_request(std::move(method), std::move(address), transfer.run.access_token,
                                 kBloggerPostLimit);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);
  return request;
}

bool refused_create(long status) {
  return status == 400 || status == 401 || status == 403 || status == 404 || status == 413 ||
         status == 429;
}

Task<Result<RemotePost>> read_post_of(Transfer& transfer, const std::string& id) {
  auto reading =
      get_remote_post(transfer.run.client, transfer.run.access_token, transfer.blog.id, id);
  auto read = co_await std::move(reading);
  if (!read) co_return read.failure();
  co_return parse_remote_post(read.value(), transfer.blog, id);
}

// D: publish the confirmed draft, then verify what Blogger made of it.
Task<Result<RemotePost>> publish_post(Transfer& transfer, const std::string& id) {
  auto sent = transfer.run.client.send(
      publish_request(transfer.run.access_token, transfer.posts_address + "/" + id + "/publish"));
  auto outcome = co_await std::move(sent);
  bool answered = outcome.kind == HttpOutcomeKind::Answered ||
                  outcome.kind == HttpOutcomeKind::TooLarge ||
                  outcome.kind == HttpOutcomeKind::ReceiveFailed;
  long status = answered ? outcome.response.status : 0;
  if (outcome.kind == HttpOutcomeKind::Answered && status >= 200 && status <= 299) {
    auto body = read_blogger_body(outcome, kBloggerPostLimit);
    if (body) {
      auto published = parse_remote_post(body.value(), transfer.blog, id);
      if (published && published.value().status == "LIVE") co_return published;
    }
  }
  auto verifying = read_post_of(transfer, id);
  auto verified = co_await std::move(verifying);
  if (verified && verified.value().status == "LIVE") co_return verified;
  co_return fail(publish_outcome_message(
      verified ? PublishOutcome::StillDraft : PublishOutcome::Unverified, status));
}

bool same_content(const json& written, std::string_view sent) {
  auto content = written.find("content");
  if (content == written.end() || !content->is_string()) return false;
  return trim_unicode_whitespace(content->get_ref<const std::string&>()) ==
         trim_unicode_whitespace(sent);
}

// C: confirm the written post in the records, then publish when asked.
Task<Result<RemotePost>> confirm_post(Transfer& transfer, json written) {
  auto id_member = written.is_object() ? written.find("id") : written.end();
  if (id_member == written.end() || !id_member->is_string() ||
      !is_blogger_id(id_member->get_ref<const std::string&>())) {
    co_return fail(kDraftUncertainMessage);
  }
  std::string id = id_member->get<std::string>();
  auto status = written.find("status");
  if (status == written.end() || status->is_null()) {
    auto reading =
        get_remote_post(transfer.run.client, transfer.run.access_token, transfer.blog.id, id);
    auto read = co_await std::move(reading);
    if (!read) co_return read.failure();
    written = std::move(read).value();
  }
  auto post = parse_remote_post(written, transfer.blog, id);
  if (!post) co_return fail(kDraftUncertainMessage);
  std::optional<TransferRecord> held;
  if (auto found = transfer.records.find(transfer.key); found != transfer.records.end()) {
    held = found->second;
  }
  TransferRecord confirmed{id, transfer.local, remote_digest(written)};
  transfer.records.insert_or_assign(transfer.key, confirmed);
  // The records' last use: handed over rather than copied.
  auto saving = save_records(transfer.run, std::move(transfer.records));
  auto saved = co_await std::move(saving);
  if (!saved) {
    keep_unwritten(transfer.run, transfer.key, std::move(held), std::move(confirmed));
    co_return saved.failure();
  }
  if (!transfer.publish || post.value().status == "LIVE") co_return post;
  if (!same_content(written, transfer.post.content)) co_return fail(kHtmlChangedMessage);
  auto publishing = publish_post(transfer, id);
  co_return co_await std::move(publishing);
}

// B: a pending record first, then the create.
Task<Result<RemotePost>> create_draft(Transfer& transfer) {
  transfer.records.insert_or_assign(transfer.key,
                                    TransferRecord{std::nullopt, transfer.local, std::nullopt});
  auto saving = save_pending(transfer.run, transfer.records, transfer.key);
  auto pending = co_await std::move(saving);
  if (!pending) co_return pending.failure();
  auto sent = transfer.run.client.send(json_request(transfer, "POST",
                                                    transfer.posts_address + "?isDraft=true",
                                                    post_body(transfer.post, nullptr)));
  auto outcome = co_await std::move(sent);
  long status = outcome.response.status;
  bool never_left = outcome.kind == HttpOutcomeKind::NotSent;
  bool refused = outcome.kind == HttpOutcomeKind::Answered && refused_create(status);
  if (never_left || refused) {
    auto pending_record = transfer.records.at(transfer.key);
    transfer.records.erase(transfer.key);
    auto removing = save_records(transfer.run, transfer.records);
    auto removed = co_await std::move(removing);
    if (!removed) {
      // Nothing was made: the next send or the close takes the pending record out. A refusal
      // is Blogger's answer to the post, which the user needs more than the records' failure.
      keep_unwritten(transfer.run, transfer.key, std::move(pending_record), std::nullopt);
      if (never_left) co_return removed.failure();
      co_return fail(std::string(kDraftRefusedMessage) + " " + removed.error());
    }
    co_return fail(never_left ? kBloggerFailedMessage : kDraftRefusedMessage);
  }
  if (outcome.kind != HttpOutcomeKind::Answered || status < 200 || status > 299) {
    co_return fail(kDraftUncertainMessage);
  }
  auto written = read_blogger_body(outcome, kBloggerPostLimit);
  if (!written) co_return fail(kDraftUncertainMessage);
  auto confirming = confirm_post(transfer, std::move(written).value());
  co_return co_await std::move(confirming);
}

// A: the pair has a record.
Task<Result<RemotePost>> continue_transfer(Transfer& transfer, TransferRecord record) {
  if (!record.post_id) co_return fail(kDraftUncertainMessage);
  auto reading = get_remote_post(transfer.run.client, transfer.run.access_token, transfer.blog.id,
                                 *record.post_id);
  auto read = co_await std::move(reading);
  if (!read) co_return read.failure();
  auto post = parse_remote_post(read.value(), transfer.blog, *record.post_id);
  if (!post) co_return post.failure();
  if (post.value().status == "LIVE") {
    if (record.local_digest == transfer.local) co_return post;
    co_return fail(kAlreadyPublishedMessage);
  }
  if (!record.remote_digest || *record.remote_digest != remote_digest(read.value())) {
    co_return fail(kDraftChangedMessage);
  }
  if (record.local_digest == transfer.local) {
    auto confirming = confirm_post(transfer, std::move(read).value());
    co_return co_await std::move(confirming);
  }
  auto labels = read.value().find("labels");
  json remote_labels = labels != read.value().end() && labels->is_array() ? *labels : json();
  auto updating = send_blogger_request(
      transfer.run.client,
      json_request(transfer, "PATCH", transfer.posts_address + "/" + *record.post_id,
                   post_body(transfer.post, remote_labels)));
  auto updated = co_await std::move(updating);
  if (!updated) co_return updated.failure();
  auto confirming = confirm_post(transfer, std::move(updated).value());
  co_return co_await std::move(confirming);
}

}  // namespace

Task<Result<RemotePost>> submit_post(SubmitRun run, Post post, bool publish) {
  auto listing = list_blogs(run.client, run.access_token);
  auto blogs = co_await std::move(listing);
  if (!blogs) co_return blogs.failure();
  auto blog = find_blog(std::move(blogs).value(), post.blog_id);
  if (!blog) co_return fail(kBlogNotListedMessage);
  Transfer transfer{run, std::move(post), publish, std::move(*blog), {}, {}, {}, {}};
  transfer.key = transfer_key(transfer.post.blog_id, transfer.post.document_id);
  transfer.local = local_digest(transfer.post.title, transfer.post.content, transfer.post.labels);
  auto loading = load_records(run);
  auto records = co_await std::move(loading);
  if (!records) co_return records.failure();
  transfer.records = std::move(records).value();
  auto catching_up = write_unwritten(run, transfer.records);
  if (auto caught_up = co_await std::move(catching_up); !caught_up) co_return caught_up.failure();
  transfer.posts_address = std::string(kBloggerApiBase) + "/blogs/" + transfer.blog.id + "/posts";
  auto found = transfer.records.find(transfer.key);
  if (found != transfer.records.end()) {
    auto continuing = continue_transfer(transfer, found->second);
    co_return co_await std::move(continuing);
  }
  auto creating = create_draft(transfer);
  co_return co_await std::move(creating);
}

}  // namespace tellora
