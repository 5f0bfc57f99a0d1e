// The cost of a Blogger submit of an unchanged 900,000-byte post: the blog list, the
// transfer key and digests, the records loaded and saved, the post read back and its
// digest. Blogger is an in-memory client that answers at once, so the figure is the
// program's own work. Two rows: without a records file beyond the post's own record, and
// with a records file of 1,999,000 bytes. The medians are the figures to read; the target
// is that the large file adds under 100 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "blogger/blogger_submit.h"
#include "blogger/canonical_json.h"
#include "blogger/transfer_records.h"
#include "platform/url.h"

namespace {

using nlohmann::json;
using tellora::Post;
using tellora::TransferRecord;
using tellora::TransferRecords;
namespace platform = tellora::platform;

constexpr std::size_t kContentBytes = 900'000;
constexpr std::size_t kLargeFileBytes = 1'999'000;

const Post& unchanged_post() {
  static const Post post = [] {
    std::string content;
    while (content.size() + 11 <= kContentBytes) content += "<p>ğüşç</p>";
    content.append(kContentBytes - content.size(), 'x');
    return Post{"100", "doc-1", "Başlık", content, {"Tellora"}};
  }();
  return post;
}

const json& post_resource() {
  static const json resource = {{"id", "55"},
                                {"blog", {{"id", "100"}}},
                                {"status", "DRAFT"},
                                {"title", unchanged_post().title},
                                {"content", unchanged_post().content},
                                {"labels", {"Tellora"}},
                                {"url", "https://b.example/p.html"}};
  return resource;
}

// Answers the blog list and the post read at once, from memory.
class InstantBlogger final : public platform::HttpClient {
 public:
  platform::Task<platform::HttpOutcome> send(platform::HttpRequest request,
                                             std::optional<platform::CancelSource>) override {
    platform::HttpOutcome outcome{platform::HttpOutcomeKind::Answered, {}};
    outcome.response.status = 200;
    auto path = platform::parse_url(request.url)->path;
    if (path.ends_with("/users/self/blogs")) {
      outcome.response.body = list_;
    } else if (request.method == "GET" && path.ends_with("/posts/55")) {
      outcome.response.body = post_;
    } else {
      outcome.response.status = 500;
    }
    co_return outcome;
  }

 private:
  std::string list_ = R"({"items":[{"id":"100","name":"Blog","url":"https://b.example/"}]})";
  std::string post_ = post_resource().dump();
};

// The post's own record, and others up to `size` bytes of file.
void write_records(const std::filesystem::path& path, std::size_t size) {
  const Post& post = unchanged_post();
  TransferRecords records;
  records[tellora::transfer_key(post.blog_id, post.document_id)] =
      TransferRecord{"55", tellora::local_digest(post.title, post.content, post.labels),
                     tellora::remote_digest(post_resource())};
  if (size == 0) {
    std::ofstream(path, std::ios::binary) << tellora::write_transfer_records(records);
    return;
  }
  // The text grows by each record's own text and a comma; rewriting it all for every
  // record would take minutes.
  std::size_t written = tellora::write_transfer_records(records).size();
  for (int n = 0; written + 220 <= size; ++n) {
    TransferRecords one{{tellora::transfer_key("100", "doc-" + std::to_string(n + 2)),
                         TransferRecord{std::to_string(1'000'000 + n), std::string(64, 'a'),
                                        std::string(64, 'b')}}};
    written += tellora::write_transfer_records(one).size() - 2 + 1;  // less "{}", plus ","
    records.merge(one);
  }
  std::string text = tellora::write_transfer_records(records);
  if (text.size() > size) throw std::logic_error("records file too large");
  // The last record's digest takes up what is left.
  auto last = std::prev(records.end());
  last->second.local_digest.append(size - text.size(), 'c');
  text = tellora::write_transfer_records(records);
  if (text.size() != size) throw std::logic_error("records file not of the wanted size");
  std::ofstream(path, std::ios::binary) << text;
}

void BM_BloggerSubmitUnchanged(benchmark::State& state) {
  auto folder = std::filesystem::temp_directory_path() /
                ("tellora-blogger-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto path = folder / "blogger-transfers.json";
  std::size_t size = static_cast<std::size_t>(state.range(0));
  write_records(path, size);
  platform::Runtime runtime(1, 1);
  InstantBlogger blogger;
  for (auto _ : state) {
    std::promise<tellora::Result<tellora::RemotePost>> done;
    auto future = done.get_future();
    tellora::SubmitRun run{runtime, blogger, "token", path};
    runtime.spawn(
        [](tellora::SubmitRun run,
           std::promise<tellora::Result<tellora::RemotePost>> out) -> platform::Task<void> {
          auto sending = tellora::submit_post(run, unchanged_post(), false);
          out.set_value(co_await std::move(sending));
        }(run, std::move(done)));
    auto receipt = future.get();
    if (!receipt || receipt.value().status != "DRAFT") state.SkipWithError("submit failed");
  }
  state.counters["records_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BloggerSubmitUnchanged)
    ->Arg(0)
    ->Arg(kLargeFileBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
