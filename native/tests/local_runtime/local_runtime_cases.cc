// A local model runtime is known by its fixed address "localhost:11434", so these cases
// put the fake services on that port. They run only inside a network namespace of their
// own (run-in-own-network.sh, registered with CTest), where the port is free.
#include <gtest/gtest.h>

#include "ai/ai_commands.h"
#include "support/ai_key_check.h"
#include "support/ai_router_fixture.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using test::chat_answer;
using test::models_of;
using namespace std::chrono_literals;

constexpr int kRuntimePort = 11434;

// Starts the shared fixture on the runtime's port and connects a "custom" provider to it before
// each test. The tests pass id_ to list() and request() to name that connection.
class LocalRuntimeTest : public test::AiRouterFixture {
 protected:
  LocalRuntimeTest() : AiRouterFixture(kRuntimePort) {}

  void SetUp() override {
    AiRouterFixture::SetUp();
    id_ = connect("custom", "http://localhost:11434/v1");
  }
  // Scripts the two probes that follow the model list. With hold_version the version reply is kept
  // back, which lets a test move the clock while the probe is waiting.
  void script_runtime(std::string version, bool hold_version = false) {
    fake_.script("GET", "/api/version",
                 {{.body = Json{{"version", version}}.dump(), .hold = hold_version}});
    fake_.script("GET", "/api/ps",
                 {{.body = R"({"models":[{"model":"m1","context_length":8192}]})"}});
  }
  // The paths in the order the requests were recorded, for tests where the sequence matters.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& record : fake_.requests()) out.push_back(record["path"]);
    return out;
  }

  std::string id_;
};

TEST_F(LocalRuntimeTest, TheCatalogueProbesTheRuntimeWithoutTheKey) {
  struct Case {
    std::string version;
    bool noted;
  };
  // Three numeric parts are recognised, also with a suffix such as "-rc1". Two parts or a leading
  // "v" are not, and then the listing still succeeds but carries no localRuntime.
  const Case cases[] = {{"0.12.3", true}, {"0.12.3-rc1", true}, {"0.12", false}, {"v1.2.3", false}};
  for (const auto& c : cases) {
    // Each round starts afresh, because the indexes used below count from the first request of
    // this round.
    fake_.reset();
    script_models({"m1"});
    script_runtime(c.version);
    auto listed = envelope(list(id_));
    ASSERT_EQ(listed["ok"], true) << listed.dump();
    auto catalogue = listed["value"];
    EXPECT_EQ(catalogue.contains("localRuntime"), c.noted) << c.version;
    if (c.noted) {
      EXPECT_EQ(catalogue["localRuntime"]["version"], c.version);
      EXPECT_EQ(catalogue["localRuntime"]["generationTimeoutMs"], 300000);
      EXPECT_EQ(catalogue["localRuntime"]["loadedModels"],
                Json::parse(R"([{"id":"m1","contextLength":8192}])"));
    }
    auto requests = fake_.requests();
    // The size is asserted before requests[1] is read. Request 0 is the model list, so the version
    // probe comes at index 1.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[1]["path"], "/api/version");
    EXPECT_EQ(test::header_of(requests[1], "host"), "localhost:11434");
    test::expect_key_only_in_key_header(requests, std::string(test::kFixtureKey),
                                        "localhost:11434");
  }
}

TEST_F(LocalRuntimeTest, AThinkingModelIsToldNotToReason) {
  script_models({"m1"});
  script_runtime("0.12.3");
  fake_.script("POST", "/api/show", {{.body = R"({"capabilities":["completion","thinking"]})"}});
  fake_.script("POST", "/v1/chat/completions", {{.body = chat_answer("Tamam")}});
  auto done = envelope(generate(request(id_)));
  ASSERT_EQ(done["ok"], true) << done.dump();
  // The runtime is identified first, then asked about the model, and the chat goes last. The
  // indexes 3 and 4 below depend on this order.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/models", "/api/version", "/api/ps", "/api/show",
                                               "/v1/chat/completions"}));
  auto requests = fake_.requests();
  EXPECT_EQ(requests[3]["body"], R"({"model":"m1"})");
  auto chat = Json::parse(requests[4]["body"].get<std::string>());
  // The "thinking" capability in the /api/show reply is what brings in this field; the second half
  // of the test drops that capability and expects the field to be absent.
  EXPECT_EQ(chat["reasoning_effort"], "none");
  test::expect_key_only_in_key_header(requests, std::string(test::kFixtureKey), "localhost:11434");
  // The key must not leak into the answer handed back to the page either.
  EXPECT_EQ(done.dump().find(test::kFixtureKey), std::string::npos);

  // A model that does not think gets no such field.
  fake_.reset();
  script_models({"m1"});
  script_runtime("0.12.3");
  fake_.script("POST", "/api/show", {{.body = R"({"capabilities":["completion"]})"}});
  fake_.script("POST", "/v1/chat/completions", {{.body = chat_answer("Tamam")}});
  ASSERT_EQ(envelope(generate(request(id_)))["ok"], true);
  EXPECT_FALSE(
      Json::parse(fake_.requests().back()["body"].get<std::string>()).contains("reasoning_effort"));
}

TEST_F(LocalRuntimeTest, AVersionProbeGivesUpAfterFiveSeconds) {
  script_models({"m1"});
  script_runtime("0.12.3", true);
  auto pending = list(id_);
  // The probe has to be waiting before the clock moves, or the four seconds would pass before its
  // time limit began.
  wait_held(1);
  clock_->advance(4s);
  // The 100 ms here are real time, unlike the seconds on the test's clock. At four seconds the
  // listing is still pending; the fifth ends the probe.
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
  clock_->advance(1s);
  auto listed = envelope(std::move(pending));
  ASSERT_EQ(listed["ok"], true) << listed.dump();
  // Giving up on the probe does not fail the listing, which is returned without the runtime's
  // details.
  EXPECT_FALSE(listed["value"].contains("localRuntime"));
  fake_.release();
}

// The runtime gets 300 seconds for the answer, however long its catalogue took.
TEST_F(LocalRuntimeTest, TheAnswerGetsThreeHundredSeconds) {
  script_models({"m1"}, true);
  script_runtime("0.12.3");
  // A reply without a capability list does not stop the generation from reaching the chat request.
  fake_.script("POST", "/api/show", {{.body = "{}"}});
  fake_.script("POST", "/v1/chat/completions", {{.body = chat_answer("geç"), .hold = true}});
  auto pending = generate(request(id_));
  wait_held(1);
  // These 80 seconds pass while the model list is held, before the chat request exists.
  clock_->advance(80s);
  fake_.release();
  // The fifth request is the chat, after the model list, version, loaded models and model details.
  // It must be held before the clock moves again.
  fake_.wait_for(5);
  wait_held(1);
  // At this point 379 seconds have passed in total but 299 since the chat began, and the answer is
  // still awaited. One more second makes 300 and brings the timeout message.
  clock_->advance(299s);
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
  clock_->advance(1s);
  EXPECT_EQ(error_of(std::move(pending)), kLocalTimeoutMessage);
  fake_.release();
}

}  // namespace
}  // namespace tellora
