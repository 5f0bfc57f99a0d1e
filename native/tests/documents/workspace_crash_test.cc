// A writer killed at any moment leaves "workspace.json" and its backup valid, each holding
// a revision the writer stored (or the one it was storing).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

#include "documents/validation.h"
#include "documents/workspace_store.h"
#include "support/rounds.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

constexpr int kKills = test::rounds(50);
constexpr int kReportTimeoutMs = 10'000;
constexpr std::uint64_t kMaxRevisionsPerWriter = 100'000;

std::string workspace(std::uint64_t revision) {
  return R"({"version":1,"activeId":"rev-)" + std::to_string(revision) + R"(","documents":[]})";
}

// The revision of a workspace text written by workspace(); 0 when there is none.
std::uint64_t revision_of(const std::string& text) {
  auto start = text.find("rev-");
  if (start == std::string::npos) return 0;
  return std::stoull(text.substr(start + 4));
}

// The child: continues from the stored revision and reports each revision once stored.
[[noreturn]] void store_revisions_until_killed(const std::filesystem::path& folder, int report) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  auto opened = open_workspace_store(folder);
  if (!opened) _exit(2);
  auto store = std::move(opened).value();
  auto stored = read_workspace(store);
  if (!stored) _exit(3);
  std::uint64_t revision = stored.value() ? revision_of(*stored.value()) : 0;
  for (std::uint64_t i = 0; i < kMaxRevisionsPerWriter; ++i) {
    ++revision;
    if (!write_workspace(store, workspace(revision))) _exit(4);
    if (write(report, &revision, sizeof revision) != sizeof revision) _exit(5);
  }
  _exit(0);
}

// Reads reports until the pipe is empty (or closed); answers whether one arrived in time.
bool read_reports(int fd, int timeout_ms, std::uint64_t& last) {
  bool any = false;
  pollfd waiting{fd, POLLIN, 0};
  while (poll(&waiting, 1, any ? 0 : timeout_ms) > 0) {
    std::uint64_t revision;
    if (read(fd, &revision, sizeof revision) != sizeof revision) break;
    last = revision;
    any = true;
  }
  return any;
}

TEST(WorkspaceCrash, AKilledWriterLeavesAValidStoredRevision) {
  test::TempFolder folder;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause_us(0, 20'000);
  std::uint64_t confirmed = 0;

  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    int reports[2];
    ASSERT_EQ(pipe2(reports, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(reports[0]);
      store_revisions_until_killed(folder.path(), reports[1]);
    }
    close(reports[1]);
    bool reported = read_reports(reports[0], kReportTimeoutMs, confirmed);
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    read_reports(reports[0], 0, confirmed);
    close(reports[0]);
    ASSERT_TRUE(reported) << "the writer stored nothing in time, kill " << kill_number;
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);

    auto current = test::read_bytes(folder / "workspace.json");
    ASSERT_TRUE(validate_workspace(current)) << current;
    auto revision = revision_of(current);
    // The file holds the last reported revision, or the one being stored at the kill.
    EXPECT_GE(revision, confirmed) << "kill " << kill_number;
    EXPECT_LE(revision, confirmed + 1) << "kill " << kill_number;
    // No backup only while the first revision was the only one stored.
    auto backup_path = folder / "workspace.json.previous";
    if (std::filesystem::exists(backup_path) || revision > 1) {
      auto backup = test::read_bytes(backup_path);
      ASSERT_TRUE(validate_workspace(backup)) << backup;
      EXPECT_LE(revision_of(backup), revision);
      EXPECT_GE(revision_of(backup) + 1, revision);
    }
    confirmed = revision;
  }
}

}  // namespace
}  // namespace tellora
