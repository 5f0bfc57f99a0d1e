/*
 * Tests how child processes that already exist are found and reaped. current_children lists them,
 * and reap_inherited_children collects those present at the call while the GLib main loop runs; a
 * child forked later must be left to whoever started it. The tests fork real children and read
 * /proc, so they need Linux.
 */
#include "platform/inherited_children.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace tellora::platform {
namespace {

TEST(InheritedChildren, ReadsTheIdsOfAChildrenText) {
  EXPECT_EQ(parse_child_ids("12 345 \n"), (std::vector<pid_t>{12, 345}));
  EXPECT_EQ(parse_child_ids(""), std::vector<pid_t>());
  // Reading stops at the first word that is no number, so the 8 is not taken.
  EXPECT_EQ(parse_child_ids("7 x 8"), std::vector<pid_t>{7});
}

// The state letter of `pid`, or 0 once it is gone.
char state_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself contain spaces or a ")", so the search
  // runs from the end. The state letter comes one space after the last ")".
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Runs the main loop until `done` holds; a minute is only a bound for a broken build.
template <class Done>
bool loop_until(Done done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, false);
    g_usleep(1000);
  }
  return true;
}

TEST(InheritedChildren, ReapsTheChildrenThereAreAndNoneStartedLater) {
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  pid_t running = ::fork();
  if (running == 0) {
    // The child must close its own copy of the write end, or its read would never see the end of
    // the pipe.
    char byte;
    ::close(gate[1]);
    while (::read(gate[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(gate[0]);
  ASSERT_TRUE(loop_until([&] { return state_of(ended) == 'Z'; }));
  auto children = current_children();
  EXPECT_NE(std::find(children.begin(), children.end(), ended), children.end());
  EXPECT_NE(std::find(children.begin(), children.end(), running), children.end());

  reap_inherited_children();
  // One that ended already goes before any other child ends.
  EXPECT_TRUE(loop_until([&] { return state_of(ended) == 0; }));
  ::close(gate[1]);
  // Forked after the call; its exit code 3 must still be there to collect.
  pid_t later = ::fork();
  if (later == 0) ::_exit(3);
  EXPECT_TRUE(loop_until([&] { return state_of(running) == 0; }));
  ASSERT_TRUE(loop_until([&] { return state_of(later) == 'Z'; }));
  // Gives the loop many chances to reap the child wrongly before waitpid asks for it.
  for (int spin = 0; spin < 100; ++spin) g_main_context_iteration(nullptr, false);
  int status = 0;
  EXPECT_EQ(::waitpid(later, &status, 0), later);
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
}  // namespace tellora::platform
