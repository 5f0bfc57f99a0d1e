/*
 * Sends one generation request and turns the reply into a result record. request_generation asks a
 * local runtime about thinking, prepares the request, confirms the settings are unchanged, sends,
 * then reads billing and answer and checks the result for the connection's key. `trace` is filled
 * along the way, so the caller learns how far the request got, its status and its billing even
 * when the result is a failure.
 */
#include "ai/chat.h"

#include <fmt/format.h>

#include <ctime>

#include "ai/api_reply.h"
#include "ai/billing.h"
#include "ai/catalog_filter.h"
#include "ai/chat_shaping.h"
#include "ai/prompts.h"
#include "ai/provider_api.h"
#include "ai/request_validation.h"
#include "ai/text_rules.h"
#include "commands/json_fields.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

// The request as it leaves: headers, body and address, or the first refusal.
Result<AiHttpRequest> prepare_request(const GenerationCall& call, bool switch_off_thinking) {
  auto prompt = build_prompt(call.request);
  if (!prompt) return prompt.failure();
  auto headers = provider_auth_headers(call.connection);
  if (!headers) return headers.failure();
  Json body =
      build_chat_body(call.connection.provider, call.request, prompt.value(), switch_off_thinking);
  AiHttpRequest request;
  request.method = "POST";
  request.headers = std::move(headers).value();
  request.limit = kChatReplyLimit;
  if (call.idempotency_key) {
    // The key is sent as a header value, where a line break would end the header, so such a key is
    // refused first.
    if (!is_printable_ascii(*call.idempotency_key)) return fail(kApiConnectionMessage);
    for (auto& header : gateway_request_headers(*call.idempotency_key, call.budget,
                                                string_or_empty(call.request, "mode"))) {
      request.headers.push_back(std::move(header));
    }
  }
  // dump() throws on a string that is not valid UTF-8; caught here, it becomes an ordinary
  // refusal.
  try {
    request.body = body.dump();
  } catch (const Json::exception&) {
    return fail(kRequestUnpreparedMessage);
  }
  // Measured on the serialized text, so escapes count: a line feed in a message takes two bytes.
  if (request.body->size() > kMaxChatBodyBytes) return fail(kRequestTooLargeMessage);
  return request;
}

Result<Json> answer_of(const GenerationCall& call, const ApiReply& reply, bool local_runtime) {
  auto text = extract_answer_text(call.connection.provider, reply.body, local_runtime);
  if (!text) return text.failure();
  auto model = serving_model(reply.body, reply.headers);
  if (!model) return model.failure();
  std::string mode = string_or_empty(call.request, "mode");
  // In `connector` mode the serving model must equal the requested id exactly, letter case
  // included; other modes accept whichever model answered.
  if (call.connection.provider == "gateway" && mode == "connector" &&
      model.value() != string_or_empty(call.request, "modelId")) {
    return fail(kOtherModelServedMessage);
  }
  Json result = {{"requestId", string_or_empty(call.request, "requestId")},
                 {"connectionId", call.connection.id},
                 {"mode", mode},
                 {"text", std::move(text).value()},
                 {"model", model.value()},
                 {"createdAt", utc_timestamp_millis()}};
  if (auto alias = model_alias(call.catalog, model.value())) result["modelAlias"] = *alias;
  return result;
}

}  // namespace

// Seconds and milliseconds come from one clock reading, since two could straddle a second
// boundary. Seven milliseconds print as `.007Z`. gmtime_r fills a local struct, which keeps
// concurrent calls apart.
std::string utc_timestamp_millis() {
  auto now = std::chrono::system_clock::now();
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
}

// `trace` is a reference used across suspensions, so it must outlive the task; `call` is held by
// value.
platform::Task<Result<Json>> request_generation(GenerationCall call, GenerationTrace& trace,
                                                platform::CancelSource cancel) {
  bool switch_off_thinking = false;
  // Only a catalogue with `localRuntime` costs this extra request. If it fails, the switch stays
  // false and the generation still goes out.
  if (call.catalog.contains("localRuntime")) {
    std::string path = "/api/show";
    Json body = {{"model", call.request.value("modelId", Json())}};
    auto show = co_await query_local_runtime(call.client, *call.clock, call.connection,
                                             std::move(path), std::move(body), cancel);
    switch_off_thinking = show && reports_thinking(*show);
  }
  auto request = prepare_request(call, switch_off_thinking);
  if (!request) co_return request.failure();
  // Compared after the last wait before sending: the settings may have changed during the
  // `/api/show` query, and the request would then use an outdated connection.
  if (call.settings_generation->load() != call.settings_snapshot) {
    co_return fail(kSettingsChangedMessage);
  }

  // Set before the client and address checks, so true means the request was ready to go, not that
  // the provider received it.
  trace.sent = true;
  if (call.client == nullptr) co_return fail(kAiClientUnavailableMessage);
  std::string_view endpoint =
      call.connection.provider == "anthropic" ? "messages" : "chat/completions";
  auto url = join_api_url(call.connection, endpoint);
  if (!url) co_return url.failure();
  request.value().url = url.value().href();
  auto response = co_await call.client->send(std::move(request).value(), cancel);
  if (response.end != AiHttpEnd::Answered && response.end != AiHttpEnd::TooLarge) {
    co_return fail(kApiConnectionMessage);
  }

  trace.reply_status = static_cast<std::uint16_t>(response.status);
  if (call.connection.id == kManagedConnectionId && response.status == 401) {
    co_return fail(kSessionExpiredMessage);
  }
  // Billing is taken from the headers before the reply is judged, so a charge stays on the trace
  // even if the reply proves to be an error. The later reading, which also sees the body, replaces
  // it.
  if (call.idempotency_key) {
    auto billing = extract_billing(response.headers, nullptr, *call.idempotency_key);
    if (!billing) co_return billing.failure();
    trace.billing = std::move(billing).value();
  }
  auto reply = read_api_response(response, call.connection.provider);
  if (!reply) co_return reply.failure();
  if (call.idempotency_key) {
    auto billing =
        extract_billing(reply.value().headers, &reply.value().body, *call.idempotency_key);
    if (!billing) co_return billing.failure();
    trace.billing = std::move(billing).value();
  }

  bool local_runtime = call.catalog.contains("localRuntime");
  auto result = answer_of(call, reply.value(), local_runtime);
  if (!result) co_return result.failure();
  if (trace.billing) result.value()["billing"] = *trace.billing;
  // Runs after billing is added so that its strings are searched too.
  auto echo = reject_key_echo(result.value(), call.connection,
                              is_local_runtime_catalog(call.connection, call.catalog));
  if (!echo) co_return echo.failure();
  co_return std::move(result).value();
}

}  // namespace tellora
