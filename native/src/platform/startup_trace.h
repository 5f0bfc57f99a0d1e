// Timestamps of the start-up phases, for the start-up benchmark. Only the end-to-end build
// turns it on (flavor_automation.cc); otherwise `trace_startup` does nothing.
#pragma once

#include <string>
#include <string_view>

namespace tellora::platform {

// Appends each phase's first occurrence to the file at `path` as "phase nanoseconds\n",
// on CLOCK_MONOTONIC (the clock the benchmark reads when it starts the program).
void enable_startup_trace(const std::string& path);

// Records `phase` once; later calls with the same phase are ignored. Safe from any thread.
void trace_startup(std::string_view phase);

}  // namespace tellora::platform
