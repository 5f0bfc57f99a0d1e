// Validation throughput: a workspace file of exactly 32,000,000 bytes holding 100 documents
// (the largest the store accepts) of long ops, checked by validate_workspace, beside the
// time this machine takes merely to read those bytes from a file in the page cache and to
// scan them in memory; a workspace of some 26,000,000 bytes of ordinary documents (ops of a
// few words, formats on every fifth, 300 attribution tokens each), where the many small
// values cost more than the bytes; and the export HTML check over a page of about 8,000,000
// bytes. After Google Benchmark's own table, the figures are printed again as milliseconds
// and MB/s, and both workspace checks against their target of 500 MB/s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "commands/bounded_json.h"
#include "documents/validation.h"
#include "figure_reporter.h"

namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr std::size_t kDocuments = 100;
constexpr double kValidateTargetMBps = 500;
// The counts of ops and tokens must keep the unpadded workspace at or under kMaxWorkspaceBytes,
// because make_workspace can only add bytes to reach that size and throws when it starts above it.
constexpr std::size_t kOpsPerDocument = 850;
constexpr std::size_t kTokensPerDocument = 200;
constexpr std::string_view kSentence =
    "Yapay zekâ desteğiyle yazılan bu paragraf Türkçe harfler (ç, ğ, ı, ö, ş, ü) ve 2026 "
    "yılına ait sayılar içerir; belgenin gövdesi böyle sürer. ";

// The end offset is the start plus the byte length of the original text: "paragraf" at 20 ends at
// 28. The index keeps ids distinct within a document, as in "belge-0-ai_3", while several tokens
// may share one contribution id.
OrderedJson token(const std::string& id, std::size_t index, std::string contribution,
                  std::string_view original, std::size_t start) {
  return {{"id", id + "-ai_" + std::to_string(index)},
          {"contributionId", std::move(contribution)},
          {"original", original},
          {"start", start},
          {"end", start + original.size()}};
}

OrderedJson document_of(const std::string& id, std::string title, OrderedJson ops,
                        OrderedJson tokens) {
  // Brace lists whose elements are all pairs starting with a string become JSON objects, so an
  // empty list has to be asked for with OrderedJson::array(). The fixed timestamps keep the dumped
  // size the same from run to run.
  return {{"id", id},
          {"title", std::move(title)},
          {"delta", {{"ops", std::move(ops)}}},
          {"createdAt", "2026-01-05T09:30:00.125Z"},
          {"updatedAt", "2026-01-05T09:30:00.125Z"},
          {"origin", "created"},
          {"language", "tr"},
          {"attribution",
           {{"version", 1},
            {"contributions", OrderedJson::array()},
            {"tokens", std::move(tokens)},
            {"presentation", "color"},
            {"disclosure", true}}}};
}

OrderedJson make_document(std::size_t index) {
  const std::string id = "belge-" + std::to_string(index);
  OrderedJson ops = OrderedJson::array();
  for (std::size_t i = 0; i < kOpsPerDocument; ++i) {
    OrderedJson op = {{"insert", std::string(kSentence) + std::string(kSentence) + "\n"}};
    // Ops 0, 4, 8 and so on carry attributes, which makes 213 of the 850.
    if (i % 4 == 0) op["attributes"] = {{"bold", true}, {"header", 2}};
    ops.push_back(std::move(op));
  }
  OrderedJson tokens = OrderedJson::array();
  for (std::size_t i = 0; i < kTokensPerDocument; ++i) {
    // Steps of 9 leave one position between the 8-byte words: the first token covers 20 to 28, the
    // next 29 to 37, so none overlap.
    tokens.push_back(token(id, i, id + "-ai", "paragraf", 20 + i * 9));
  }
  return document_of(id, "Deneme belgesi " + std::to_string(index), std::move(ops),
                     std::move(tokens));
}

// Exactly kMaxWorkspaceBytes: the last document's first insert takes up the rest.
std::string make_workspace() {
  // activeId names the document that make_document(0) creates; a change to the id scheme there has
  // to be made here too.
  OrderedJson workspace = {
      {"version", 1}, {"activeId", "belge-0"}, {"documents", OrderedJson::array()}};
  for (std::size_t i = 0; i < kDocuments; ++i) workspace["documents"].push_back(make_document(i));
  // Measured with the same dump() settings as the final text; another indent or escaping mode
  // would make the padding come out wrong.
  const std::size_t size = workspace.dump().size();
  // This has to come before the subtraction below, which is unsigned and would wrap to a huge
  // length if the workspace were already over the limit.
  if (size > tellora::kMaxWorkspaceBytes) throw std::logic_error("workspace too large");
  auto& insert = workspace["documents"].back()["delta"]["ops"][0]["insert"];
  // The letter 'a' is written to JSON unescaped as one byte, so the text grows by exactly the
  // number added: a dump 100,000 bytes short gets 100,000 letters. A quote or a newline would take
  // two bytes each.
  insert = std::string(tellora::kMaxWorkspaceBytes - size, 'a') + insert.get<std::string>();
  std::string text = workspace.dump();
  if (text.size() != tellora::kMaxWorkspaceBytes) throw std::logic_error("workspace size");
  return text;
}

// Ordinary documents: the same each run (mt19937's sequence is fixed by the standard).
constexpr std::size_t kOrdinaryOpsPerDocument = 1'850;
constexpr std::size_t kOrdinaryTokensPerDocument = 300;
// The stated size has to match the list. Too many words fail to compile, while too few leave empty
// entries at the end, which would give empty words and tokens whose end equals their start.
constexpr std::array<std::string_view, 40> kWords = {
    "ve",       "bir",     "bu",      "için",   "çok",       "daha",    "gibi",  "olarak",
    "değil",    "kadar",   "göre",    "şimdi",  "yazı",      "belge",   "günü",  "İstanbul",
    "öğrenci",  "çalışma", "düşünce", "ağaç",   "ışık",      "şehir",   "görüş", "üzerinde",
    "sonra",    "önce",    "haber",   "kitap",  "dağ",       "deniz",   "yıl",   "insanlar",
    "öğretmen", "sözcük",  "çünkü",   "yüzyıl", "ülkemizde", "değişim", "küçük", "güzel"};

// The caller passes only every fifth op, so dividing by 5 numbers the formatted ops in turn: op 4
// gives case 0, 9 case 1, 14 case 2, 19 the default, and 24 starts again with bold.
OrderedJson ordinary_attributes(std::size_t op) {
  switch (op / 5 % 4) {
    case 0:
      return {{"bold", true}};
    case 1:
      return {{"italic", true}, {"color", "#7451b8"}};
    case 2:
      return {{"link", "https://ornek.com.tr/yazilar/" + std::to_string(op)}};
    default:
      return {{"header", 2}};
  }
}

// The generator is taken by reference so that its sequence runs on from one document to the next;
// a copy would give every document the same words.
OrderedJson make_ordinary_document(std::size_t index, std::mt19937& random) {
  const std::string id = "belge-" + std::to_string(index);
  OrderedJson ops = OrderedJson::array();
  for (std::size_t i = 0; i < kOrdinaryOpsPerDocument; ++i) {
    std::string text;
    // Gives 12 to 16 words. The plain remainder is repeatable everywhere, whereas the results of
    // the standard distributions may differ between library implementations.
    const std::size_t words = 12 + random() % 5;
    for (std::size_t w = 0; w < words; ++w) {
      (text += w > 0 ? " " : "") += kWords[random() % kWords.size()];
    }
    // Four ops make one line of text: the first three end in a comma and the fourth closes it with
    // a newline.
    text += i % 4 == 3 ? ".\n" : ", ";
    OrderedJson op = {{"insert", std::move(text)}};
    if (i % 5 == 4) op["attributes"] = ordinary_attributes(i);
    ops.push_back(std::move(op));
  }
  OrderedJson tokens = OrderedJson::array();
  for (std::size_t i = 0; i < kOrdinaryTokensPerDocument; ++i) {
    // Each hundred tokens share a contribution, so tokens 0 to 99 name "-ai-0" and 200 to 299 name
    // "-ai-2". The longest words take 10 bytes, well within the step of 31, so the ranges do not
    // overlap.
    tokens.push_back(token(id, i, id + "-ai-" + std::to_string(i / 100),
                           kWords[random() % kWords.size()], 40 + i * 31));
  }
  return document_of(id, "Sıradan belge " + std::to_string(index), std::move(ops),
                     std::move(tokens));
}

std::string make_ordinary_workspace() {
  // One generator serves all the documents, so an added or removed draw changes all the text after
  // it, and with it the size being measured.
  std::mt19937 random(20260105);
  OrderedJson workspace = {
      {"version", 1}, {"activeId", "belge-0"}, {"documents", OrderedJson::array()}};
  for (std::size_t i = 0; i < kDocuments; ++i) {
    workspace["documents"].push_back(make_ordinary_document(i, random));
  }
  std::string text = workspace.dump();
  if (text.size() > tellora::kMaxWorkspaceBytes) throw std::logic_error("workspace too large");
  return text;
}

// The page is put together in the order prefix, language code, head, title text; the literal that
// follows the head closes the title element.
std::string make_export_page() {
  std::string page(tellora::kExportHtmlPrefix);
  page.append("tr").append(tellora::kExportHtmlHead);
  page.append("Deneme</title><style>body{margin:0}</style></head><body><main>");
  const std::string paragraph =
      "<p class=\"align-justify\"><strong>Kalın</strong> " + std::string(kSentence) +
      "<a href=\"https://example.org/haber?id=1&amp;k=2\" rel=\"noreferrer noopener\">bağlantı</a>"
      "<span style=\"color:#7451b8\">AI metni</span></p>";
  while (page.size() + paragraph.size() < 8'000'000 - 100) page += paragraph;
  page.append("</main></body></html>");
  return page;
}

// Built on the first call and kept for the whole run. The benchmarks fetch it before their loops,
// which keeps the building out of the timing.
const std::string& workspace_text() {
  static const std::string text = make_workspace();
  return text;
}

const std::string& ordinary_workspace_text() {
  static const std::string text = make_ordinary_workspace();
  return text;
}

// Written once, on the first call. The process id in the name keeps simultaneous runs from sharing
// a file, and main removes it at the end.
const std::string& workspace_file() {
  static const std::string path = [] {
    const auto file = std::filesystem::temp_directory_path() /
                      ("tellora-bench-workspace-" + std::to_string(getpid()) + ".json");
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write " + file.string());
    std::fwrite(workspace_text().data(), 1, workspace_text().size(), out);
    std::fclose(out);
    return file.string();
  }();
  return path;
}

const std::string& export_page() {
  static const std::string page = make_export_page();
  return page;
}

void BM_ReadWorkspaceFile(benchmark::State& state) {
  const std::string& path = workspace_file();
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    fstat(fd, &info);
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    // One read may return fewer bytes than asked for, so reading goes on from where the last one
    // stopped; end of file or an error ends it early.
    while (done < bytes.size()) {
      const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
  // This sets the bytes_per_second counter that FigureReporter picks up; print_figures leaves out
  // a benchmark without it.
  state.SetBytesProcessed(state.iterations() * workspace_text().size());
}

void BM_ScanWorkspaceBytes(benchmark::State& state) {
  const std::string& text = workspace_text();
  for (auto _ : state) benchmark::DoNotOptimize(std::count(text.begin(), text.end(), '"'));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_ParseBoundedJson(benchmark::State& state) {
  const std::string& text = workspace_text();
  for (auto _ : state) {
    auto parsed = tellora::parse_bounded_json(text, tellora::kMaxWorkspaceBytes);
    if (!parsed) state.SkipWithError(parsed.error().c_str());
    // The parsed value is destroyed at the end of each pass, so the time covers freeing the tree
    // as well as building it.
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = workspace_text();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void validate_each(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    const auto result = tellora::validate_workspace(text);
    if (!result) state.SkipWithError(result.error().c_str());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_ValidateWorkspace(benchmark::State& state) { validate_each(state, workspace_text()); }

void BM_ValidateOrdinaryWorkspace(benchmark::State& state) {
  validate_each(state, ordinary_workspace_text());
}

void BM_ValidateExportHtml(benchmark::State& state) {
  const std::string& page = export_page();
  for (auto _ : state) {
    const auto result = tellora::validate_export_html(page);
    if (!result) state.SkipWithError(result.error().c_str());
  }
  state.SetBytesProcessed(state.iterations() * page.size());
}

// print_figures finds results by these exact names. Options such as UseRealTime or Repetitions add
// a suffix to the reported name, and the lookup would then miss it. The millisecond unit is also
// what its "ms" column relies on.
BENCHMARK(BM_ReadWorkspaceFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanWorkspaceBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBoundedJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateWorkspace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateOrdinaryWorkspace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateExportHtml)->Unit(benchmark::kMillisecond);

// One line a benchmark in milliseconds and MB/s (10^6 bytes).
void print_figures(const tellora::bench::FigureReporter& reporter) {
  std::printf("\n%-28s %12s %12s\n", "", "ms", "MB/s");
  for (const std::string& name : reporter.names()) {
    const auto& figure = reporter.figure(name);
    if (!figure.bytes_per_second) continue;
    // The milliseconds are wall time, while the rate is by default worked out from CPU time, so
    // the two columns need not agree exactly.
    std::printf("%-28s %12.1f %12.1f\n", name.c_str(), figure.milliseconds,
                *figure.bytes_per_second / 1e6);
  }
  std::printf(
      "(workspace: %zu bytes in %zu documents; ordinary workspace: %zu bytes in %zu "
      "documents; export page: %zu bytes)\n",
      workspace_text().size(), kDocuments, ordinary_workspace_text().size(), kDocuments,
      export_page().size());
  const auto& names = reporter.names();
  for (const auto& [name, label] :
       {std::pair{"BM_ValidateWorkspace", "validate_workspace, long ops"},
        std::pair{"BM_ValidateOrdinaryWorkspace", "validate_workspace, ordinary documents"}}) {
    // A benchmark that was filtered out or reported an error has no entry, and figure() would
    // throw for it.
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    const double rate = reporter.figure(name).bytes_per_second.value_or(0) / 1e6;
    // The unrounded rate is compared, so 499.96 prints as 500.0 and still counts as missed.
    std::printf("%s: %.1f MB/s (target ≥ %.0f MB/s: %s)\n", label, rate, kValidateTargetMBps,
                rate >= kValidateTargetMBps ? "met" : "missed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int status = tellora::bench::run_with_figures(argc, argv, print_figures);
  // The file has to outlast all the benchmarks, so it is removed only after the run;
  // workspace_file() returns the same path it gave them.
  std::filesystem::remove(workspace_file());
  return status;
}
