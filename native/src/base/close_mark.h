// The mark of a window close under way, held in a gate behind a PoisonableMutex: set by the
// close with its epoch, cleared only by the abort of that same close, so that a late abort
// of an older close never lifts a newer one. A poisoned gate is left as it is (it refuses
// work already).
#pragma once

#include <cstdint>
#include <optional>

#include "base/poisonable_mutex.h"

namespace tellora {

using CloseMark = std::optional<std::uint64_t>;

template <class Gate>
void set_close_mark(PoisonableMutex<Gate>& gate, CloseMark Gate::*mark, std::uint64_t epoch) {
  if (auto held = gate.lock()) (**held).*mark = epoch;
}

template <class Gate>
void clear_close_mark(PoisonableMutex<Gate>& gate, CloseMark Gate::*mark, std::uint64_t epoch) {
  auto held = gate.lock();
  if (held && (**held).*mark == epoch) ((**held).*mark).reset();
}

}  // namespace tellora
