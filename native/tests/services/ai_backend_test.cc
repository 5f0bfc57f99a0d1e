/*
 * Exercises the shared state behind the AI commands without a network or a system keyring. The
 * gate decides which kinds of work may run side by side, the registry counts running operations
 * and cancels them by id, and closing shuts both until it is resumed. Claims on the gate and the
 * registry are objects whose destruction gives the place back, so the scopes and temporaries in
 * these tests are part of what is tested. The command tests run coroutines to their end on a small
 * runtime.
 */
#include "services/ai_backend.h"

#include <gtest/gtest.h>

#include "ai/ai_setup.h"
#include "ai/cancel_ai.h"
#include "commands/envelope.h"
#include "settings/settings_commands.h"
#include "settings/store_step.h"
#include "support/fake_window.h"
#include "support/memory_secret_backend.h"
#include "support/run_task.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using test::run_task;

class AiBackendTest : public ::testing::Test {
 protected:
  // The runtime's threads end before anything they use goes.
  ~AiBackendTest() override { runtime.stop(); }

  void SetUp() override {
    // Secrets live in memory, so no test touches the user's real credentials.
    auto credentials =
        CredentialStore::create("com.example.tellora.vantor.preview",
                                std::make_shared<test_support::MemorySecretBackend>());
    ai = create_ai_backend(folder.path(), credentials.value()).value();
  }
  // Unwraps a command that produced an envelope. A refusal inside the envelope still counts as
  // success here and is read from its error field; parsing the dump again makes the comparison
  // independent of key order.
  nlohmann::json answer(Result<nlohmann::ordered_json> result) {
    EXPECT_TRUE(result) << result.error();
    return nlohmann::json::parse(result.value().dump());
  }

  // First, so it is freed last: the backend's transfer threads hand each answer to this
  // runtime's pools and may still hold them when the answer is taken.
  platform::Runtime runtime{2, 1};
  test::TempFolder folder;
  // Declared after folder, so this hold on the backend is dropped before the folder it was created
  // in.
  std::shared_ptr<AiBackend> ai;
  test_support::FakeWindow main{"main", "tellora://localhost/index.html"};
};

TEST_F(AiBackendTest, GateAdmitsOneGenerationAndKeepsAccountWorkApart) {
  auto request = begin_ai_request(*ai, "r1");
  ASSERT_TRUE(request);
  EXPECT_EQ(begin_ai_request(*ai, "r2").error(), kAiOrAccountBusyMessage);
  EXPECT_EQ(begin_account_operation(*ai).error(), kAiRequestBusyMessage);
  // Settings work may start beside a generation. The temporary claim ends with this statement and
  // does not block the steps below.
  EXPECT_TRUE(begin_settings_operation(*ai));
  { auto dropped = std::move(request); }
  // The block above destroyed the request, which freed the gate; without it account work would
  // still be refused.
  auto account = begin_account_operation(*ai);
  ASSERT_TRUE(account);
  EXPECT_EQ(begin_ai_request(*ai, "r3").error(), kAiOrAccountBusyMessage);
  EXPECT_EQ(news_session_generation(*ai).error(), kSessionChangingMessage);
  // No close numbered 1 was marked, so there is no answer at all, unlike the false given while a
  // marked close waits for work.
  EXPECT_EQ(ai_idle_for_close(*ai, 1).value(), std::nullopt);
}

TEST_F(AiBackendTest, ClosingRefusesNewWorkCancelsRunningWorkAndResumes) {
  // Both claims stay alive through the whole test, so the close finds running work to cancel and
  // is not yet idle.
  auto request = begin_ai_request(*ai, "r1").value();
  auto operation = register_api_operation(ai->registry, std::nullopt).value();
  auto before = news_session_generation(*ai).value();
  auto settings_generation = ai->registry->settings_generation.load();
  mark_ai_closing(*ai, 7);
  EXPECT_TRUE(request.cancel_flag()->load());
  EXPECT_TRUE(operation.cancel().cancelled());
  // Closing moves the settings generation on by one, so a value read before it no longer matches.
  EXPECT_EQ(ai->registry->settings_generation.load(), settings_generation + 1);
  EXPECT_EQ(check_ai_open(*ai).error(), kAiClosingMessage);
  EXPECT_EQ(begin_settings_operation(*ai).error(), kAiClosingMessage);
  EXPECT_EQ(news_session_generation(*ai).error(), kSessionChangingMessage);
  auto refused = run_task(runtime, get_settings(*ai, runtime, main));
  EXPECT_EQ(answer(refused)["error"]["message"], kAiClosingMessage);
  EXPECT_EQ(ai_idle_for_close(*ai, 7).value(), std::optional<bool>(false));
  // Only the number that marked the close can undo it: 6 leaves the backend closed, 7 opens it
  // again.
  resume_ai_after_close_abort(*ai, 6);
  EXPECT_FALSE(check_ai_open(*ai));
  resume_ai_after_close_abort(*ai, 7);
  EXPECT_TRUE(check_ai_open(*ai));
  // The news generation has moved on as well, so a number obtained before the aborted close cannot
  // pass as current.
  EXPECT_GT(news_session_generation(*ai).value(), before);
}

TEST_F(AiBackendTest, RegistryLimitsAndCancelsById) {
  std::vector<ApiOperation> running;
  auto generation = register_api_operation(ai->registry, "gen-1");
  ASSERT_TRUE(generation);
  EXPECT_EQ(register_api_operation(ai->registry, "gen-2").error(), kGenerationRegisteredMessage);
  // The named generation and three unnamed operations fill four places, so the next one is refused
  // until pop_back destroys one.
  for (int i = 0; i < 3; ++i) {
    running.push_back(register_api_operation(ai->registry, std::nullopt).value());
  }
  EXPECT_EQ(register_api_operation(ai->registry, std::nullopt).error(), kTooManyOperationsMessage);
  running.pop_back();
  EXPECT_TRUE(register_api_operation(ai->registry, std::nullopt));
  EXPECT_FALSE(generation.value().cancel().cancelled());
  auto cancelled = run_task(runtime, cancel_ai(*ai, main, "gen-1"));
  EXPECT_EQ(answer(cancelled).dump(), R"({"ok":true,"value":null})");
  EXPECT_TRUE(generation.value().cancel().cancelled());
  // Cancelling by id reaches only the operation registered under that id.
  EXPECT_FALSE(running[0].cancel().cancelled());
}

TEST_F(AiBackendTest, CancelAiChecksTheIdAndRemembersEarlyCancels) {
  auto refused = run_task(runtime, cancel_ai(*ai, main, std::string(101, 'a')));
  EXPECT_EQ(answer(refused)["error"]["message"], kRequestIdInvalidMessage);
  test_support::FakeWindow other{"print", "tellora://localhost/index.html"};
  // A wrong window fails the Result itself, whereas an invalid id above comes back inside an
  // envelope.
  EXPECT_EQ(run_task(runtime, cancel_ai(*ai, other, "x")).error(),
            "Bu pencerenin yerel belge erişimi yok.");
  // A cancel that arrives before its generation took the gate is not lost.
  for (int i = 0; i < 33; ++i) {
    (void)run_task(runtime, cancel_ai(*ai, main, "early-" + std::to_string(i)));
  }
  (void)run_task(runtime, cancel_ai(*ai, main, "early-5"));
  {
    // The ids early-0 to early-32 make 33 cancels, more than are remembered. Each request lives in
    // its own block so that the gate is free for the next.
    auto first = begin_ai_request(*ai, "early-0").value();
    EXPECT_FALSE(first.cancel_flag()->load());  // the oldest was dropped
  }
  {
    auto fifth = begin_ai_request(*ai, "early-5").value();
    EXPECT_TRUE(fifth.cancel_flag()->load());
  }
  // early-5 was cancelled twice, yet one request uses that up; a second remembered entry would set
  // the flag here.
  auto again = begin_ai_request(*ai, "early-5").value();
  EXPECT_FALSE(again.cancel_flag()->load());  // used up
}

TEST_F(AiBackendTest, SettingsCommandsAnswerEnvelopesAndAPoisonedStoreStaysRefused) {
  auto removed =
      answer(run_task(runtime, remove_connection(*ai, runtime, main, std::string(81, 'a'))));
  EXPECT_EQ(removed["error"]["message"], "Bağlantı kimliği geçersiz.");
  auto managed =
      answer(run_task(runtime, remove_connection(*ai, runtime, main, "tellora-account")));
  EXPECT_EQ(managed["error"]["message"], "Bu bağlantı Corvellan oturumundan yönetilir.");
  // The refusals so far come before anything is stored, and the valid save that follows shows that
  // they leave the store usable.
  auto big = answer(run_task(
      runtime, save_profile(*ai, runtime, main, {{"displayName", std::string(2'000, 'a')}})));
  EXPECT_EQ(big["error"]["message"], kPayloadTooLargeMessage);
  auto saved =
      answer(run_task(runtime, save_profile(*ai, runtime, main, {{"displayName", "Ayşe"}})));
  EXPECT_EQ(saved["value"]["profile"]["displayName"], "Ayşe");

  // A step that throws while it holds the store poisons it for the rest of the run.
  auto thrown =
      run_task(runtime, run_store_step(
                            *ai, runtime,
                            [](SettingsStore&) -> Result<int> { throw std::runtime_error("boom"); },
                            AfterStep::Nothing));
  // The exception does not escape the step: it becomes an ordinary error, and later commands meet
  // the same message in their envelopes.
  EXPECT_EQ(thrown.error(), kAiUnavailableMessage);
  auto after = answer(run_task(runtime, get_settings(*ai, runtime, main)));
  EXPECT_EQ(after["error"]["message"], kAiUnavailableMessage);
  // The throwing step must also give back its count on the gate, or the backend would look busy
  // from then on.
  EXPECT_EQ((*ai->gate->lock())->running_operations, 0u);
}

}  // namespace
}  // namespace tellora
