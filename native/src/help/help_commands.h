// Shared state of the help and reference commands. For now it carries the closing mark that
// the close protocol sets and clears. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "base/close_mark.h"
#include "base/poisonable_mutex.h"

namespace tellora {

struct HelpGate {
  CloseMark closing;
};

class HelpBackend {
 public:
  PoisonableMutex<HelpGate>& gate() { return gate_; }

 private:
  PoisonableMutex<HelpGate> gate_;
};

void mark_help_closing(HelpBackend& help, std::uint64_t epoch);
void resume_help_after_close_abort(HelpBackend& help, std::uint64_t epoch);

}  // namespace tellora
