// Fuzzes the AI providers' replies as the AI commands read them, through the program's AI
// transport over a scripted client: a connection's model list (its pages, the gateway's
// catalogue, the local runtime's own answers), a chat answer (after the local runtime's model
// details), and the gateway's billing lookup. The choice byte picks the connection among the
// eight kinds and the operation; a gateway chat also takes its mode from it. Besides crashes
// and undefined behaviour it checks what the page relies on: at most 10,000 catalogue models,
// each with a text id and a yes-or-no availability; an answer text within 64,000 units; a
// receipt for the operation asked about, with a known status and no charge above the
// reservation; answers that serialize; and no answer holding the connection's key.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "ai/ai_http_client.h"
#include "ai/billing.h"
#include "ai/catalog.h"
#include "ai/catalog_filter.h"
#include "ai/catalog_shaping.h"
#include "ai/chat.h"
#include "ai/chat_shaping.h"
#include "ai/prompts.h"
#include "ai/provider_api.h"
#include "ai/request_validation.h"
#include "commands/text_measures.h"
#include "reply_script.h"
#include "services/ai_clock.h"
#include "settings/connection_rules.h"

namespace {

using Json = nlohmann::json;
using tellora::ResolvedConnection;
using tellora::fuzz::check;
using tellora::fuzz::run_task;

const std::array<ResolvedConnection, 8> kConnections = {{
    {"c1", "O", "openai", "https://api.example.com/v1", "sk-key-12345"},
    {"c1", "R", "openrouter", "https://openrouter.example/api/v1", "or-key-12345"},
    {"c1", "A", "anthropic", "https://anthropic.example", "ant-key-12345"},
    {"c1", "X", "xai", "https://x.example/v1", "xai-key-12345"},
    {"c1", "C", "custom", "https://llm.example/v1", "custom-key-12345"},
    {"c1", "L", "custom", "http://127.0.0.1:11434", "ollama"},
    {"c1", "G", "gateway", "https://gw.example/v1", "gw-key-12345"},
    {"tellora-account", "T", "gateway", "https://gw.example/v1", "tellora_session-token"},
}};
constexpr std::size_t kLocal = 5;
constexpr std::array<const char*, 3> kModes = {"direct", "router", "connector"};
constexpr std::string_view kRequestId = "req-1";

// Time stands still: a time limit never passes, so every race ends with its work.
class StillClock final : public tellora::AiClock {
 public:
  TimePoint now() const override { return TimePoint(std::chrono::hours(1000)); }
  tellora::platform::Task<void> sleep_until(TimePoint) const override {
    co_await tellora::platform::CancelSource().wait();
  }
};

bool is_gateway(const ResolvedConnection& connection) { return connection.provider == "gateway"; }

// A page answer: it serializes, and holds no key of the length the guard searches for, but
// the local runtime's.
void check_answer(const Json& answer, const ResolvedConnection& connection, bool local) {
  const std::string text = answer.dump();
  if (!local && tellora::utf16_len(connection.key) >= 8) {
    check(text.find(connection.key) == std::string::npos);
  }
}

void check_catalog(const Json& catalog, const ResolvedConnection& connection) {
  const auto& models = catalog.at("models");
  check(models.is_array() && models.size() <= tellora::kMaxCatalogEntries);
  for (const auto& model : models) {
    check(model.at("id").is_string() && model.at("available").is_boolean());
  }
  check_answer(catalog, connection, tellora::is_local_runtime_catalog(connection, catalog));
}

void check_receipt(const Json& receipt, std::string_view key) {
  static const std::set<std::string> kStatuses = {
      "settled", "pending", "reserved", "released", "executing", "insufficient", "unknown"};
  check(receipt.at("operationId") == key &&
        kStatuses.contains(receipt.at("status").get<std::string>()));
  const auto charged = receipt.find("chargedAttach");
  const auto reserved = receipt.find("reservedAttach");
  if (charged != receipt.end() && reserved != receipt.end()) check(*charged <= *reserved);
  (void)tellora::billing_outcome_message(receipt);
}

Json chat_request(const ResolvedConnection& connection, std::string_view mode) {
  Json request = {{"requestId", kRequestId},
                  {"connectionId", connection.id},
                  {"mode", mode},
                  {"operation", "proofread"},
                  {"instruction", ""},
                  {"text", "Metin"},
                  {"modelId", "vendor/m"}};
  if (mode == "router") request.erase("modelId");
  return request;
}

Json chat_catalog(const ResolvedConnection& connection, bool local) {
  Json catalog = {
      {"connectionId", connection.id},
      {"models", Json::array({{{"id", "vendor/m"}, {"name", "Model M"}, {"available", true}}})},
      {"modes", tellora::catalog_modes(connection.provider)}};
  if (local) {
    catalog["localRuntime"] = {{"kind", "ollama"},
                               {"version", "0.5.7"},
                               {"generationTimeoutMs", tellora::kLocalGenerationTimeoutMs},
                               {"loadedModels", Json::array()}};
  }
  return catalog;
}

void read_chat(tellora::AiHttp& http, const ResolvedConnection& connection, bool local,
               std::string_view mode) {
  static const std::atomic<std::uint64_t> settings_generation{0};
  tellora::GenerationCall call;
  call.budget = std::chrono::seconds(88);
  call.client = &http;
  const StillClock clock;
  call.clock = &clock;
  call.connection = connection;
  call.request = chat_request(connection, mode);
  call.catalog = chat_catalog(connection, local);
  if (is_gateway(connection)) {
    call.idempotency_key = tellora::gateway_idempotency_key(connection.id, kRequestId);
  }
  call.settings_generation = &settings_generation;
  tellora::GenerationTrace trace;
  const auto key = call.idempotency_key;
  const auto result = run_task(tellora::request_generation(std::move(call), trace, {}));
  if (trace.billing) check_receipt(*trace.billing, *key);
  if (!result) return;
  const auto& text = result.value().at("text").get_ref<const std::string&>();
  check(!text.empty() && tellora::utf16_len(text) <= tellora::kMaxAnswerUnits);
  check(result.value().at("model").is_string());
  check_answer(result.value(), connection, local);
}

// As the generate command asks the gateway what became of an operation.
void read_billing(tellora::AiHttp& http, const ResolvedConnection& connection) {
  const std::string key = tellora::gateway_idempotency_key(connection.id, kRequestId);
  auto headers = tellora::provider_auth_headers(connection);
  check(headers.ok());
  tellora::AiHttpRequest request{"GET", "https://gw.example/api/billing/operations/" + key,
                                 std::move(headers).value(), std::nullopt,
                                 tellora::kBillingLookupLimit};
  const auto reply =
      run_task(tellora::send_api_request(http, std::move(request), connection.provider, {}));
  if (!reply) return;
  const auto receipt = tellora::extract_billing(reply.value().headers, &reply.value().body, key);
  if (receipt) check_receipt(receipt.value(), key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto script = tellora::fuzz::read_reply_script(data, size);
  const std::uint8_t choice = script.choices[0];
  std::size_t which = choice % kConnections.size();
  const unsigned operation = choice / kConnections.size() % 3;
  auto client = std::make_shared<tellora::fuzz::ScriptedHttpClient>(std::move(script.replies));
  const auto http = tellora::make_ai_http(client);
  if (operation == 0) {
    const StillClock clock;
    const auto& connection = kConnections[which];
    const auto catalog = run_task(tellora::load_model_catalog(http.get(), clock, connection, {}));
    if (catalog) check_catalog(catalog.value(), connection);
  } else if (operation == 1) {
    const auto& connection = kConnections[which];
    const char* mode = is_gateway(connection) ? kModes[choice / 24 % kModes.size()] : "direct";
    read_chat(*http, connection, which == kLocal, mode);
  } else {
    if (!is_gateway(kConnections[which])) which = kConnections.size() - 1 - which % 2;
    read_billing(*http, kConnections[which]);
  }
  return 0;
}
