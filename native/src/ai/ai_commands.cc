/*
 * Runs text generation and model listing for one stored connection and wraps the outcome in an
 * envelope. Both resolve the connection, register an API operation and then fetch the model
 * catalogue under a time limit; generation goes on to check the chosen model and send the chat
 * call. The settings generation is compared around the waits, so a result obtained under older
 * settings is dropped. When a gateway generation fails after its request left, the billing state
 * is looked up and worked into the error text.
 */
#include "ai/ai_commands.h"

#include "ai/ai_http_client.h"
#include "ai/billing.h"
#include "ai/catalog.h"
#include "ai/chat.h"
#include "ai/prompts.h"
#include "ai/provider_api.h"
#include "ai/request_validation.h"
#include "commands/envelope.h"
#include "commands/json_fields.h"
#include "commands/route_table.h"
#include "settings/connection_rules.h"
#include "settings/store_step.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The remote budget covers catalogue and chat together, while the local budget covers the chat
// call alone.
constexpr auto kCatalogLimit = 90s;
constexpr auto kRemoteBudget = 90s;
constexpr auto kLocalBudget = 300s;
constexpr auto kBillingLookupTime = 5s;

// The stored connection, read under the settings store's lock on the blocking pool.
platform::Task<Result<ResolvedConnection>> resolve_connection_step(const AiBackend& ai,
                                                                   platform::Runtime& runtime,
                                                                   std::string id) {
  auto step = run_store_step(
      ai, runtime, [id](SettingsStore& store) { return resolve_stored_connection(store, id); },
      AfterStep::Nothing);
  co_return co_await std::move(step);
}

nlohmann::ordered_json envelope(const Result<Json>& outcome) {
  return nlohmann::ordered_json(wrap_command_result(outcome));
}

// Every available model id, or any available model in mode "router".
Result<> check_catalog_model(const Json& catalog, const Json& request) {
  auto models = catalog.find("models");
  if (models == catalog.end() || !models->is_array()) return fail(kCatalogInvalidMessage);
  bool router = string_or_empty(request, "mode") == "router";
  std::string wanted = string_or_empty(request, "modelId");
  for (const auto& model : *models) {
    // Only a boolean true makes a model available; a missing field or the string "true" is passed
    // over.
    if (!model.is_object() || model.value("available", Json()) != true) continue;
    // Outside router mode a request without "modelId" matches nothing, even a model whose own id
    // is empty.
    if (router || (request.contains("modelId") && model.value("id", Json()) == wanted)) return {};
  }
  return fail(kModelNotAvailableMessage);
}

// What the gateway reports of the operation `key`, fetched beside its "/v1" root.
platform::Task<Result<Json>> lookup_billing_status(std::shared_ptr<AiHttp> http,
                                                   ResolvedConnection connection, std::string key,
                                                   platform::CancelSource cancel) {
  auto models = join_api_url(connection, "models");
  if (!models) co_return fail(kBillingAddressMessage);
  platform::Url url = std::move(models).value();
  constexpr std::string_view kSuffix = "/v1/models";
  // The suffix must be there before its length is subtracted below. With key "abc",
  // "/gw/v1/models" becomes "/gw/api/billing/operations/abc".
  if (!url.path.ends_with(kSuffix)) co_return fail(kBillingAddressMessage);
  url.path =
      url.path.substr(0, url.path.size() - kSuffix.size()) + "/api/billing/operations/" + key;
  if (!http) co_return fail(kAiClientUnavailableMessage);
  auto headers = provider_auth_headers(connection);
  if (!headers) co_return headers.failure();
  AiHttpRequest request{"GET", url.href(), std::move(headers).value(), std::nullopt,
                        kBillingLookupLimit};
  auto reply =
      co_await send_api_request(*http, std::move(request), connection.provider, std::move(cancel));
  if (!reply) co_return reply.failure();
  co_return extract_billing(reply.value().headers, &reply.value().body, key);
}

// Decides whether a failed generation may still have been carried out or charged. An unfinished
// billing status settles it first, so a 429 reported as "pending" is unclear, while a 429 without
// such a status is clear. No reply at all is unclear, and so is a 200, because this is asked only
// after the generation failed: the provider answered, yet the result was not accepted.
bool is_unclear(const GenerationTrace& trace) {
  std::string status = trace.billing ? string_or_empty(*trace.billing, "status") : std::string();
  if (status == "pending" || status == "executing" || status == "reserved") return true;
  if (!trace.reply_status) return true;
  int code = *trace.reply_status;
  return (code >= 200 && code <= 399) || code == 409 || (code >= 500 && code <= 599);
}

// The failure text with what became of the money, for a gateway request that left.
platform::Task<std::string> with_billing_outcome(std::string error, std::shared_ptr<AiHttp> http,
                                                 const AiClock& clock,
                                                 const ResolvedConnection& connection,
                                                 const std::string& key,
                                                 const GenerationTrace& trace) {
  bool unclear = is_unclear(trace);
  bool insufficient = trace.billing && string_or_empty(*trace.billing, "status") == "insufficient";
  // The error stays as it is when nothing was sent, or when the reply is clear and billing does
  // not say "insufficient".
  if (!trace.sent || (!unclear && !insufficient)) co_return error;
  // Used when the lookup fails or is not needed: the billing data that came with the reply, or
  // else status "unknown" under this key.
  Json fallback =
      trace.billing ? *trace.billing : Json{{"operationId", key}, {"status", "unknown"}};
  Json billing = fallback;
  if (unclear) {
    std::function<platform::Task<Result<Json>>(platform::CancelSource)> step =
        [http, connection, key](platform::CancelSource transfer) {
          return lookup_billing_status(http, connection, key, std::move(transfer));
        };
    // The run's own cancel source is not passed, so a generation that failed because it was
    // cancelled can still learn its billing state; the five-second limit bounds the extra wait.
    auto looked_up = co_await run_cancellable<Json>(clock, kBillingLookupTime, {},
                                                    kAiCancelledMessage, std::move(step));
    if (looked_up) billing = std::move(looked_up).value();
  }
  std::string outcome = billing_outcome_message(billing);
  // Insufficient funds explain the failure by themselves, so that message replaces the error;
  // other outcomes are added after it.
  if (string_or_empty(billing, "status") == "insufficient") co_return outcome;
  co_return error + " " + outcome;
}

// What one generation needs once its checks have passed. catalog_and_chat and its lambdas hold it
// by reference, so it must outlive their awaits; run_generate keeps it in its own frame.
struct Generation {
  AiBackend ai;
  std::shared_ptr<const AiClock> clock;
  std::shared_ptr<AiHttp> http;
  ResolvedConnection connection;
  Json request;
  std::optional<std::string> key;
  std::uint64_t snapshot = 0;
  platform::CancelSource cancel;
};

// Steps 12 to 19: catalogue, budget, chat call and the checks around them.
platform::Task<Result<Json>> catalog_and_chat(Generation& run, GenerationTrace& trace) {
  const AiClock& clock = *run.clock;
  auto start = clock.now();
  std::function<platform::Task<Result<Json>>(platform::CancelSource)> fetch =
      [&run](platform::CancelSource transfer) {
        return load_model_catalog(run.http.get(), *run.clock, run.connection, std::move(transfer));
      };
  auto catalog = co_await run_cancellable<Json>(clock, kCatalogLimit, run.cancel,
                                                kCatalogTimeoutMessage, std::move(fetch));
  if (!catalog) co_return catalog.failure();
  if (auto listed = check_catalog_model(catalog.value(), run.request); !listed) {
    co_return listed.failure();
  }
  const auto& generation = run.ai.registry->settings_generation;
  // Settings changed during the catalogue fetch stop the run here, before the chat request is
  // made.
  if (generation.load() != run.snapshot) co_return fail(kSettingsChangedMessage);

  std::chrono::nanoseconds budget = kLocalBudget;
  std::string_view timeout_text = kLocalTimeoutMessage;
  // The catalogue itself tells local from remote. A local model gets the full 300 s however long
  // the catalogue took; a remote one gets what is left of 90 s, so a 30 s catalogue leaves 60 s
  // for the chat.
  if (!catalog.value().contains("localRuntime")) {
    auto elapsed = clock.now() - start;
    if (elapsed > kRemoteBudget) co_return fail(kBudgetUsedByCatalogMessage);
    budget = kRemoteBudget - elapsed;
    timeout_text = kRemoteTimeoutMessage;
  }
  if (run.cancel.cancelled()) co_return fail(kAiCancelledMessage);
  GenerationCall call{budget,          run.http.get(), &clock,      run.connection, run.request,
                      catalog.value(), run.key,        &generation, run.snapshot};
  // The trace is filled through a reference to the caller's object, so what was sent and answered
  // is still known there when this step times out or fails.
  std::function<platform::Task<Result<Json>>(platform::CancelSource)> chat =
      [call = std::move(call), &trace](platform::CancelSource transfer) {
        return request_generation(call, trace, std::move(transfer));
      };
  auto result =
      co_await run_cancellable<Json>(clock, budget, run.cancel, timeout_text, std::move(chat));
  if (!result) co_return result.failure();
  // Even a finished answer is dropped after a cancel or a settings change. For the gateway that
  // failure still goes through the billing lookup, since the work may have been charged.
  if (run.cancel.cancelled()) co_return fail(kAiCancelledMessage);
  if (generation.load() != run.snapshot) co_return fail(kSettingsChangedMessage);
  co_return result;
}

// Steps 1 to 20 of the command; the caller wraps the outcome.
platform::Task<Result<Json>> run_generate(AiBackend ai, platform::Runtime& runtime,
                                          std::shared_ptr<const AiClock> clock, Json request) {
  if (auto size = check_payload_size(request, kMaxGenerationRequestBytes); !size) {
    co_return size.failure();
  }
  std::string request_id = string_or_empty(request, "requestId");
  if (!is_identifier(request_id, 100, true)) co_return fail(kRequestIdInvalidMessage);
  std::string connection_id = string_or_empty(request, "connectionId");
  if (!is_identifier(connection_id, 80, false)) co_return fail(kConnectionIdInvalidMessage);

  // Taken before the first suspension, so the slot's flag can record a cancel while no API
  // operation is registered yet.
  auto slot = begin_ai_request(ai, request_id);
  if (!slot) co_return slot.failure();
  if (auto open = check_ai_open(ai); !open) co_return open.failure();
  auto connection = co_await resolve_connection_step(ai, runtime, connection_id);
  if (!connection) co_return connection.failure();
  const CancelFlag& cancelled = slot.value().cancel_flag();
  if (cancelled->load()) co_return fail(kCancelledBeforeStartMessage);
  if (auto usable = check_resolved_connection(connection.value()); !usable) {
    co_return usable.failure();
  }
  if (auto valid = validate_generation_request(request, connection.value()); !valid) {
    co_return valid.failure();
  }

  // Read before registering, so a settings change from here on shows up in the later comparisons.
  std::uint64_t snapshot = ai.registry->settings_generation.load();
  auto operation = register_api_operation(ai.registry, request_id);
  if (!operation) co_return operation.failure();
  // A cancel that arrived after the flag check above but before registration found no operation to
  // stop; passing it on here makes the new operation start out cancelled.
  if (cancelled->load()) cancel_api_operation(*ai.registry, request_id);

  Generation run{ai,
                 clock,
                 make_ai_http(operation.value().client()),
                 connection.value(),
                 std::move(request),
                 std::nullopt,
                 snapshot,
                 operation.value().cancel()};
  // Only gateway runs get a key, and its presence later decides whether a failure is given a
  // billing outcome.
  if (run.connection.provider == "gateway") {
    run.key = gateway_idempotency_key(run.connection.id, request_id);
  }
  GenerationTrace trace;
  auto result = co_await catalog_and_chat(run, trace);
  if (result || !run.key) co_return result;
  co_return fail(co_await with_billing_outcome(result.error(), run.http, *clock, run.connection,
                                               *run.key, trace));
}

// Steps 2 to 13 of the command; the caller wraps the outcome.
platform::Task<Result<Json>> run_list_models(AiBackend ai, platform::Runtime& runtime,
                                             std::shared_ptr<const AiClock> clock,
                                             std::string connection_id) {
  if (!is_identifier(connection_id, 80, false)) co_return fail(kConnectionIdInvalidMessage);
  const auto& generation = ai.registry->settings_generation;
  std::uint64_t start = generation.load();
  if (auto open = check_ai_open(ai); !open) co_return open.failure();
  auto connection = co_await resolve_connection_step(ai, runtime, connection_id);
  if (!connection) co_return connection.failure();
  // Asked again because a close may have begun while the connection was being resolved.
  if (auto open = check_ai_open(ai); !open) co_return open.failure();
  if (auto usable = check_resolved_connection(connection.value()); !usable) {
    co_return usable.failure();
  }
  std::uint64_t registered = generation.load();
  auto operation = register_api_operation(ai.registry, std::nullopt);
  if (!operation) co_return operation.failure();
  // Catches a settings change during resolution: if start was 7 and a save made it 8, the resolved
  // connection may be outdated, although the value read just before registering is already 8.
  if (generation.load() != start) co_return fail(kSettingsChangedMessage);

  auto http = make_ai_http(operation.value().client());
  std::function<platform::Task<Result<Json>>(platform::CancelSource)> fetch =
      [http, clock, resolved = connection.value()](platform::CancelSource transfer) {
        return load_model_catalog(http.get(), *clock, resolved, std::move(transfer));
      };
  auto catalog = co_await run_cancellable<Json>(*clock, kCatalogLimit, operation.value().cancel(),
                                                kCatalogTimeoutMessage, std::move(fetch));
  if (!catalog) co_return catalog.failure();
  // The same comparison after the fetch keeps a catalogue of the earlier settings from being
  // returned.
  if (generation.load() != registered) co_return fail(kSettingsChangedMessage);
  co_return catalog;
}

}  // namespace

platform::Task<Result<nlohmann::ordered_json>> generate(AiBackend ai, platform::Runtime& runtime,
                                                        const platform::CallingWindow& window,
                                                        Json request,
                                                        std::shared_ptr<const AiClock> clock) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto outcome =
      co_await run_generate(std::move(ai), runtime, std::move(clock), std::move(request));
  co_return envelope(outcome);
}

// Not a coroutine itself: it hands back the other overload's task, with the system clock filled
// in.
platform::Task<Result<nlohmann::ordered_json>> generate(AiBackend ai, platform::Runtime& runtime,
                                                        const platform::CallingWindow& window,
                                                        Json request) {
  return generate(std::move(ai), runtime, window, std::move(request), system_ai_clock());
}

platform::Task<Result<nlohmann::ordered_json>> list_models(AiBackend ai, platform::Runtime& runtime,
                                                           const platform::CallingWindow& window,
                                                           std::string connection_id,
                                                           std::shared_ptr<const AiClock> clock) {
  // Only this refusal leaves as a plain failure; a malformed connection id is rejected inside
  // run_list_models and so arrives in the envelope.
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto outcome =
      co_await run_list_models(std::move(ai), runtime, std::move(clock), std::move(connection_id));
  co_return envelope(outcome);
}

}  // namespace tellora
