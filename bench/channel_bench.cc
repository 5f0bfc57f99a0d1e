// Reading command calls: an 8,000,000-byte save_docx call (the page sends the file as an
// array of numbers) and a store_workspace call of about 34 MB, each parsed and its arguments
// read as the router does. "values" reads every byte as its own JSON value, as the calls
// were read before, on the UI thread; "bytes" reads the byte array straight into bytes, on
// the channel's worker. The UI thread now only moves the text into the worker's queue.
// After Google Benchmark's own table, the figures are printed again in milliseconds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>

#include "app/router.h"
#include "commands/bounded_json.h"
#include "commands/command_arguments.h"
#include "conversions/docx_commands.h"
#include "figure_reporter.h"

namespace {

using namespace tellora;

constexpr std::size_t kDocxBytes = 8'000'000;
constexpr std::size_t kStoreBytes = 34'000'000;

// What the page writes: {"id":n,"cmd":...,"args":{...}}, bytes as decimal numbers.
const std::string& docx_call() {
  static const std::string text = [] {
    std::string call = R"({"id":7,"cmd":"save_docx","args":{"bytes":[)";
    for (std::size_t i = 0; i < kDocxBytes; ++i) {
      if (i != 0) call.push_back(',');
      call += std::to_string((i * 131 + 7) % 256);
    }
    call += R"(],"suggestedName":"Rapor","documentId":"belge-1"}})";
    return call;
  }();
  return text;
}

const std::string& store_call() {
  static const std::string text = [] {
    const std::string sentence =
        "Yapay zek\\u00e2 deste\\u011fiyle yaz\\u0131lan bu paragraf T\\u00fcrk\\u00e7e harfler "
        "i\\u00e7erir; belgenin g\\u00f6vdesi b\\u00f6yle s\\u00fcrer.\\n";
    std::string call = R"({"id":8,"cmd":"store_workspace","args":{"contents":")";
    while (call.size() < kStoreBytes) call += sentence;
    call += R"("}})";
    return call;
  }();
  return text;
}

// The reader's limits before byte arrays were recognised.
const JsonLimits kValueLimits{256'000'000, 128, 16'000'000};

void read_docx(benchmark::State& state, bool as_bytes) {
  const std::string& text = docx_call();
  for (auto _ : state) {
    nlohmann::json call;
    if (as_bytes) {
      call = read_command_json(text).value();
    } else {
      call = parse_bounded_json(text, kValueLimits).value();
    }
    CommandArguments args("save_docx", call["args"]);
    auto bytes = docx_bytes(args.value("bytes"));
    if (!bytes || bytes.value().size() != kDocxBytes) state.SkipWithError("not read");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DocxCallValues(benchmark::State& state) { read_docx(state, false); }
void BM_DocxCallBytes(benchmark::State& state) { read_docx(state, true); }

void BM_StoreCall(benchmark::State& state) {
  const std::string& text = store_call();
  for (auto _ : state) {
    auto call = read_command_json(text).value();
    CommandArguments args("store_workspace", call["args"]);
    auto contents = args.string("contents");
    if (args.error()) state.SkipWithError("not read");
    benchmark::DoNotOptimize(contents);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_DocxCallValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxCallBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreCall)->Unit(benchmark::kMillisecond);

void print_figures(const tellora::bench::FigureReporter& reporter) {
  const double values = reporter.milliseconds("BM_DocxCallValues");
  const double bytes = reporter.milliseconds("BM_DocxCallBytes");
  const double store = reporter.milliseconds("BM_StoreCall");
  std::printf("\nsave_docx call, %zu bytes (%zu bytes of text):\n", kDocxBytes, docx_call().size());
  std::printf("  before: %.1f ms on the UI thread (a JSON value per byte)\n", values);
  std::printf("  after:  %.1f ms on a worker (read into bytes), %.2fx faster\n", bytes,
              bytes > 0 ? values / bytes : 0.0);
  std::printf("store_workspace call, %zu bytes of text:\n", store_call().size());
  std::printf("  before: %.1f ms on the UI thread\n", store);
  std::printf("  after:  %.1f ms on a worker; the UI thread only moves the text to the queue\n",
              store);
}

}  // namespace

int main(int argc, char** argv) {
  return tellora::bench::run_with_figures(argc, argv, print_figures);
}
