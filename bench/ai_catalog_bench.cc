// The native cost of a model list, with replies from memory (no loopback transfer):
// - a provider reply of exactly 2,000,000 bytes holding 10,000 models, read, parsed,
//   filtered and checked for the key by load_model_catalog, as list_models runs it (the
//   median row is the figure to read);
// - the peak growth of heap memory while an Anthropic list of ten such pages loads, 1,000
//   entries a page, each with many members the catalogue does not read: one list, then four
//   at once.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai/ai_http.h"
#include "ai/catalog.h"
#include "figure_reporter.h"
#include "services/ai_clock.h"

namespace {

// Heap bytes in use and their peak, counted by the replaced operator new and delete below.
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted_allocation(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const std::size_t now = live_bytes += malloc_usable_size(block);
  std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void counted_release(void* block) {
  if (block == nullptr) return;
  live_bytes -= malloc_usable_size(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* block) noexcept { counted_release(block); }
void operator delete[](void* block) noexcept { counted_release(block); }
void operator delete(void* block, std::size_t) noexcept { counted_release(block); }
void operator delete[](void* block, std::size_t) noexcept { counted_release(block); }

namespace {

using Json = nlohmann::json;
using namespace tellora;

constexpr std::size_t kModels = 10'000;
constexpr std::size_t kReplyBytes = 2'000'000;
constexpr std::size_t kPages = 10;
constexpr std::size_t kPageEntries = 1'000;

std::string catalog_reply() {
  Json data = Json::array();
  for (std::size_t i = 0; i < kModels; ++i) {
    data.push_back({{"id", "vendor/model-" + std::to_string(i)},
                    {"name", "Model " + std::to_string(i)},
                    {"model_type", "chat"},
                    {"architecture", {{"output_modalities", {"text"}}}},
                    {"description", ""}});
  }
  std::string body = Json{{"data", data}}.dump();
  if (body.size() > kReplyBytes) throw std::logic_error("reply too large");
  // Pads the first description so that the reply has exactly the limit's size.
  data[0]["description"] = std::string(kReplyBytes - body.size(), 'x');
  body = Json{{"data", data}}.dump();
  if (body.size() != kReplyBytes) throw std::logic_error("reply size");
  return body;
}

std::string page_model_id(std::size_t page, std::size_t entry) {
  return "claude-" + std::to_string(page) + "-" + std::to_string(entry);
}

// Page `page` (0 to 9) of the Anthropic list: exactly 2,000,000 bytes, each entry padded with
// members "m0", "m1", ... holding 0.
std::string anthropic_page(std::size_t page) {
  std::string body = "{\"data\":[";
  const std::size_t entry_bytes = (kReplyBytes - 100) / kPageEntries;
  for (std::size_t i = 0; i < kPageEntries; ++i) {
    if (i > 0) body += ',';
    const std::size_t start = body.size();
    body += "{\"type\":\"model\",\"id\":\"" + page_model_id(page, i) +
            "\",\"display_name\":\"Claude " + std::to_string(i) +
            "\",\"created_at\":\"2026-01-05T09:30:00Z\"";
    for (std::size_t member = 0; body.size() - start + 24 < entry_bytes; ++member) {
      body += ",\"m" + std::to_string(member) + "\":0";
    }
    body += '}';
  }
  body += "],\"has_more\":";
  body += page + 1 < kPages ? "true" : "false";
  body += ",\"first_id\":\"" + page_model_id(page, 0) + "\",\"last_id\":\"" +
          page_model_id(page, kPageEntries - 1) + "\"}";
  if (body.size() > kReplyBytes) throw std::logic_error("page too large");
  body.insert(body.size() - 1, kReplyBytes - body.size(), ' ');
  return body;
}

class MemoryHttp final : public AiHttp {
 public:
  explicit MemoryHttp(std::vector<std::string> pages) : pages_(std::move(pages)) {}
  // Answers the page after the one that "after_id" names, the first without it.
  platform::Task<AiHttpResponse> send(AiHttpRequest request, platform::CancelSource) override {
    std::size_t page = 0;
    if (auto after = request.url.find("after_id=claude-"); after != std::string::npos) {
      page = std::stoul(request.url.substr(after + 16)) + 1;
    }
    co_return AiHttpResponse{
        AiHttpEnd::Answered, 200, {{"content-type", "application/json"}}, pages_.at(page)};
  }

 private:
  std::vector<std::string> pages_;
};

// Loads `lists` catalogues at once; the models each holds, 0 for a refusal.
std::vector<std::size_t> load_catalogs(platform::Runtime& runtime, MemoryHttp& http,
                                       const ResolvedConnection& connection, std::size_t lists) {
  std::vector<std::promise<std::size_t>> done(lists);
  for (auto& promise : done) {
    runtime.spawn([](MemoryHttp& http, ResolvedConnection connection,
                     std::promise<std::size_t>& done) -> platform::Task<void> {
      auto catalog = co_await load_model_catalog(&http, *system_ai_clock(), connection, {});
      done.set_value(catalog ? catalog.value()["models"].size() : 0);
    }(http, connection, promise));
  }
  std::vector<std::size_t> models;
  for (auto& promise : done) models.push_back(promise.get_future().get());
  return models;
}

void BM_ListModelsCatalog(benchmark::State& state) {
  MemoryHttp http({catalog_reply()});
  platform::Runtime runtime(2, 1);
  ResolvedConnection connection{"c1", "Bağlantı", "openai", "https://api.example.com/v1",
                                "sk-benchmark-key-123456"};
  for (auto _ : state) {
    if (load_catalogs(runtime, http, connection, 1)[0] != kModels) {
      state.SkipWithError("catalogue refused");
    }
  }
}
BENCHMARK(BM_ListModelsCatalog)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Counter "peak_MiB": the largest growth of heap bytes in use over the bytes in use before.
void BM_AnthropicListPeakMemory(benchmark::State& state) {
  std::vector<std::string> pages;
  for (std::size_t page = 0; page < kPages; ++page) pages.push_back(anthropic_page(page));
  MemoryHttp http(std::move(pages));
  platform::Runtime runtime(4, 1);
  ResolvedConnection connection{"c2", "Bağlantı", "anthropic", "https://api.example.com",
                                "sk-ant-benchmark-key-123456"};
  const auto lists = static_cast<std::size_t>(state.range(0));
  double peak = 0;
  for (auto _ : state) {
    const std::size_t before = live_bytes.load();
    peak_bytes = before;
    for (std::size_t models : load_catalogs(runtime, http, connection, lists)) {
      if (models != kPages * kPageEntries) state.SkipWithError("catalogue refused");
    }
    peak = std::max(peak, static_cast<double>(peak_bytes.load() - before) / (1024.0 * 1024.0));
  }
  state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_AnthropicListPeakMemory)
    ->ArgName("lists")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void print_figures(const bench::FigureReporter& reporter) {
  std::printf("\nPeak heap growth, Anthropic list of ten 2,000,000-byte pages:\n");
  for (const std::string& name : reporter.names()) {
    const auto& counters = reporter.figure(name).counters;
    if (auto peak = counters.find("peak_MiB"); peak != counters.end()) {
      std::printf("%-56s %8.1f MiB\n", name.c_str(), peak->second);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return bench::run_with_figures(argc, argv, print_figures); }
