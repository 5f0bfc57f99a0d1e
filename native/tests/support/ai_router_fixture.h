// A fixture for the AI commands called as the page calls them: through the router, with a
// real settings store in a temporary folder, the program's libcurl client routed to the
// fake services program, an in-memory secret store and a clock that moves only when told.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/ai_setup.h"
#include "app/router.h"
#include "config/app_configuration.h"
#include "platform/gtk_file_dialogs.h"
#include "services/ai_backend.h"
#include "settings/account_file.h"
#include "settings/credential_store.h"
#include "settings/settings_store.h"
#include "support/fake_ai_http.h"
#include "support/fake_services.h"
#include "support/fake_window.h"
#include "support/memory_secret_backend.h"
#include "support/temp_folder.h"

namespace tellora::test {

inline constexpr std::string_view kFixtureKey = "sk-router-secret-key-0001";
inline const std::string kFixtureToken = "tellora_" + std::string(43, 'T');

inline std::string chat_answer(std::string text, std::string model = "m1") {
  return nlohmann::json{
      {"model", model},
      {"choices",
       nlohmann::json::array({{{"finish_reason", "stop"}, {"message", {{"content", text}}}}})}}
      .dump();
}

inline std::string models_of(std::vector<std::string> ids) {
  nlohmann::json data = nlohmann::json::array();
  for (auto& id : ids) data.push_back({{"id", id}});
  return nlohmann::json{{"data", data}}.dump();
}

// A valid generation request of `connection` in `mode` (no model id in mode "router").
inline nlohmann::json generation_request(std::string connection, std::string mode = "direct") {
  nlohmann::json made = {{"requestId", "req-1"}, {"connectionId", connection},
                         {"mode", mode},         {"operation", "rewrite"},
                         {"instruction", ""},    {"text", "Metin burada."},
                         {"modelId", "m1"}};
  if (mode == "router") made.erase("modelId");
  return made;
}

class AiRouterFixture : public testing::Test {
 protected:
  using Json = nlohmann::json;
  using Answer = test_support::Answer;

  // `http_port` 0: any free port.
  explicit AiRouterFixture(int http_port = 0) : fake_({"corvellan.example"}, http_port) {}

  void SetUp() override {
    auto credentials = CredentialStore::create(
        std::string(config::kIdentifier), std::make_shared<test_support::MemorySecretBackend>());
    ASSERT_TRUE(credentials);
    credentials_ = credentials.value();
    auto created = create_ai_backend(folder_.path(), credentials_,
                                     {.routing = fake_.routing(), .ai_clock = clock_});
    ASSERT_TRUE(created);
    ai_ = *created.value();
    app_.states().manage(created.value());
  }

  // Calls `command` through the router; the future holds its settled answer.
  std::future<Answer> call(std::string command, Json args, std::string label = "main") {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto settled = promise->get_future();
    auto responder = std::make_shared<platform::Responder>([promise](bool ok, std::string payload) {
      promise->set_value({true, ok, payload});
    });
    platform::Invocation invocation{
        std::move(command), std::move(args),
        std::make_shared<test_support::FakeWindow>(label, "tellora://localhost/index.html"),
        std::move(responder)};
    EXPECT_TRUE(invoke_router(app_, invocation));
    return settled;
  }
  // The envelope of an answered command.
  static Json envelope(std::future<Answer> pending) {
    auto answer = pending.get();
    EXPECT_TRUE(answer.ok) << answer.payload;
    return answer.ok ? Json::parse(answer.payload) : Json();
  }
  static std::string error_of(std::future<Answer> pending) {
    auto value = envelope(std::move(pending));
    return value["ok"] == false ? value["error"]["message"].get<std::string>() : value.dump();
  }
  std::future<Answer> generate(Json request) { return call("generate", {{"request", request}}); }
  std::future<Answer> list(std::string id) { return call("list_models", {{"connectionId", id}}); }
  std::future<Answer> cancel(std::string id) { return call("cancel_ai", {{"requestId", id}}); }

  // Saves a connection (to the fake's plain port unless told otherwise); answers its id.
  std::string connect(std::string provider, std::string base_url = "") {
    if (base_url.empty())
      base_url = "http://127.0.0.1:" + std::to_string(fake_.http_port()) + "/v1";
    Json draft = {{"name", provider},
                  {"provider", provider},
                  {"baseUrl", base_url},
                  {"apiKey", std::string(kFixtureKey)}};
    auto saved = envelope(call("save_connection", {{"draft", draft}}));
    EXPECT_EQ(saved["ok"], true) << saved.dump();
    return saved["value"]["connections"].back()["id"].get<std::string>();
  }

  // A signed-in account whose session lasts an hour.
  void sign_in() {
    std::string ref = "tellora-session-" + std::string(32, 'a');
    ASSERT_TRUE(credentials_->set(ref, kFixtureToken));
    auto store = ai_.settings->lock();
    ASSERT_TRUE(store);
    Account account{"ayse@example.com", platform::system_clock()->utc_seconds() + 3600, ref};
    ASSERT_TRUE(
        write_file_atomically(**store, (*store)->account_path(), serialize_account(account)));
  }

  static Json request(std::string connection, std::string mode = "direct") {
    return generation_request(std::move(connection), std::move(mode));
  }

  void script_models(std::vector<std::string> ids, bool hold = false) {
    fake_.script("GET", "/v1/models", {{.body = models_of(ids), .hold = hold}});
  }
  // Waits until `count` replies are held and the clock has a sleeper.
  void wait_held(std::size_t count) {
    fake_.wait_held(count);
    clock_->wait_sleepers(1);
  }

  TempFolder folder_;
  FakeServices fake_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<CredentialStore> credentials_;
  AiBackend ai_;
  platform::Application app_{std::make_shared<const config::AppConfiguration>(),
                             {false, std::make_unique<platform::GtkFileDialogs>(), {}},
                             {}};
};

}  // namespace tellora::test
