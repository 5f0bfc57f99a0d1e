/*
 * Runs submit_post against a scripted HTTP service and a file system that can be told to fail, and
 * checks its answer, the requests that arrived and the records file left behind. A send asks for
 * the account's blogs first, then consults the stored record: with no record it saves a pending
 * one and creates a draft, with a post id it reads that post and may patch it, and publishing
 * comes last. The fixture's records file and its `unwritten` map are what one send leaves for the
 * next, so most rules here show only over two or more sends in a row.
 */
#include "blogger/blogger_submit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "blogger/canonical_json.h"
#include "blogger/transfer_records.h"
#include "support/fake_services.h"
#include "support/faulty_file_system.h"
#include "support/run_task.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using nlohmann::json;
using platform::HttpClient;
using platform::HttpOutcome;
using platform::HttpOutcomeKind;
using test::FakeReply;
using test::run_task;

// The ids in these paths have to agree with the fixture's blog id 100 and with the ids resource()
// writes, or a scripted answer would belong to another post.
constexpr const char* kList = "/blogger/v3/users/self/blogs";
constexpr const char* kPosts = "/blogger/v3/blogs/100/posts";
constexpr const char* kPost = "/blogger/v3/blogs/100/posts/55";
constexpr const char* kPublish = "/blogger/v3/blogs/100/posts/55/publish";

// A post as Blogger answers it. The defaults match the fixture's title and content but not its
// label, and the url is plain http, while receipts are expected to carry https.
json resource(std::string status, std::string content = "<p>merhaba</p>",
              json labels = json::array()) {
  return {{"id", "55"},
          {"blog", {{"id", "100"}}},
          {"status", std::move(status)},
          {"title", "Başlık"},
          {"content", std::move(content)},
          {"labels", std::move(labels)},
          {"url", "http://b.example/2026/12/p.html"}};
}

FakeReply answer(const json& body, int status = 200) {
  return {.status = status, .body = body.dump()};
}

// Refuses every POST as if the connection could not be set up; the rest goes through.
class PostsNeverLeave final : public HttpClient {
 public:
  explicit PostsNeverLeave(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}
  platform::Task<HttpOutcome> send(platform::HttpRequest request,
                                   std::optional<platform::CancelSource> cancel) override {
    if (request.method == "POST") co_return HttpOutcome{HttpOutcomeKind::NotSent, {}};
    auto sent = inner_->send(std::move(request), std::move(cancel));
    co_return co_await std::move(sent);
  }

 private:
  std::shared_ptr<HttpClient> inner_;
};

// The disk fills up as the create leaves: no records file can be replaced from then on. The
// create does not leave at all with `leaves` false.
class DiskFullAtCreate final : public HttpClient {
 public:
  DiskFullAtCreate(std::shared_ptr<HttpClient> inner, test::FaultyFileSystem& files, bool leaves)
      : inner_(std::move(inner)), files_(files), leaves_(leaves) {}
  platform::Task<HttpOutcome> send(platform::HttpRequest request,
                                   std::optional<platform::CancelSource> cancel) override {
    if (request.method == "POST") {
      // The pending record was saved before the create got here, so it is already in the file.
      // From this point a rename fails until the test replaces `files`, which keeps the create's
      // outcome from being written.
      files_.failing_call = "rename";
      if (!leaves_) co_return HttpOutcome{HttpOutcomeKind::NotSent, {}};
    }
    auto sent = inner_->send(std::move(request), std::move(cancel));
    co_return co_await std::move(sent);
  }

 private:
  std::shared_ptr<HttpClient> inner_;
  // The same object the send writes its records through, held by reference so that a failure set
  // here reaches that send. It has to outlive this client.
  test::FaultyFileSystem& files_;
  bool leaves_;
};

class SubmitTest : public ::testing::Test {
 protected:
  // The blog list repeats because each send asks for it again. One test also calls this by hand
  // after resetting the fake, which scripts the list anew and replaces `http`.
  void SetUp() override {
    fake.script("GET", kList,
                {{.status = 200,
                  .body = R"({"items":[{"id":"100","name":"Blog","url":"http://b.example/"}]})",
                  .repeat = true}});
    platform::HttpClientOptions options;
    options.https_only = true;
    options.routing = fake.routing();
    http = platform::make_curl_http_client(options);
  }

  // Runs one whole send and blocks until it ends. A new SubmitRun is built each time, so only the
  // records file, `files` and `unwritten` carry over between calls; `via` puts a wrapping client
  // in place of the plain one.
  Result<RemotePost> submit(const Post& post, bool publish = false, HttpClient* via = nullptr) {
    SubmitRun run{runtime, via ? *via : *http, "tok", records, files, &unwritten};
    return run_task(runtime, submit_post(run, post, publish));
  }

  // Both helpers read `post` as it is at the call. Changing the title, content or labels moves
  // local() but leaves key() alone; changing the document id makes a new pair with no record.
  std::string key() const { return transfer_key(post.blog_id, post.document_id); }
  std::string local() const { return local_digest(post.title, post.content, post.labels); }
  // Reading and storing here do not pass the faulty `files`, so a test can set up and inspect the
  // file while the send's own writes fail.
  TransferRecords stored() { return load_transfer_records(records).value(); }
  // Replaces the whole file with this one record, under the key of the current post.
  void store(TransferRecord record) {
    ASSERT_TRUE(save_transfer_records(records, {{key(), std::move(record)}}));
  }

  // Method and path in order of arrival, without the query; a test that needs the query or the
  // body looks at fake.requests() itself.
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (const auto& request : fake.requests()) {
      out.push_back(request["method"].get<std::string>() + " " +
                    request["path"].get<std::string>());
    }
    return out;
  }

  // Members are built in this order, and `records` takes its path from `folder`, so the folder has
  // to stay above it.
  test::TempFolder folder;
  test::FaultyFileSystem files;
  UnwrittenRecords unwritten;
  std::filesystem::path records = folder / "blogger-transfers.json";
  test::FakeServices fake{{"www.googleapis.com"}};
  platform::Runtime runtime{2, 2};
  std::shared_ptr<HttpClient> http;
  Post post{"100", "doc-1", "Başlık", "<p>merhaba</p>", {"Tellora"}};
};

TEST_F(SubmitTest, AFirstSendSavesThePendingRecordBeforeTheCreateLeaves) {
  // The held answer keeps the create in flight, which gives the test a moment to look at the file
  // before any outcome is known.
  fake.script("POST", kPosts, {{.status = 200, .body = resource("DRAFT").dump(), .hold = true}});
  // submit() blocks until the answer comes, so it needs a thread of its own while this one waits,
  // looks and releases.
  auto sending = std::async(std::launch::async, [&] { return submit(post); });
  fake.wait_held(1);
  // A pending record has the local digest but neither a post id nor a remote digest.
  EXPECT_EQ(stored(), (TransferRecords{{key(), {std::nullopt, local(), std::nullopt}}}));
  fake.release();
  auto receipt = sending.get();
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(receipt.value(), (RemotePost{"55", "DRAFT", "https://b.example/2026/12/p.html"}));
  // The exact bytes are compared, so member order and spacing count. The remote digest is taken
  // from Blogger's answer, not from the post sent.
  EXPECT_EQ(test::read_bytes(records), "{\"" + key() + "\":{\"postId\":\"55\",\"localDigest\":\"" +
                                           local() + "\",\"remoteDigest\":\"" +
                                           remote_digest(resource("DRAFT")) + "\"}}");
  auto create = fake.requests().at(1);
  EXPECT_EQ(create["query"], "isDraft=true");
  EXPECT_EQ(create["body"],
            R"({"content":"<p>merhaba</p>","labels":["Tellora"],"title":"Başlık"})");
}

TEST_F(SubmitTest, AnUnchangedResendReadsThePostAndWritesNothing) {
  // Both digests match: the local one says the post is unchanged since the last send, the remote
  // one that Blogger still holds that draft.
  store({"55", local(), remote_digest(resource("DRAFT"))});
  auto before = test::read_bytes(records);
  fake.script("GET", kPost, {answer(resource("DRAFT"))});
  auto receipt = submit(post);
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(receipt.value().status, "DRAFT");
  EXPECT_EQ(requests(),
            (std::vector<std::string>{std::string("GET ") + kList, std::string("GET ") + kPost}));
  EXPECT_EQ(test::read_bytes(records), before);
}

TEST_F(SubmitTest, AChangeIsOnePatchOfTheSamePostWithTheLabelsMerged) {
  // "older" can't equal local(), so the post counts as changed, while the remote digest still
  // matches the draft about to be read.
  store({"55", "older", remote_digest(resource("DRAFT"))});
  post.labels = {"b", "C", "c"};
  // The draft read has labels A and B, though the stored digest was made from one without labels.
  // The patch still goes out, so a label added on Blogger is not taken for an edit; it is merged
  // in instead.
  fake.script("GET", kPost, {answer(resource("DRAFT", "<p>merhaba</p>", {"A", "B"}))});
  fake.script("PATCH", kPost, {answer(resource("DRAFT", "<p>yeni</p>"))});
  post.content = "<p>yeni</p>";
  auto receipt = submit(post);
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(receipt.value().id, "55");
  auto patch = fake.requests().at(2);
  EXPECT_EQ(patch["method"], "PATCH");
  EXPECT_EQ(json::parse(patch["body"].get<std::string>())["labels"], json::array({"A", "B", "C"}));
  // Both digests move on together: the local one covers the post as given, the remote one the
  // patch's answer. A stale remote digest would make the next change look like an edit made on
  // Blogger.
  EXPECT_EQ(stored().at(key()),
            (TransferRecord{"55", local(), remote_digest(resource("DRAFT", "<p>yeni</p>"))}));
}

TEST_F(SubmitTest, ADraftEditedOnBloggerIsNeverOverwritten) {
  store({"55", "older", remote_digest(resource("DRAFT"))});
  auto before = test::read_bytes(records);
  // This content gives another digest than the stored one, so someone edited the draft there. The
  // send stops after the list and the read, with no patch and the record untouched.
  fake.script("GET", kPost, {answer(resource("DRAFT", "<p>elle düzeltildi</p>"))});
  auto refused = submit(post);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kDraftChangedMessage);
  EXPECT_EQ(requests().size(), 2u);
  EXPECT_EQ(test::read_bytes(records), before);
}

TEST_F(SubmitTest, ALivePostIsReportedUnchangedAndRefusedChanged) {
  // The remote digest "any" matches nothing, and the first send still succeeds: for a live post
  // only the local digest decides. The new title changes that one, and the second send is refused
  // even though it asks to publish.
  store({"55", local(), "any"});
  fake.script("GET", kPost, {answer(resource("LIVE")), answer(resource("LIVE"))});
  EXPECT_EQ(submit(post, false).value().status, "LIVE");
  post.title = "Yeni başlık";
  EXPECT_EQ(submit(post, true).error(), kAlreadyPublishedMessage);
  EXPECT_EQ(requests().size(), 4u);
}

TEST_F(SubmitTest, ARemotePostThatDoesNotCheckOutFails) {
  store({"55", local(), "any"});
  json other_blog = resource("DRAFT");
  other_blog["blog"]["id"] = "101";
  // The first answer has a status in lower case, the second belongs to blog 101 instead of 100.
  // Either is enough to refuse the post, though its id is right.
  fake.script("GET", kPost, {answer(resource("live")), answer(other_blog)});
  EXPECT_EQ(submit(post).error(), kBloggerFailedMessage);
  EXPECT_EQ(submit(post).error(), kBloggerFailedMessage);
}

TEST_F(SubmitTest, ACreateAnswered500StaysPendingAndBlocksTheNextSendAfterTheList) {
  // A 500 does not tell whether Blogger made the post. The record stays pending, and the next send
  // stops after the list, because a second create could leave two drafts.
  fake.script("POST", kPosts, {{.status = 500}});
  EXPECT_EQ(submit(post).error(), kDraftUncertainMessage);
  EXPECT_EQ(stored(), (TransferRecords{{key(), {std::nullopt, local(), std::nullopt}}}));
  EXPECT_EQ(submit(post).error(), kDraftUncertainMessage);
  EXPECT_EQ(requests(),
            (std::vector<std::string>{std::string("GET ") + kList, std::string("POST ") + kPosts,
                                      std::string("GET ") + kList}));
}

TEST_F(SubmitTest, ACreateRefused403RemovesThePendingRecord) {
  // A 403 says for certain that nothing was made, so the pair is free again and the second send
  // may create. The file stays as an empty object and is not deleted.
  fake.script("POST", kPosts, {{.status = 403}, answer(resource("DRAFT"))});
  EXPECT_EQ(submit(post).error(), kDraftRefusedMessage);
  EXPECT_EQ(test::read_bytes(records), "{}");
  EXPECT_TRUE(submit(post));
}

TEST_F(SubmitTest, ACreateThatNeverLeftRemovesThePendingRecord) {
  PostsNeverLeave never(http);
  EXPECT_EQ(submit(post, false, &never).error(), kBloggerFailedMessage);
  EXPECT_EQ(test::read_bytes(records), "{}");
}

TEST_F(SubmitTest, APendingRecordWhoseFolderFlushFailedGoesAgainAndNothingIsSent) {
  TransferRecord other{"77", "L", "R"};
  ASSERT_TRUE(save_transfer_records(records, {{"other", other}}));
  // The folder flush comes after the rename, so the new record is already in the file when the
  // save fails. It has to come out again: left there it would read as a create of unknown outcome,
  // although none was sent.
  files.failing_call = "folder fsync";
  EXPECT_EQ(submit(post).error(), kTransferRecordsMessage);
  EXPECT_EQ(stored(), (TransferRecords{{"other", other}}));
  EXPECT_EQ(requests(), (std::vector<std::string>{std::string("GET ") + kList}));
  files.failing_call.clear();
  fake.script("POST", kPosts, {answer(resource("DRAFT"))});
  ASSERT_TRUE(submit(post));
  EXPECT_EQ(stored().at(key()).post_id, "55");
}

TEST_F(SubmitTest, APendingRecordWhoseWriteBackFailedTooIsTakenOutAnotherWay) {
  TransferRecord other{"77", "L", "R"};
  struct Case {
    const char* about;
    bool others;
    // With 0 the write-back can't succeed, and as the file holds nothing else it can simply be
    // deleted. With 1 the first write-back fails and the next one goes through, which keeps the
    // other record.
    int failed_renames;                   // after the folder flush failed; 0: every one
    std::optional<TransferRecords> left;  // none: no file
  } cases[] = {
      {"only that record: the file goes", false, 0, std::nullopt},
      {"other records: written back again", true, 1, TransferRecords{{"other", other}}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.about);
    std::filesystem::remove(records);
    if (one.others) {
      ASSERT_TRUE(save_transfer_records(records, {{"other", other}}));
    }
    files.failing_call = "folder fsync";
    files.then_failing = "rename";
    files.then_failing_times = one.failed_renames;
    EXPECT_EQ(submit(post).error(), kTransferRecordsMessage);
    files = test::FaultyFileSystem();
    EXPECT_EQ(std::filesystem::exists(records), one.left.has_value());
    if (one.left) {
      EXPECT_EQ(stored(), *one.left);
    }
  }
  // One list for each of the two cases and no create: a send whose pending record is not surely on
  // disk must not reach Blogger with a post.
  EXPECT_EQ(requests(),
            (std::vector<std::string>{std::string("GET ") + kList, std::string("GET ") + kList}));
}

// What Blogger answered a create is known even when the disk is full: the next send writes
// it once the records can be written, so that the pair is not blocked by a record the file
// could not drop or confirm. While the disk stays full that send stops after the list.
TEST_F(SubmitTest, ACreatesOutcomeTheRecordsCouldNotTakeIsWrittenByTheNextSend) {
  const auto create = std::string("POST ") + kPosts;
  const auto list = std::string("GET ") + kList;
  // Two messages joined by a space: what Blogger decided, then that the records could not be
  // written. The other two cases answer with the records message alone.
  const auto refused =
      std::string(kDraftRefusedMessage) + " " + std::string(kTransferRecordsMessage);
  struct Case {
    const char* about;
    bool leaves;
    std::vector<FakeReply> creates;      // the first create's answer, then the next one's
    std::string first;                   // the first send's answer
    std::vector<std::string> next_send;  // its requests once the disk is freed
  } cases[] = {
      {"refused: nothing was made, as the answer says",
       true,
       {{.status = 403}, answer(resource("DRAFT"))},
       refused,
       {list, create}},
      {"never left: nothing was made",
       false,
       {answer(resource("DRAFT"))},
       std::string(kTransferRecordsMessage),
       {list, create}},
      {"made: its confirmation goes in",
       true,
       {answer(resource("DRAFT"))},
       std::string(kTransferRecordsMessage),
       {list, std::string("GET ") + kPost}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.about);
    std::filesystem::remove(records);
    fake.reset();
    // The reset fake needs its blog list again. This also replaces `http`, so the wrapping client
    // below has to be made after it.
    SetUp();
    fake.script("POST", kPosts, one.creates);
    fake.script("GET", kPost, {answer(resource("DRAFT"))});
    DiskFullAtCreate full(http, files, one.leaves);
    EXPECT_EQ(submit(post, false, &full).error(), one.first);
    // The file says the same in all three cases, since no rename worked after the create. What
    // really happened is known only from `unwritten`.
    EXPECT_EQ(stored(), (TransferRecords{{key(), {std::nullopt, local(), std::nullopt}}}));
    auto sent = requests().size();
    EXPECT_EQ(submit(post).error(), kTransferRecordsMessage);
    EXPECT_EQ(requests().size(), sent + 1);  // the list alone
    files = test::FaultyFileSystem();
    auto receipt = submit(post);
    ASSERT_TRUE(receipt) << receipt.error();
    EXPECT_EQ(receipt.value().id, "55");
    auto all = requests();
    // Skips everything up to the first two sends' end, `sent` requests and the one list after
    // them. A create that made nothing is sent again; one that made the post is followed by a read
    // of it, not by a second create.
    EXPECT_EQ(std::vector<std::string>(all.begin() + sent + 1, all.end()), one.next_send);
    EXPECT_EQ(stored(),
              (TransferRecords{{key(), {"55", local(), remote_digest(resource("DRAFT"))}}}));
    // An outcome still kept here would be applied again by a later send.
    EXPECT_TRUE(unwritten.empty());
  }
}

// A pending record that could not be taken out after its folder flush failed goes at the next
// send, before that send's create.
TEST_F(SubmitTest, APendingRecordLeftAfterAFailedFlushGoesAtTheNextSend) {
  TransferRecord other{"77", "L", "R"};
  ASSERT_TRUE(save_transfer_records(records, {{"other", other}}));
  files.failing_call = "folder fsync";
  files.then_failing = "rename";
  EXPECT_EQ(submit(post).error(), kTransferRecordsMessage);
  // The file could not be deleted, as it holds another record, and writing it back failed too.
  // Unlike the record left by a 500, this one does not block the next send, because no create had
  // gone out for it.
  EXPECT_EQ(stored().count(key()), 1u);
  files = test::FaultyFileSystem();
  fake.script("POST", kPosts, {answer(resource("DRAFT"))});
  ASSERT_TRUE(submit(post));
  EXPECT_EQ(stored(),
            (TransferRecords{{"other", other},
                             {key(), {"55", local(), remote_digest(resource("DRAFT"))}}}));
}

// The close writes the kept outcomes on their own, without a send: kept while the disk is
// still full, forgotten once they are in the file.
TEST_F(SubmitTest, KeptOutcomesAreWrittenWithoutASendOnceTheFileCanBeReplaced) {
  TransferRecord pending{std::nullopt, "L", std::nullopt};
  TransferRecord confirmed{"55", "L", "R"};
  TransferRecord other{"77", "M", "S"};
  ASSERT_TRUE(save_transfer_records(records, {{"a", pending}, {"b", pending}, {"c", other}}));
  // Each entry pairs what the file held with what it should hold: "a" is to be removed, since its
  // second half is empty, and "b" is to become the confirmed record. "c" has no entry and must
  // come through unchanged.
  unwritten = {{"a", {pending, std::nullopt}}, {"b", {pending, confirmed}}};
  files.failing_call = "rename";
  EXPECT_EQ(write_unwritten_records(records, unwritten, files).error(), kTransferRecordsMessage);
  EXPECT_EQ(unwritten.size(), 2u);
  EXPECT_EQ(stored(), (TransferRecords{{"a", pending}, {"b", pending}, {"c", other}}));
  files = test::FaultyFileSystem();
  ASSERT_TRUE(write_unwritten_records(records, unwritten, files));
  EXPECT_TRUE(unwritten.empty());
  EXPECT_EQ(stored(), (TransferRecords{{"b", confirmed}, {"c", other}}));
  EXPECT_TRUE(write_unwritten_records(records, unwritten, files));  // nothing left to write
}

// An outcome kept for a pair that something else changed since is dropped, not written.
TEST(UnwrittenRecords, ApplyOnlyWhereTheFileStillHoldsWhatItHeld) {
  TransferRecord pending{std::nullopt, "L", std::nullopt};
  TransferRecord confirmed{"55", "L", "R"};
  TransferRecord elsewhere{"56", "M", "S"};
  // The first half is compared with the file before the second is applied. "a" and "b" match and
  // are replaced and removed. "c" holds another record than the pending one, and "d" has a record
  // where none was expected, so both stay as the file has them.
  UnwrittenRecords unwritten{{"a", {pending, confirmed}},
                             {"b", {pending, std::nullopt}},
                             {"c", {pending, confirmed}},
                             {"d", {std::nullopt, confirmed}}};
  TransferRecords records{{"a", pending}, {"b", pending}, {"c", elsewhere}, {"d", elsewhere}};
  apply_unwritten_records(records, unwritten);
  EXPECT_EQ(records, (TransferRecords{{"a", confirmed}, {"c", elsewhere}, {"d", elsewhere}}));
}

TEST_F(SubmitTest, AStoredPostIdOfAnotherFormSendsNothingAfterTheList) {
  // The stored id is not a number, so the record is refused as a whole, even with a matching local
  // digest, and no request is built from it.
  store({"abc", local(), "R"});
  EXPECT_EQ(submit(post).error(), kTransferRecordsMessage);
  EXPECT_EQ(requests(), (std::vector<std::string>{std::string("GET ") + kList}));
}

TEST_F(SubmitTest, AHostileRecordsFileStaysByteForByteAndNothingIsSentAfterTheList) {
  // An empty object followed by spaces is valid JSON, so this text can only be refused for being
  // one byte over the limit.
  std::string big(kTransferRecordsLimit + 1, ' ');
  big[0] = '{';
  big[1] = '}';
  const std::string texts[] = {"\xEF\xBB\xBF{}", R"({"k":{"localDigest":"L"},})", big,
                               R"({"k":{"localDigest":"L","localDigest":"M"}})"};
  for (const auto& text : texts) {
    test::write_bytes(records, text);
    EXPECT_EQ(submit(post).error(), kTransferRecordsMessage);
    EXPECT_EQ(test::read_bytes(records), text);
  }
  std::filesystem::remove(records);
  test::write_bytes(folder / "real.json", "{}");
  // The link's target is a valid, empty records file, so the refusal is for the link itself.
  std::filesystem::create_symlink(folder / "real.json", records);
  EXPECT_EQ(submit(post).error(), kTransferRecordsMessage);
  std::filesystem::remove(records);
  std::filesystem::create_directory(records);
  EXPECT_EQ(submit(post).error(), kTransferRecordsMessage);
  std::filesystem::remove(records);
  // Opening a pipe without a writer for reading normally blocks, so a send that opened it that way
  // would hang here instead of failing.
  ASSERT_EQ(::mkfifo(records.c_str(), 0600), 0);
  EXPECT_EQ(submit(post).error(), kTransferRecordsMessage);
  for (const auto& request : requests()) EXPECT_EQ(request, std::string("GET ") + kList);
}

TEST_F(SubmitTest, ABlogOutsideTheAccountsListIsRefused) {
  post.blog_id = "999";
  EXPECT_EQ(submit(post).error(), kBlogNotListedMessage);
  EXPECT_FALSE(std::filesystem::exists(records));
}

TEST_F(SubmitTest, PublishesTheConfirmedDraft) {
  // The answer has white space around the HTML that was sent, and publishing still goes on: the
  // comparison ignores it at both ends. The added line break tag in the next test does count.
  fake.script("POST", kPosts, {answer(resource("DRAFT", " <p>merhaba</p>\n"))});
  fake.script("POST", kPublish, {answer(resource("LIVE"))});
  auto receipt = submit(post, true);
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(receipt.value().status, "LIVE");
  EXPECT_EQ(stored().at(key()).post_id, "55");
}

TEST_F(SubmitTest, ADraftWhoseHtmlBloggerChangedIsNotPublished) {
  fake.script("POST", kPosts, {answer(resource("DRAFT", "<p>merhaba</p><br>"))});
  EXPECT_EQ(submit(post, true).error(), kHtmlChangedMessage);
  // The draft exists on Blogger although it was not published, so its id is kept and a later send
  // can use it instead of creating another.
  EXPECT_EQ(stored().at(key()).post_id, "55");
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(SubmitTest, APublishLeftAsDraftTellsTheStatus) {
  fake.script("POST", kPosts, {answer(resource("DRAFT"))});
  fake.script("POST", kPublish, {{.status = 503}});
  // The check after the 503, the next send's read, the check after the lost answer.
  fake.script("GET", kPost,
              {answer(resource("DRAFT")), answer(resource("DRAFT")), {.status = 500}});
  EXPECT_EQ(submit(post, true).error(),
            "Blogger yazıyı taslakta bıraktı. Blogger yanıtı HTTP 503. Yeniden yayınladığında "
            "Tellora aynı taslağı kullanacak.");
  // The publish answer is lost, so there is no status to name. The check that follows gets a 500,
  // but that number stays out of the message, which speaks of the publish request only.
  fake.script("POST", kPublish, {{.drop = true}});
  EXPECT_EQ(submit(post, true).error(),
            "Blogger yayın durumunu doğrulayamadı. Yeniden denendiğinde önce aynı yazının durumu "
            "kontrol edilecek.");
}

// `resource` as JSON text with a lone surrogate escape first in the string of its (last)
// member `member`.
std::string with_lone_surrogate(const json& resource, const std::string& member) {
  // dump() writes names in sorted order, so "blog" with its own "id" comes before the post's "id";
  // searching from the end finds the post's. The member has to be present with a string value.
  std::string text = resource.dump();
  std::string start = "\"" + member + "\":\"";
  return text.insert(text.rfind(start) + start.size(), "\\ud800");
}

TEST_F(SubmitTest, ALoneSurrogateInAnAnswerCountsOnlyWhereItsTextIsTaken) {
  // Fields nothing reads: the create is confirmed.
  json extra = resource("DRAFT");
  extra["author"] = {{"displayName", "Yazar"}};
  // The surrogate sits in the author's name for the first create and in the post id for the
  // second.
  fake.script("POST", kPosts,
              {{.body = with_lone_surrogate(extra, "displayName")},
               {.body = with_lone_surrogate(resource("DRAFT"), "id")}});
  auto receipt = submit(post);
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(receipt.value().id, "55");
  EXPECT_EQ(stored().at(key()).post_id, "55");
  // A post id holding one is no id: the create stays uncertain.
  post.document_id = "doc-2";
  EXPECT_EQ(submit(post).error(), kDraftUncertainMessage);
  EXPECT_EQ(stored().at(key()), (TransferRecord{std::nullopt, local(), std::nullopt}));
}

TEST_F(SubmitTest, ATitleContentOrLabelWithALoneSurrogateKeepsTheRecordsConsistent) {
  std::string titled = with_lone_surrogate(resource("DRAFT"), "title");
  // The written draft's digest is the one its next read gives: an unchanged resend writes
  // nothing; a changed one sends the remote label back as U+FFFD.
  fake.script("POST", kPosts, {{.body = titled}});
  fake.script("GET", kPost, {{.body = titled}});
  ASSERT_TRUE(submit(post));
  ASSERT_TRUE(submit(post));
  // A list and a create, then a list and a read. A digest that came out differently on the second
  // reading would have ended in a refusal.
  EXPECT_EQ(requests().size(), 4u);
  std::string labelled = titled;
  // The 11 characters replaced are the empty labels member. Its new label ends in a lone low
  // surrogate, which the patch below sends back as U+FFFD, ahead of the post's own label.
  labelled.replace(labelled.find("\"labels\":[]"), 11, "\"labels\":[\"A\\udc00\"]");
  fake.script("GET", kPost, {{.body = labelled}});
  fake.script("PATCH", kPost, {{.body = titled}});
  post.content = "<p>yeni</p>";
  ASSERT_TRUE(submit(post));
  auto patch = fake.requests().back();
  EXPECT_EQ(json::parse(patch["body"].get<std::string>())["labels"],
            json::array({"A\uFFFD", "Tellora"}));
  // Blogger's content with one is not the HTML sent: the draft is not published.
  post.document_id = "doc-2";
  fake.script("POST", kPosts, {{.body = with_lone_surrogate(resource("DRAFT"), "content")}});
  EXPECT_EQ(submit(post, true).error(), kHtmlChangedMessage);
}

TEST_F(SubmitTest, ACreateAnswerWithoutStatusIsReadOnceMore) {
  // Without a status the create's answer can't confirm a draft, but it does give the id, so the
  // post is read once and that answer settles it.
  json bare = resource("DRAFT");
  bare.erase("status");
  fake.script("POST", kPosts, {answer(bare)});
  fake.script("GET", kPost, {answer(resource("DRAFT"))});
  EXPECT_TRUE(submit(post));
  EXPECT_EQ(requests().back(), std::string("GET ") + kPost);
}

}  // namespace
}  // namespace tellora
