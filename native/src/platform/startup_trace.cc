#include "platform/startup_trace.h"

#include <time.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace tellora::platform {
namespace {

struct Trace {
  std::mutex mutex;
  std::FILE* file = nullptr;  // guarded by mutex; open for the life of the process
  std::set<std::string, std::less<>> seen;
  // Phases before the trace is turned on (the entry comes before the build flavour); at
  // most one line per phase.
  std::string early;
};

Trace& trace() {
  static Trace* instance = new Trace();  // never destroyed: phases may come during exit
  return *instance;
}

}  // namespace

void enable_startup_trace(const std::string& path) {
  Trace& state = trace();
  std::lock_guard lock(state.mutex);
  if (state.file) return;
  state.file = std::fopen(path.c_str(), "ae");
  if (state.file) {
    std::fputs(state.early.c_str(), state.file);
    std::fflush(state.file);
  }
  state.early.clear();
}

void trace_startup(std::string_view phase) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  Trace& state = trace();
  std::lock_guard lock(state.mutex);
  // Looked up before it is stored: a phase traced on every page call then costs no allocation.
  if (state.seen.contains(phase)) return;
  state.seen.emplace(phase);
  long long nanoseconds = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
  std::string line = std::string(phase) + " " + std::to_string(nanoseconds) + "\n";
  if (state.file) {
    std::fputs(line.c_str(), state.file);
    std::fflush(state.file);
  } else {
    state.early += line;
  }
}

}  // namespace tellora::platform
