/*
 * Checks the bookkeeping that decides whether a help request may start, with no router, server or
 * clock involved. `enter` asks for a registration and keeps it in `held_`, which makes the request
 * count as running until the entry is removed; `pass` removes it at once. Cancels, closing marks
 * and registrations meet in the backend's gate, so the order of calls within a test is what is
 * being tested.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "help/help_backend.h"

namespace tellora {
namespace {

constexpr auto kQuestion = HelpKind::Question;
constexpr auto kLookup = HelpKind::Lookup;

// Entries in `held_` stand in the order of admission, and a refused request adds none; the tests
// that use an index or `back` rely on this.
class HelpGateTest : public testing::Test {
 protected:
  // The registration's refusal text, or "(registered)" (the registration is kept).
  std::string enter(HelpKind kind, const std::string& id) {
    auto registered = register_help_request(help_, kind, id);
    if (!registered) return registered.error();
    held_.push_back(std::move(registered).value());
    return "(registered)";
  }
  // Registers and lets go at once.
  std::string pass(HelpKind kind, const std::string& id) {
    auto outcome = enter(kind, id);
    // Removes just the entry that `enter` added, so requests admitted earlier keep running.
    if (outcome == "(registered)") held_.pop_back();
    return outcome;
  }

  HelpBackend help_;
  std::vector<HelpRegistration> held_;
};

TEST_F(HelpGateTest, AnEarlyCancelRefusesItsRequestOnceAndKindsStayApart) {
  cancel_help_request(help_, kQuestion, "a");
  EXPECT_EQ(pass(kLookup, "a"), "(registered)");
  EXPECT_EQ(pass(kQuestion, "a"), "Yardım isteği iptal edildi.");
  // The refusal above used the stored cancel up, so the same id is now admitted.
  EXPECT_EQ(pass(kQuestion, "a"), "(registered)");

  cancel_help_request(help_, kLookup, "b");
  cancel_help_request(help_, kLookup, "b");  // kept once
  // Had the double cancel been stored twice, this refusal would use up one copy and the next call
  // would be refused as well.
  EXPECT_EQ(pass(kLookup, "b"), "Kaynak araması iptal edildi.");
  EXPECT_EQ(pass(kLookup, "b"), "(registered)");
}

TEST_F(HelpGateTest, KeepsTheLast32EarlyCancels) {
  // Stores id-0 to id-32, 33 in all, which pushes out the oldest, id-0, and leaves id-1 to id-32.
  for (int i = 0; i < 33; ++i) cancel_help_request(help_, kLookup, "id-" + std::to_string(i));
  EXPECT_EQ(pass(kLookup, "id-0"), "(registered)");
  EXPECT_EQ(pass(kLookup, "id-1"), "Kaynak araması iptal edildi.");
  EXPECT_EQ(pass(kLookup, "id-32"), "Kaynak araması iptal edildi.");
}

TEST_F(HelpGateTest, IgnoresMalformedIdsInCancels) {
  // Registering does not check the id's form here, so being admitted shows that the cancel was not
  // stored.
  for (std::string id : {std::string(101, 'a'), std::string(), std::string("a.b"),
                         std::string("a b"), std::string("ş")}) {
    cancel_help_request(help_, kQuestion, id);
    EXPECT_EQ(pass(kQuestion, id), "(registered)") << id;
  }
  std::string longest(100, 'a');
  cancel_help_request(help_, kQuestion, longest);
  EXPECT_EQ(pass(kQuestion, longest), "Yardım isteği iptal edildi.");
}

TEST_F(HelpGateTest, AdmitsOneQuestionAndThreeLookups) {
  EXPECT_EQ(enter(kQuestion, "q1"), "(registered)");
  EXPECT_EQ(enter(kQuestion, "q2"), "Önce devam eden yardım sorusunu bekle veya iptal et.");
  EXPECT_EQ(enter(kLookup, "l1"), "(registered)");
  // Refused with two places still free, because this id is already running; the text is the same
  // as for a full gate.
  EXPECT_EQ(enter(kLookup, "l1"), "Devam eden kaynak aramasını bekle veya iptal et.");
  EXPECT_EQ(enter(kLookup, "l2"), "(registered)");
  EXPECT_EQ(enter(kLookup, "l3"), "(registered)");
  EXPECT_EQ(enter(kLookup, "l4"), "Devam eden kaynak aramasını bekle veya iptal et.");
  held_.pop_back();  // l3 ends and frees its slot
  EXPECT_EQ(enter(kLookup, "l4"), "(registered)");
}

TEST_F(HelpGateTest, CancellingARunningRequestFiresItWithoutRememberingIt) {
  ASSERT_EQ(enter(kLookup, "a"), "(registered)");
  EXPECT_FALSE(held_.back().cancel().cancelled());
  cancel_help_request(help_, kQuestion, "a");  // the other kind
  EXPECT_FALSE(held_.back().cancel().cancelled());
  // A second cancel of a running request changes nothing and is not stored for later either, as
  // the last line confirms.
  cancel_help_request(help_, kLookup, "a");
  cancel_help_request(help_, kLookup, "a");
  EXPECT_TRUE(held_.back().cancel().cancelled());
  held_.clear();
  EXPECT_EQ(pass(kLookup, "a"), "(registered)");
}

TEST_F(HelpGateTest, ClosingCancelsEverythingAndOnlyItsOwnAbortReopens) {
  ASSERT_EQ(enter(kQuestion, "q"), "(registered)");
  ASSERT_EQ(enter(kLookup, "l"), "(registered)");
  // The number names this closing attempt, and an abort has to carry the same one: 6 leaves the
  // gate shut, 7 opens it.
  mark_help_closing(help_, 7);
  EXPECT_TRUE(held_[0].cancel().cancelled());
  EXPECT_TRUE(held_[1].cancel().cancelled());
  EXPECT_EQ(pass(kLookup, "m"), "Pencere kapanıyor. İşlem başlatılmadı.");
  // The closing mark does not stop cancels from being remembered.
  cancel_help_request(help_, kLookup, "later");
  resume_help_after_close_abort(help_, 6);
  // The question "q" is still held, yet the closing text comes back, so closing is checked before
  // the limit.
  EXPECT_EQ(pass(kQuestion, "x"), "Pencere kapanıyor. İşlem başlatılmadı.");
  resume_help_after_close_abort(help_, 7);
  // Reopening does not end the cancelled requests; "q" would still fill the single question place
  // if it were not let go here.
  held_.clear();
  EXPECT_EQ(pass(kQuestion, "x"), "(registered)");
  EXPECT_EQ(pass(kLookup, "later"), "Kaynak araması iptal edildi.");
}

TEST_F(HelpGateTest, APoisonedGateRefusesWithTheConnectionTextAndIgnoresTheRest) {
  ASSERT_EQ(enter(kLookup, "running"), "(registered)");
  try {
    // The exception leaves the block while the lock is held, and that is what poisons the gate.
    auto held = help_.gate()->lock();
    throw std::runtime_error("left half done");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(pass(kQuestion, "q"),
            "Yardım asistanına bağlanılamadı. İnternet bağlantınızı kontrol edip tekrar deneyin.");
  EXPECT_EQ(pass(kLookup, "l"),
            "Kaynak hizmetine bağlanılamadı. İnternet bağlantınızı kontrol edip tekrar deneyin.");
  // With a poisoned gate these three calls return without throwing and without effect, so the
  // running lookup stays uncancelled.
  cancel_help_request(help_, kLookup, "running");
  mark_help_closing(help_, 3);
  resume_help_after_close_abort(help_, 3);
  EXPECT_FALSE(held_.back().cancel().cancelled());
  held_.clear();  // the key stays, the drop does not fail
}

TEST_F(HelpGateTest, ARegistrationKeepsTheGateAlive) {
  // Declared outside the block so that it outlives the backend; the registration itself has to
  // hold on to the gate.
  std::optional<HelpRegistration> kept;
  {
    HelpBackend short_lived;
    auto registered = register_help_request(short_lived, kQuestion, "a");
    ASSERT_TRUE(registered);
    kept.emplace(std::move(registered).value());
  }
  kept.reset();  // removes its key from a gate the backend no longer holds
}

}  // namespace
}  // namespace tellora
