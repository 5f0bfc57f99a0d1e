// Google Benchmark's table first, then the figures a bench prints from what ran.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tellora::bench {

struct Figure {
  double milliseconds = 0;
  std::optional<double> bytes_per_second;
  std::map<std::string, double> counters;
};

class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      Figure figure{run.GetAdjustedRealTime(), std::nullopt, {}};
      if (auto bytes = run.counters.find("bytes_per_second"); bytes != run.counters.end()) {
        figure.bytes_per_second = bytes->second.value;
      }
      for (const auto& [counter, value] : run.counters) figure.counters[counter] = value.value;
      if (figures_.emplace(run.benchmark_name(), figure).second)
        order_.push_back(run.benchmark_name());
    }
  }

  // In the run's unit (milliseconds here); -1 when the benchmark did not run.
  double milliseconds(const std::string& name) const {
    auto found = figures_.find(name);
    return found == figures_.end() ? -1.0 : found->second.milliseconds;
  }
  const std::vector<std::string>& names() const { return order_; }
  const Figure& figure(const std::string& name) const { return figures_.at(name); }

 private:
  std::map<std::string, Figure> figures_;
  std::vector<std::string> order_;
};

// The body of a bench's main: runs the benchmarks, then prints its figures.
inline int run_with_figures(int argc, char** argv,
                            const std::function<void(const FigureReporter&)>& print) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print(reporter);
  return 0;
}

}  // namespace tellora::bench
