// The native cost of a model list: a provider reply of exactly 2,000,000 bytes holding
// 10,000 models, read, parsed, filtered and checked for the key by load_model_catalog, as
// list_models runs it. The reply comes from memory, so the figure leaves out the loopback
// transfer. The median row is the figure to read.
#include <benchmark/benchmark.h>

#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "ai/ai_clock.h"
#include "ai/ai_http.h"
#include "ai/catalog.h"

namespace {

using Json = nlohmann::json;
using namespace tellora;

constexpr std::size_t kModels = 10'000;
constexpr std::size_t kReplyBytes = 2'000'000;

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

class MemoryHttp final : public AiHttp {
 public:
  explicit MemoryHttp(std::string body) : body_(std::move(body)) {}
  platform::Task<AiHttpResponse> send(AiHttpRequest, platform::CancelSource) override {
    co_return AiHttpResponse{
        AiHttpEnd::Answered, 200, {{"content-type", "application/json"}}, body_};
  }

 private:
  std::string body_;
};

void BM_ListModelsCatalog(benchmark::State& state) {
  MemoryHttp http(catalog_reply());
  platform::Runtime runtime(2, 1);
  ResolvedConnection connection{"c1", "Bağlantı", "openai", "https://api.example.com/v1",
                                "sk-benchmark-key-123456"};
  for (auto _ : state) {
    std::promise<std::size_t> done;
    runtime.spawn([](MemoryHttp& http, ResolvedConnection connection,
                     std::promise<std::size_t>& done) -> platform::Task<void> {
      auto catalog = co_await load_model_catalog(&http, *system_ai_clock(), connection, {});
      done.set_value(catalog ? catalog.value()["models"].size() : 0);
    }(http, connection, done));
    if (done.get_future().get() != kModels) state.SkipWithError("catalogue refused");
  }
}
BENCHMARK(BM_ListModelsCatalog)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
