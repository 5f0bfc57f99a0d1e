/*
 * Wraps PCRE2 patterns for searching, removing and counting, and keeps compiled patterns for the
 * life of the program. `find` does the matching; `remove_all` and `count` call it repeatedly with
 * a growing start offset. Compiled code is shared between threads, whereas the match context and
 * its JIT stack belong to one thread and the match data to one call.
 */
#include "ai/cached_regex.h"

#include <pcre2.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace tellora {

struct Regex::Code {
  pcre2_code* compiled = nullptr;
};

namespace {

// One match context per thread, with a generous JIT stack and no match limit: patterns and
// subject sizes are the program's own (none backtracks without bound), so every match ends.
pcre2_match_context* thread_match_context() {
  struct Context {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 16 * 1024 * 1024, nullptr);
    Context() {
      if (context == nullptr || stack == nullptr) throw std::bad_alloc();
      // A JIT stack must not serve two matches at once, hence one per thread, freed when the
      // thread ends.
      pcre2_jit_stack_assign(context, nullptr, stack);
      pcre2_set_match_limit(context, UINT32_MAX);
      pcre2_set_heap_limit(context, 256 * 1024);  // KiB, for the interpreter
    }
    ~Context() {
      pcre2_jit_stack_free(stack);
      pcre2_match_context_free(context);
    }
  };
  thread_local Context holder;
  return holder.context;
}

}  // namespace

Regex::Regex(std::string_view pattern, bool unicode_classes) : code_(std::make_unique<Code>()) {
  // With PCRE2_DOLLAR_ENDONLY, "$" does not match before a final newline, so "12\n" fails a
  // digits-only pattern. PCRE2_MATCH_INVALID_UTF lets a search run over broken UTF-8 instead of
  // ending in an error.
  std::uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF;
  if (unicode_classes) options |= PCRE2_UCP;
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_->compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  options, &error, &offset, nullptr);
  if (code_->compiled == nullptr) {
    throw std::logic_error("pattern does not compile: " + std::string(pattern));
  }
  // The JIT is an optimisation only; without it the interpreter matches alike.
  pcre2_jit_compile(code_->compiled, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() { pcre2_code_free(code_->compiled); }

std::optional<Regex::Groups> Regex::find(std::string_view subject, std::size_t from) const {
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code_->compiled, nullptr), pcre2_match_data_free);
  if (!data) throw std::bad_alloc();
  // The whole subject is passed with an offset, not a cut-off tail, so "^" does not match again at
  // a later start.
  int found = pcre2_match(code_->compiled, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                          subject.size(), from, 0, data.get(), thread_match_context());
  if (found == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (found < 0) throw std::runtime_error("pattern match failed");
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  Groups groups(pcre2_get_ovector_count(data.get()), {std::string::npos, std::string::npos});
  // `found` is one more than the highest group that took part. Later groups, and unset ones in
  // between, keep npos for both ends, so the result has an entry for each group of the pattern.
  for (std::size_t i = 0; i < groups.size() && i < static_cast<std::size_t>(found); ++i) {
    if (ovector[2 * i] != PCRE2_UNSET) groups[i] = {ovector[2 * i], ovector[2 * i + 1]};
  }
  return groups;
}

std::string Regex::remove_all(std::string_view subject) const {
  std::string rest;
  std::size_t at = 0;
  // Removing "b" from "abcb" keeps "a", continues at 2, keeps "c" and ends at 4, giving "ac".
  while (auto match = find(subject, at)) {
    auto [start, end] = (*match)[0];
    rest.append(subject.substr(at, start - at));
    // An empty match removes nothing; step over one byte so the scan moves on.
    if (end == start) {
      if (start >= subject.size()) break;
      rest.push_back(subject[start]);
      end = start + 1;
    }
    at = end;
  }
  if (at < subject.size()) rest.append(subject.substr(at));
  return rest;
}

std::size_t Regex::count(std::string_view subject, std::size_t limit) const {
  std::size_t found = 0;
  std::size_t at = 0;
  while (found < limit && at <= subject.size()) {
    auto match = find(subject, at);
    if (!match) break;
    ++found;
    auto [start, end] = (*match)[0];
    // An empty match moves on by one byte, and the end of the subject is searched too: "a*" on
    // "bb" counts 3, at 0, 1 and 2.
    at = end > start ? end : start + 1;
  }
  return found;
}

std::shared_ptr<const Regex> cached_regex(std::string_view pattern, bool unicode_classes) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, bool>, std::shared_ptr<const Regex>, std::less<>>
      cache;  // guarded by mutex
  // The lock is held while compiling, so two threads asking for the same new pattern compile it
  // once. If compiling throws, nothing is stored.
  std::lock_guard lock(mutex);
  auto key = std::make_pair(std::string(pattern), unicode_classes);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  auto compiled = std::make_shared<const Regex>(pattern, unicode_classes);
  cache.emplace(std::move(key), compiled);
  return compiled;
}

}  // namespace tellora
