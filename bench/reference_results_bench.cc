// The cost of cleaning one wiki search reply: a reply of exactly 65,536 bytes (the most the
// reader accepts) holding five hits whose snippets are 8,000-unit worst cases for the three
// cleaning patterns (unclosed "<script>" runs, "<" floods, entity floods and entity-like runs
// without ";"), turned into result cards by parse_reference_results. The reply is parsed
// once outside the timing. The median row is the figure to read; the target is under 5 ms.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "help/reference_results.h"

namespace {

using Json = nlohmann::json;

std::string repeat(std::string_view unit, std::size_t units) {
  std::string out;
  while (out.size() + unit.size() <= units) out += unit;
  out.append(units - out.size(), 'x');
  return out;
}

const Json& worst_reply() {
  static const Json reply = [] {
    const std::string snippets[] = {
        repeat("<script>", 8000),   repeat("<", 8000),         repeat("&amp;&lt;", 8000),
        repeat("<style a='", 8000), repeat("&abcdefgh", 8000),
    };
    Json hits = Json::array();
    int n = 0;
    for (const auto& snippet : snippets) {
      hits.push_back({{"ns", 0}, {"title", "Başlık " + std::to_string(++n)}, {"snippet", snippet}});
    }
    Json value = {{"query", {{"search", hits}}}, {"pad", ""}};
    std::size_t size = value.dump().size();
    if (size > 65'536) throw std::logic_error("the worst-case reply is too large");
    value["pad"] = std::string(65'536 - size, ' ');
    if (value.dump().size() != 65'536) throw std::logic_error("the reply is not 65,536 bytes");
    return value;
  }();
  return reply;
}

void BM_ParseReferenceResults(benchmark::State& state) {
  const Json& reply = worst_reply();
  for (auto _ : state) {
    auto answer = tellora::parse_reference_results(reply, tellora::LookupKind::Encyclopedia, "x");
    if (!answer || answer.value()["results"].size() != 5) state.SkipWithError("reply refused");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ParseReferenceResults)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
