// Children a process has before it started any were left by the program it replaced with an
// exec: a restart into an update leaves that program's web and network processes running,
// and nothing in the new program knows of them, so each would stay a zombie once it ends.
#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

namespace tellora::platform {

// The process ids of a /proc/<pid>/task/<tid>/children text (ids separated by spaces).
std::vector<pid_t> parse_child_ids(std::string_view text);

// This process's children now, of every thread.
std::vector<pid_t> current_children();

// Reaps each child this process has now when it ends, by its id alone, so that no child
// started later is collected here. Call first thing in main, before anything starts a child;
// the main loop does the reaping.
void reap_inherited_children();

}  // namespace tellora::platform
