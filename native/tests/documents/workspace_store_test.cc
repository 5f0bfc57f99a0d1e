/*
 * Drives the workspace store through its life on a real folder: opening takes the profile lock, a
 * first read must come before a write, and a write replaces the file and keeps the earlier text as
 * a backup. The store remembers what it last read or wrote, and a mismatch on disk sets its
 * blocked flag, after which reads and writes are refused. The later tests cover state held in the
 * same store: selections that become document bindings, and the numbered steps of closing. The
 * last one goes through with_store, which guards the store inside a Backend.
 */
#include "documents/workspace_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <stdexcept>

#include "commands/bounded_json.h"
#include "commands/file_access.h"
#include "documents/validation.h"
#include "support/faulty_file_system.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using test::read_bytes;
using test::TempFolder;
using test::write_bytes;

// The id is inserted without escaping, so it must hold no quote or backslash.
std::string workspace(std::string_view active_id) {
  return R"({"version":1,"activeId":")" + std::string(active_id) + R"(","documents":[]})";
}

// A store over `folder` after its first read.
WorkspaceStore loaded_store(const std::filesystem::path& folder,
                            platform::FileSystem& files = platform::posix_file_system()) {
  auto opened = open_workspace_store(folder, files);
  if (!opened) throw std::runtime_error(opened.error());
  auto store = std::move(opened).value();
  // Without this read, later writes would be refused. Throwing stops a test whose setup failed,
  // since ASSERT macros cannot be used in a function that returns a value.
  if (!read_workspace(store)) throw std::runtime_error("first read failed");
  return store;
}

// Runs `child` in a forked process and answers its exit code.
int exit_code_of(const std::function<bool()>& child) {
  pid_t pid = fork();
  // _exit skips the destructors of objects copied from the parent, so the child does not delete
  // the parent's temporary folder or go on running its tests.
  if (pid == 0) _exit(child() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which cannot be mistaken for the 0 of success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WorkspaceStore, FirstStartCreatesTheFolderAndWritesWithoutABackup) {
  TempFolder root;
  auto folder = root / "deep" / "profile";
  auto opened = open_workspace_store(folder);
  ASSERT_TRUE(opened) << opened.error();
  auto store = std::move(opened).value();
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "workspace.lock"));

  // A missing file is a successful read that holds nullopt, not an error, and it also permits the
  // first write.
  EXPECT_EQ(read_workspace(store).value(), std::nullopt);
  ASSERT_TRUE(write_workspace(store, workspace("first")));
  EXPECT_EQ(read_bytes(folder / "workspace.json"), workspace("first"));
  EXPECT_FALSE(std::filesystem::exists(folder / "workspace.json.previous"));

  ASSERT_TRUE(write_workspace(store, workspace("second")));
  EXPECT_EQ(read_bytes(folder / "workspace.json"), workspace("second"));
  EXPECT_EQ(read_bytes(folder / "workspace.json.previous"), workspace("first"));
  // Reading again after the store's own write succeeds, because the write updated what the store
  // expects to find.
  EXPECT_EQ(read_workspace(store).value(), workspace("second"));
}

TEST(WorkspaceStore, TheFolderAndItsFilesAreTheUsersAlone) {
  TempFolder root;
  auto folder = root / "profile";
  // As another part of the program, or an older version, may have made it.
  std::filesystem::create_directories(folder);
  // The mode is set explicitly because the umask may already have narrowed it at creation; the
  // store must tighten 0755 to 0700 itself.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  auto store = loaded_store(folder);
  ASSERT_TRUE(write_workspace(store, workspace("first")));
  ASSERT_TRUE(write_workspace(store, workspace("second")));
  auto mode = [](const std::filesystem::path& path) {
    struct stat examined;
    // lstat examines a link itself, not its target. The mask drops the file type bits, and 0 on
    // failure matches none of the expected modes.
    return ::lstat(path.c_str(), &examined) == 0 ? examined.st_mode & 07777 : 0;
  };
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(folder / "workspace.lock"), 0600u);
  EXPECT_EQ(mode(folder / "workspace.json"), 0600u);
  EXPECT_EQ(mode(folder / "workspace.json.previous"), 0600u);
}

TEST(WorkspaceStore, RefusesAFolderOrLockThatIsALinkOrFolder) {
  TempFolder root;
  std::filesystem::create_directory(root / "real");
  std::filesystem::create_symlink(root / "real", root / "linked");
  EXPECT_EQ(open_workspace_store(root / "linked").error(), kFileIoMessage);

  // Creates both levels, so the profile folder is a real one and only the lock's name is taken by
  // a folder.
  std::filesystem::create_directories(root / "profile" / "workspace.lock");
  EXPECT_EQ(open_workspace_store(root / "profile").error(), kFileIoMessage);
}

TEST(WorkspaceStore, OneOpenerPerProfile) {
  TempFolder folder;
  auto first = open_workspace_store(folder.path());
  ASSERT_TRUE(first);
  // The lock never reaches a program this one starts.
  EXPECT_TRUE(fcntl(first.value().lock_file.get(), F_GETFD) & FD_CLOEXEC);

  // The refusal must hold for a second open in this process as well as for one in another process,
  // so both are tried.
  auto refused_here = open_workspace_store(folder.path());
  EXPECT_EQ(refused_here.error(), kProfileInUseMessage);
  auto refused_elsewhere = [&] {
    auto second = open_workspace_store(folder.path());
    return !second && second.error() == kProfileInUseMessage;
  };
  EXPECT_EQ(exit_code_of(refused_elsewhere), 0);

  { auto released = std::move(first).value(); }
  // The block above moves the store into a local variable that dies at once, which releases the
  // lock; the child can then open the same folder.
  EXPECT_EQ(exit_code_of([&] { return open_workspace_store(folder.path()).ok(); }), 0);
}

TEST(WorkspaceStore, WriteBeforeTheFirstReadIsRefusedWithoutBlocking) {
  TempFolder folder;
  auto store = open_workspace_store(folder.path()).value();
  EXPECT_EQ(write_workspace(store, workspace("early")).error(), kWorkspaceBlockedMessage);
  // The message is the same as for a blocked store, but the flag stays clear, so the read below is
  // enough to permit writing.
  EXPECT_FALSE(store.blocked);
  EXPECT_FALSE(std::filesystem::exists(folder / "workspace.json"));
  ASSERT_TRUE(read_workspace(store));
  EXPECT_TRUE(write_workspace(store, workspace("later")));
}

TEST(WorkspaceStore, ARejectedTextChangesNothing) {
  TempFolder folder;
  auto store = loaded_store(folder.path());
  // The text is checked before anything on disk is touched, so a bad one costs only this call and
  // not the store.
  EXPECT_EQ(write_workspace(store, "{").error(), kJsonUnreadableMessage);
  EXPECT_FALSE(store.blocked);
  EXPECT_TRUE(write_workspace(store, workspace("valid")));
}

// An unreadable "workspace.json" must survive: the first read blocks the store, and no
// later write can replace the file.
TEST(WorkspaceStore, NeverOverwritesACorruptWorkspace) {
  struct Case {
    std::string name;
    std::string contents;
    std::string message;
  } cases[] = {
      {"not JSON", "{\"version\":1,", std::string(kJsonUnreadableMessage)},
      {"not UTF-8", "{\"version\":1,\"activeId\":\"\xff\",\"documents\":[]}",
       std::string(kNotUtf8Message)},
      {"not a workspace", R"({"version":2,"activeId":"","documents":[]})",
       std::string(kWorkspaceFieldMessage)},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    write_bytes(folder / "workspace.json", c.contents);
    auto store = open_workspace_store(folder.path()).value();
    // Only the first read names the cause. From then on the store answers with the blocked
    // message, for reads as well as writes.
    EXPECT_EQ(read_workspace(store).error(), c.message) << c.name;
    EXPECT_EQ(write_workspace(store, workspace("new")).error(), kWorkspaceBlockedMessage) << c.name;
    EXPECT_EQ(read_workspace(store).error(), kWorkspaceBlockedMessage) << c.name;
    EXPECT_EQ(read_bytes(folder / "workspace.json"), c.contents) << c.name;
    EXPECT_FALSE(std::filesystem::exists(folder / "workspace.json.previous")) << c.name;
  }
}

TEST(WorkspaceStore, AnOutsideChangeBlocksTheStore) {
  // The edits leave a valid workspace, so the refusal comes from the difference to what the store
  // last wrote, not from the contents.
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> change;
    std::function<bool(WorkspaceStore&)> next_step_fails;
  } cases[] = {
      {"edited, then written", [](auto& file) { write_bytes(file, workspace("outside")); },
       [](auto& store) { return !write_workspace(store, workspace("mine")); }},
      {"edited, then read", [](auto& file) { write_bytes(file, workspace("outside")); },
       [](auto& store) { return !read_workspace(store); }},
      {"deleted, then written", [](auto& file) { std::filesystem::remove(file); },
       [](auto& store) { return !write_workspace(store, workspace("mine")); }},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    auto file = folder / "workspace.json";
    auto store = loaded_store(folder.path());
    ASSERT_TRUE(write_workspace(store, workspace("stored")));
    c.change(file);
    // The placeholder lets one comparison cover deletion too: a file that was removed must not
    // reappear.
    auto before = std::filesystem::exists(file) ? read_bytes(file) : "(none)";

    EXPECT_TRUE(c.next_step_fails(store)) << c.name;
    EXPECT_TRUE(store.blocked) << c.name;
    EXPECT_EQ(write_workspace(store, workspace("again")).error(), kWorkspaceBlockedMessage);
    EXPECT_EQ(std::filesystem::exists(file) ? read_bytes(file) : "(none)", before) << c.name;
  }
}

TEST(WorkspaceStore, AForeignBackupIsNeverOverwritten) {
  TempFolder folder;
  write_bytes(folder / "workspace.json", workspace("stored"));
  write_bytes(folder / "workspace.json.previous", "my own notes");
  // The first read succeeds in spite of the foreign backup, or loaded_store would throw. The
  // backup is judged only when a write is about to replace it.
  auto store = loaded_store(folder.path());

  EXPECT_EQ(write_workspace(store, workspace("new")).error(), kJsonUnreadableMessage);
  EXPECT_TRUE(store.blocked);
  EXPECT_EQ(read_bytes(folder / "workspace.json.previous"), "my own notes");
  EXPECT_EQ(read_bytes(folder / "workspace.json"), workspace("stored"));
}

// A failure before the rename keeps the old file and blocks the store. A failed flush of the
// folder comes after it: the file holds the new text, and the store goes on knowing it.
TEST(WorkspaceStore, AFailedReplacementBlocksTheStoreButAFailedFolderFlushDoesNot) {
  for (std::string failing : {"rename", "folder fsync"}) {
    SCOPED_TRACE(failing);
    const bool replaced = failing == "folder fsync";
    TempFolder folder;
    // Declared before the store, so that it is destroyed after it: the store goes on using this
    // object in later calls.
    test::FaultyFileSystem files;
    auto store = loaded_store(folder.path(), files);
    ASSERT_TRUE(write_workspace(store, workspace("stored")));

    files.failing_call = failing;
    auto next = write_workspace(store, workspace("next"));
    EXPECT_EQ(next ? "" : next.error(), replaced ? "" : kFileIoMessage);
    EXPECT_EQ(store.blocked, !replaced);
    files.failing_call.clear();
    auto later = write_workspace(store, workspace("later"));
    EXPECT_EQ(later ? "" : later.error(), replaced ? "" : kWorkspaceBlockedMessage);
    // After the failed flush, "later" can be written only if the store recorded "next" as its
    // current text. Otherwise it would take its own file for an outside change and block.
    EXPECT_EQ(read_bytes(folder / "workspace.json"), workspace(replaced ? "later" : "stored"));
  }
}

TEST(WorkspaceStore, MarkWorkspaceBlockedStopsReadsAndWrites) {
  TempFolder folder;
  auto store = loaded_store(folder.path());
  mark_workspace_blocked(store);
  EXPECT_EQ(read_workspace(store).error(), kWorkspaceBlockedMessage);
  EXPECT_EQ(write_workspace(store, workspace("x")).error(), kWorkspaceBlockedMessage);
}

TEST(BindSelection, UsesEachTokenOnceAndCountsDocuments) {
  TempFolder folder;
  auto store = open_workspace_store(folder.path()).value();
  auto select = [&](const std::string& token) {
    // Fills the table directly so that the test can choose the tokens; add_selection would issue
    // random ones.
    store.selections[token] = FileBinding{folder / (token + ".tlra"), {}};
  };
  // Documents doc-0 to doc-99 fill the table, so a new id has no room while an existing one can
  // still be bound again.
  for (int i = 0; i < 100; ++i) store.bindings["doc-" + std::to_string(i)] = FileBinding{};

  select("a");
  EXPECT_EQ(bind_selection(store, "a", "doc-new").error(), kTooManyBindingsMessage);
  // The refusal above already used up the token, so even doc-7, which needs no new room, cannot be
  // bound with it.
  EXPECT_EQ(bind_selection(store, "a", "doc-7").error(), kSelectionUsedMessage);

  select("b");
  // Rebinding doc-7 replaces its entry and leaves the count at 100, which is why the full table
  // does not stop it.
  EXPECT_TRUE(bind_selection(store, "b", "doc-7"));
  EXPECT_EQ(store.bindings["doc-7"].path, folder / "b.tlra");
  EXPECT_EQ(bind_selection(store, "b", "doc-7").error(), kSelectionUsedMessage);

  select("c");
  // The ids are empty, too long at 81 characters, or hold a character outside the allowed set: an
  // underscore and a non-ASCII letter.
  for (std::string bad :
       {std::string(), std::string(81, 'x'), std::string("doc_1"), std::string("belge-ç")}) {
    EXPECT_EQ(bind_selection(store, "c", bad).error(), kInvalidBindingMessage) << bad;
  }
  // While a close is pending, even the valid id doc-1 is refused.
  store.pending_close = 1;
  EXPECT_EQ(bind_selection(store, "c", "doc-1").error(), kInvalidBindingMessage);
  // These refusals come before the token is taken, unlike the one for a full table, so the
  // selection can still be used afterwards.
  EXPECT_TRUE(store.selections.contains("c"));
}

TEST(AddSelection, IssuesDistinctTokensUpToTheLimit) {
  TempFolder folder;
  auto store = open_workspace_store(folder.path()).value();
  std::set<std::string> tokens;
  for (std::size_t i = 0; i < kMaxSelections; ++i) {
    // The path and digest are the same each time, so distinct tokens cannot be derived from the
    // binding.
    auto token = add_selection(store, FileBinding{folder / "a.tlra", sha256("a")});
    ASSERT_TRUE(token);
    // This is the form of a version 4 UUID: the third group starts with the version digit 4, the
    // fourth with the variant, one of 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        token.value(),
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    tokens.insert(token.value());
  }
  EXPECT_EQ(tokens.size(), kMaxSelections);
  EXPECT_EQ(add_selection(store, FileBinding{}).error(), kTooManySelectionsMessage);
  // Binding removes the selection from the full table and carries its digest over to the document,
  // so the add at the end has a free place again.
  ASSERT_TRUE(bind_selection(store, *tokens.begin(), "doc-1"));
  EXPECT_EQ(store.bindings["doc-1"].digest, sha256("a"));
  EXPECT_TRUE(add_selection(store, FileBinding{}));
}

TEST(CloseEpochs, FollowTheCloseStates) {
  TempFolder folder;
  auto store = loaded_store(folder.path());
  std::atomic<std::uint64_t> writes = 0;

  // Numbers start at 1 and are not reused: after 1 is cancelled, the next close is 2. An answer
  // meant for an earlier close therefore cannot match a later one.
  EXPECT_EQ(next_close_epoch(store), 1u);
  EXPECT_EQ(next_close_epoch(store), std::nullopt);  // one pending close at a time
  EXPECT_FALSE(cancel_close_epoch(store, 2));
  EXPECT_TRUE(cancel_close_epoch(store, 1));
  EXPECT_FALSE(cancel_close_epoch(store, 1));

  EXPECT_EQ(next_close_epoch(store), 2u);
  writes = 1;  // a workspace write in flight refuses and withdraws the close
  // A refused confirm clears the pending close as well, so the next request gets 3 without a
  // cancel.
  EXPECT_EQ(confirm_close(store, writes, 2).error(), kCloseRefusedMessage);
  EXPECT_EQ(store.pending_close, std::nullopt);
  writes = 0;

  EXPECT_EQ(next_close_epoch(store), 3u);
  // A stale number is a successful call that answers false and leaves close 3 pending, as the next
  // line shows.
  EXPECT_EQ(confirm_close(store, writes, 2).value(), false);
  EXPECT_EQ(confirm_close(store, writes, 3).value(), true);
  // A confirm counts once. After it, the close can no longer be cancelled, no new one can start
  // and writes are refused until reopen_after_close is called with the same number.
  EXPECT_EQ(confirm_close(store, writes, 3).value(), false);
  EXPECT_FALSE(cancel_close_epoch(store, 3));
  EXPECT_EQ(next_close_epoch(store), std::nullopt);
  EXPECT_EQ(write_workspace(store, workspace("late")).error(), kWorkspaceBlockedMessage);

  EXPECT_TRUE(reopen_after_close(store, 3));
  EXPECT_FALSE(reopen_after_close(store, 3));
  EXPECT_TRUE(write_workspace(store, workspace("reopened")));

  // The last number is issued once. After it is cancelled nothing is pending, yet no further
  // number follows, so the count ends at the limit and does not wrap around.
  store.generation = kMaxCloseEpoch - 1;
  EXPECT_EQ(next_close_epoch(store), kMaxCloseEpoch);
  EXPECT_TRUE(cancel_close_epoch(store, kMaxCloseEpoch));
  EXPECT_EQ(next_close_epoch(store), std::nullopt);
}

TEST(WithStore, AStepThatThrowsLeavesTheStoreUnavailable) {
  TempFolder folder;
  Backend backend(open_workspace_store(folder.path()).value());
  auto epoch = with_store(backend, next_close_epoch);
  ASSERT_TRUE(epoch);
  // with_store wraps the step's own answer, so this compares the optional inside the result with
  // 1. Epoch 1 stays pending for the rest of the test.
  EXPECT_EQ(epoch.value(), 1u);

  // The exception reaches the caller unchanged. The lambda needs its return type written out,
  // because a body that only throws would be deduced as void.
  EXPECT_THROW(static_cast<void>(
                   with_store(backend, [](WorkspaceStore&) -> int { throw std::bad_alloc(); })),
               std::bad_alloc);
  EXPECT_EQ(with_store(backend, mark_workspace_blocked).error(), kStoreUnavailableMessage);
  // Epoch 1 is still pending, so this cancel would succeed if it ran. The error shows that
  // with_store turns steps away after a throw, when the store may be half changed.
  auto cancelled = with_store(backend, [](WorkspaceStore& s) { return cancel_close_epoch(s, 1); });
  EXPECT_EQ(cancelled.error(), kStoreUnavailableMessage);
}

}  // namespace
}  // namespace tellora
