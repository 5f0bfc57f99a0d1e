/*
 * Runs the workspace and document commands from a window's call down to the files on disk, with
 * scripted dialogs in place of real ones. A load has to come before a store is accepted, and an
 * opened document yields a token that a bind then spends. Tests that need to see or prepare the
 * shared store reach it through on_store, including to swap its file system or to poison it by
 * throwing. Both the refusals and what they leave behind are checked: files, backups, the count of
 * pending writes, bindings and the slot for file operations.
 */
#include "documents/document_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "app/router.h"
#include "base/blocking_step.h"
#include "commands/bounded_json.h"
#include "commands/file_access.h"
#include "documents/file_operation.h"
#include "support/commands_fixture.h"

namespace tellora {
namespace {

using OrderedJson = nlohmann::ordered_json;
using test::CommandsTest;
using test::document_file;
using test::read_bytes;
using test::run_task;
using test::write_bytes;

// A workspace text with the quotation marks and backslashes every JSON text holds.
std::string workspace(std::string_view title) {
  // The title goes in unescaped, so a caller must pass text that is already valid inside a JSON
  // string. Everything else is fixed, so equal titles give equal bytes and tests can compare whole
  // files.
  return R"({"version":1,"activeId":"doc-1","documents":[{"id":"doc-1","title":")" +
         std::string(title) +
         R"(","delta":{"ops":[{"insert":"a \"b\" \\ c\n"}]},"createdAt":"2026-01-05T09:30:00.125Z",)"
         R"("updatedAt":"2026-01-05T09:30:00.125Z","origin":"created","language":"tr",)"
         R"("attribution":{"version":1,"contributions":[],"tokens":[],"presentation":"color",)"
         R"("disclosure":true}}]})";
}

// A file system whose writes fail by throwing, as a step that does not complete.
class ThrowingFileSystem final : public platform::PosixFileSystem {
 public:
  // Throwing instead of returning -1 skips the ordinary I/O error path, so the exception leaves
  // the store's step while its write is still counted.
  ssize_t write(int, const void*, size_t) override { throw std::runtime_error("lost"); }
};

// Notes the count of workspace writes in flight while the store examines a file.
class CountingFileSystem final : public platform::PosixFileSystem {
 public:
  explicit CountingFileSystem(const std::atomic<std::uint64_t>& count) : count_(count) {}
  int lstat(const std::filesystem::path& path, struct stat* out) override {
    // Keeps the highest count because one step may examine several paths. The real lstat still
    // runs afterwards, so the store behaves as usual.
    seen = std::max(seen, count_.load());
    return PosixFileSystem::lstat(path, out);
  }
  std::uint64_t seen = 0;  // written by the store's step, read after it returned

 private:
  // Held by reference to read the live value at each lstat; a copy would stay at the count from
  // construction.
  const std::atomic<std::uint64_t>& count_;
};

using WorkspaceCommandsTest = CommandsTest;

TEST_F(WorkspaceCommandsTest, AStoreBeforeTheLoadIsRefusedUntilTheLoadRan) {
  auto file = profile_ / "workspace.json";
  // Without a load the store can't know what the file already holds, so even a well-formed text is
  // refused and no file appears.
  EXPECT_EQ(store(workspace("erken")).error(), kWorkspaceBlockedMessage);
  EXPECT_FALSE(std::filesystem::exists(file));

  // With no file yet the load answers null, which is a success, and from here on stores are
  // accepted.
  EXPECT_EQ(load().value(), OrderedJson(nullptr));
  // Malformed text is refused without blocking the store: the next call succeeds.
  EXPECT_EQ(store("{").error(), kJsonUnreadableMessage);
  ASSERT_EQ(store(workspace("ilk")).value(), OrderedJson(nullptr));
  EXPECT_EQ(read_bytes(file), workspace("ilk"));
  // The second store moves the first text, "ilk", to the previous path, so one older version stays
  // on disk.
  ASSERT_EQ(store(workspace("ikinci")).value(), OrderedJson(nullptr));
  EXPECT_EQ(read_bytes(previous_path(file)), workspace("ilk"));
}

TEST_F(WorkspaceCommandsTest, TheStoredTextComesBackByteForByte) {
  // After C++ unescaping, the title holds \" and \\, which are JSON escapes. A load that parsed
  // and wrote the text again could change such bytes.
  write_bytes(profile_ / "workspace.json", workspace("Tırnak \\\"ve\\\" ters \\\\ çizgi"));
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error();
  // The answer is one JSON string holding the file's whole text, not a parsed object, so this
  // comparison covers each byte.
  EXPECT_EQ(loaded.value(), OrderedJson(workspace("Tırnak \\\"ve\\\" ters \\\\ çizgi")));
}

TEST_F(WorkspaceCommandsTest, ABlockedStoreRefusesLoadAndStoreAndKeepsTheFile) {
  ASSERT_TRUE(load());
  ASSERT_TRUE(store(workspace("kalıcı")));
  EXPECT_EQ(block().value(), OrderedJson(nullptr));
  EXPECT_EQ(load().error(), kWorkspaceBlockedMessage);
  EXPECT_EQ(store(workspace("yeni")).error(), kWorkspaceBlockedMessage);
  EXPECT_EQ(read_bytes(profile_ / "workspace.json"), workspace("kalıcı"));
  // Blocking a store that is already blocked succeeds again, so a caller may repeat it.
  EXPECT_EQ(block().value(), OrderedJson(nullptr));
}

TEST_F(WorkspaceCommandsTest, AStoreIsCountedWhileItsWriteRuns) {
  CountingFileSystem counting(*backend_.pending_writes);
  ASSERT_TRUE(load());
  // Swapped in after the load, so seen reflects the store call alone. The store keeps a plain
  // pointer, so counting has to outlive the steps that use it.
  ASSERT_TRUE(on_store([&](WorkspaceStore& store) { store.files = &counting; }));
  EXPECT_EQ(store(workspace("x")).value(), OrderedJson(nullptr));
  // The count is 1 during the step and back to 0 afterwards. Checking only the end would also pass
  // if the write were never counted.
  EXPECT_EQ(counting.seen, 1u);
  EXPECT_EQ(backend_.pending_writes->load(), 0u);
}

TEST_F(WorkspaceCommandsTest, AWriteThatDoesNotCompleteRestoresTheCount) {
  ThrowingFileSystem throwing;
  ASSERT_TRUE(load());
  ASSERT_TRUE(on_store([&](WorkspaceStore& store) { store.files = &throwing; }));
  // The exception becomes an error answer, and the count must still drop to 0; a leftover 1 would
  // look like a write that never ends.
  EXPECT_EQ(store(workspace("x")).error(), kStepFailedMessage);
  EXPECT_EQ(backend_.pending_writes->load(), 0u);
  // The failed step poisoned the store.
  EXPECT_EQ(load().error(), kStoreUnavailableMessage);
  // A store refused because of the poison must also leave the count balanced.
  EXPECT_EQ(store(workspace("x")).error(), kStoreUnavailableMessage);
  EXPECT_EQ(backend_.pending_writes->load(), 0u);
}

TEST_F(CommandsTest, AnUntrustedWindowGetsNothingAndChangesNothing) {
  ASSERT_TRUE(load());
  write_bytes(files_ / "a.tlra", document_file("doc-1"));
  dialogs_.choose(files_ / "a.tlra");
  // The first window has another label; the others are labelled main but differ in address: an
  // added fragment, another scheme and host, or no address at all.
  const test_support::FakeWindow windows[] = {
      {"other", "tellora://localhost/index.html"},
      {"main", "tellora://localhost/index.html#top"},
      {"main", "https://tellora.localhost/"},
      {"main", std::nullopt},
  };
  for (const auto& window : windows) {
    SCOPED_TRACE(window.label() + " " + window.page_address().value_or("(none)"));
    // Answers are collected first and compared together, so the same refusal is required of each
    // command, whatever its arguments.
    std::vector<CommandAnswer> answers;
    answers.push_back(run_task(runtime_, load_workspace(backend_, runtime_, window)));
    answers.push_back(run_task(runtime_, store_workspace(backend_, runtime_, window, "{}")));
    answers.push_back(run_task(runtime_, block_workspace(backend_, runtime_, window)));
    answers.push_back(run_task(runtime_, open_document(backend_, runtime_, dialogs_, window)));
    answers.push_back(run_task(runtime_, bind_document(backend_, runtime_, window, "t", "doc-1")));
    answers.push_back(run_task(runtime_, save_document(backend_, runtime_, dialogs_, window, "x",
                                                       "txt", "a", "doc-1", true)));
    for (const auto& answer : answers) EXPECT_EQ(answer.error(), kUntrustedWindow);
  }
  // The choice queued above is still waiting, because no refused command reached a dialog. The
  // open at the end of this test uses it.
  EXPECT_TRUE(dialogs_.asked().empty());
  EXPECT_FALSE(std::filesystem::exists(profile_ / "workspace.json"));
  // The store was neither blocked nor given a slot.
  EXPECT_EQ(store(workspace("x")).value(), OrderedJson(nullptr));
  EXPECT_TRUE(open());
}

TEST_F(CommandsTest, ATokenBindsOnceAndTooLongATokenNeverReachesTheStore) {
  write_bytes(files_ / "a.tlra", document_file("doc-1"));
  dialogs_.choose(files_ / "a.tlra");
  auto token = open().value().at("token").get<std::string>();

  // A malformed id is refused before the token is spent, which is why the same token binds on the
  // next line.
  EXPECT_EQ(bind(token, "bad id").error(), kInvalidBindingMessage);
  EXPECT_EQ(bind(token, "doc-1").value(), OrderedJson(nullptr));
  EXPECT_EQ(bind(token, "doc-1").error(), kSelectionUsedMessage);
  // An unknown token of permitted length gets the same answer as a spent one.
  EXPECT_EQ(bind(std::string(80, 'a'), "doc-1").error(), kSelectionUsedMessage);

  // Poison the store: an 81-byte token is refused before the store is reached.
  EXPECT_THROW(
      static_cast<void>(on_store([](WorkspaceStore&) -> int { throw std::runtime_error("x"); })),
      std::runtime_error);
  EXPECT_EQ(bind(std::string(81, 'a'), "doc-1").error(), kInvalidSelectionMessage);
  // At 80 characters the token does reach the poisoned store, so this pair of calls fixes the
  // limit between 80 and 81.
  EXPECT_EQ(bind(std::string(80, 'a'), "doc-1").error(), kStoreUnavailableMessage);
}

TEST_F(CommandsTest, AHundredBindingsRefuseANewIdButNotABoundOne) {
  ASSERT_TRUE(on_store([](WorkspaceStore& store) {
    // Fills the table directly with doc-1 to doc-100, avoiding a hundred dialogs and files.
    for (int i = 1; i <= 100; ++i) store.bindings["doc-" + std::to_string(i)] = {};
  }));
  write_bytes(files_ / "a.tlra", document_file("doc-1"));
  auto open_token = [&] {
    dialogs_.choose(files_ / "a.tlra");
    return open().value().at("token").get<std::string>();
  };

  auto token = open_token();
  // doc-101 would be the 101st binding. The refusal still spends the token, as the next line
  // shows, so a fresh one is opened for doc-5.
  EXPECT_EQ(bind(token, "doc-101").error(), kTooManyBindingsMessage);
  EXPECT_EQ(bind(token, "doc-5").error(), kSelectionUsedMessage);

  // doc-5 already has an entry, so binding it replaces a value and the table stays at 100.
  EXPECT_EQ(bind(open_token(), "doc-5").value(), OrderedJson(nullptr));
  auto bound = on_store([](WorkspaceStore& store) { return store.bindings.at("doc-5"); }).value();
  // The binding holds the resolved path and the digest of the bytes that were read, not of the id
  // or the name.
  EXPECT_EQ(bound.path, std::filesystem::canonical(files_ / "a.tlra"));
  EXPECT_EQ(bound.digest, sha256(document_file("doc-1")));
}

TEST_F(CommandsTest, ASecondFileOperationIsRefusedWhileOneShowsItsDialog) {
  write_bytes(files_ / "a.txt", "metin");
  std::vector<CommandAnswer> during;
  dialogs_.choose_after(
      [&] {
        // These run inside the callback, while the outer open holds the slot and waits for its
        // dialog.
        during.push_back(run_task(runtime_, open_document(backend_, runtime_, dialogs_, main_)));
        during.push_back(run_task(runtime_, save_document(backend_, runtime_, dialogs_, main_, "x",
                                                          "txt", "a", "doc-1", true)));
      },
      files_ / "a.txt");
  EXPECT_EQ(open().value().at("contents"), "metin");
  // Needed before the loop: if the callback never ran, the loop over an empty list would pass
  // without checking anything.
  ASSERT_EQ(during.size(), 2u);
  for (const auto& answer : during) EXPECT_EQ(answer.error(), kFileOperationBusyMessage);
  // Only the outer open showed a dialog; the refused calls stopped before asking.
  EXPECT_EQ(dialogs_.asked().size(), 1u);
}

// A close asked for while the dialog shows moves the generation: nothing is read or written.
TEST_F(CommandsTest, ACloseRequestedWhileTheDialogShowsCancelsTheOperation) {
  write_bytes(files_ / "a.tlra", document_file("doc-1"));
  write_bytes(files_ / "b.txt", "eski");
  // Takes a close epoch and gives it up at once, so no close is pending when the dialog returns.
  // The operation must notice the moved generation, not a pending close.
  auto close_request = [&] {
    auto epoch = on_store(next_close_epoch).value();
    ASSERT_TRUE(epoch);
    ASSERT_TRUE(on_store([&](WorkspaceStore& store) { return cancel_close_epoch(store, *epoch); }));
  };

  dialogs_.choose_after(close_request, files_ / "a.tlra");
  EXPECT_EQ(open().error(), kFileOperationCancelledMessage);
  // A cancelled open leaves no selection behind, so there is nothing a later bind could use.
  EXPECT_TRUE(on_store([](WorkspaceStore& store) { return store.selections.empty(); }).value());

  dialogs_.choose_after(close_request, files_ / "b.txt");
  EXPECT_EQ(save("yeni", "txt", "doc-1", true).error(), kFileOperationCancelledMessage);
  EXPECT_EQ(read_bytes(files_ / "b.txt"), "eski");
  EXPECT_FALSE(std::filesystem::exists(previous_path(files_ / "b.txt")));

  // The slot was freed on the way out.
  dialogs_.choose(files_ / "b.txt");
  EXPECT_EQ(open().value().at("contents"), "eski");
}

}  // namespace
}  // namespace tellora
