/*
 * Fetches a connection's model list page by page, merges in a gateway's own catalogue, adds what a
 * local runtime reports, and refuses a result that holds the connection's key. The steps run in
 * sequence, each handing its JSON to the next, and a failure ends the load with its message; only
 * the runtime probe is optional and leaves no error. The key check comes last because it has to
 * see the finished catalogue.
 */
#include "ai/catalog.h"

#include <variant>

#include "ai/api_reply.h"
#include "ai/catalog_filter.h"
#include "ai/catalog_shaping.h"
#include "ai/prompts.h"
#include "ai/provider_api.h"
#include "ai/request_validation.h"
#include "platform/url_form.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

// application/x-www-form-urlencoded, as a URL's search parameters write a value.
std::string form_encode(std::string_view text) {
  std::string out;
  platform::append_form_value(out, text);
  return out;
}

// The status is kept beside the parsed reply because callers act on 401, 404 or 405 before they
// ask whether the reply itself is a failure.
struct Fetched {
  long status = 0;
  Result<ApiReply> reply = fail("");
};

// One GET of a list; a transport failure is kApiConnectionMessage.
platform::Task<Result<Fetched>> fetch_list(AiHttp* client, const ResolvedConnection& connection,
                                           std::string url, platform::CancelSource cancel) {
  if (client == nullptr) co_return fail(kAiClientUnavailableMessage);
  auto headers = provider_auth_headers(connection);
  if (!headers) co_return headers.failure();
  AiHttpRequest request{"GET", std::move(url), std::move(headers).value(), std::nullopt,
                        kCatalogReplyLimit};
  auto response = co_await client->send(std::move(request), std::move(cancel));
  // TooLarge passes together with Answered, so its status still reaches the caller and
  // read_api_response decides the outcome.
  if (response.end != AiHttpEnd::Answered && response.end != AiHttpEnd::TooLarge) {
    co_return fail(kApiConnectionMessage);
  }
  co_return Fetched{response.status, read_api_response(response, connection.provider)};
}

// Gathers the entries of all pages and normalizes them once at the end, so an id repeated on a
// later page replaces its earlier record instead of appearing twice. Only Anthropic is paged;
// other providers leave the loop after one reply.
platform::Task<Result<Json>> provider_list(AiHttp* client, const ResolvedConnection& connection,
                                           platform::CancelSource cancel) {
  auto first = join_api_url(connection, "models");
  if (!first) co_return first.failure();
  bool anthropic = connection.provider == "anthropic";
  platform::Url url = std::move(first).value();
  if (anthropic) url.query = "limit=1000";
  Json entries = Json::array();
  // A cut-off list is not passed off as complete: on page 10 anthropic_next_page answers either
  // the last page or a refusal, so the loop does not run out with pages left.
  for (std::size_t page = 1; page <= kMaxAnthropicPages; ++page) {
    auto fetched = co_await fetch_list(client, connection, url.href(), cancel);
    if (!fetched) co_return fetched.failure();
    if (connection.id == kManagedConnectionId && fetched.value().status == 401) {
      co_return fail(kSessionExpiredMessage);
    }
    auto& reply = fetched.value().reply;
    if (!reply) co_return reply.failure();
    if (auto collected = collect_list_page(reply.value().body, entries); !collected) {
      co_return collected.failure();
    }
    if (!anthropic) break;
    auto next = anthropic_next_page(reply.value().body, page);
    if (!next) co_return next.failure();
    if (std::holds_alternative<LastPage>(next.value())) break;
    // The id comes from the reply, so it is encoded; a raw `&` in it would start another query
    // parameter.
    url.query = "limit=1000&after_id=" + form_encode(std::get<std::string>(next.value()));
  }
  co_return normalize_catalog_entries(entries);
}

// The gateway's own catalogue merged over the provider list; the provider list as it is
// when the gateway has none (404, 405).
platform::Task<Result<Json>> merge_gateway_catalog(AiHttp* client,
                                                   const ResolvedConnection& connection,
                                                   Json models, platform::CancelSource cancel) {
  auto url = join_api_url(connection, "catalog");
  if (!url) co_return url.failure();
  url.value().query = "show_all=true";
  auto fetched = co_await fetch_list(client, connection, url.value().href(), cancel);
  if (!fetched) co_return fetched.failure();
  long status = fetched.value().status;
  if (status == 404 || status == 405) co_return models;
  const auto& reply = fetched.value().reply;
  if (!reply) co_return reply.failure();
  auto listed = reply.value().body.find("models");
  if (listed == reply.value().body.end() || !listed->is_array() ||
      listed->size() > kMaxCatalogEntries) {
    co_return fail(kCatalogShapeMessage);
  }
  // The provider list decides availability. If it has a and b as available and the gateway lists b
  // and c without flags, the result is b available, c unavailable, then a appended unchanged. Two
  // lists within the limit can exceed it together, hence the second size check.
  auto available = available_model_ids(models);
  Json merged = normalize_catalog_entries(*listed, &available);
  append_missing_models(merged, models, all_model_ids(merged));
  if (merged.size() > kMaxCatalogEntries) co_return fail(kCatalogTooLargeMessage);
  co_return merged;
}

// Without a well-formed version from `/api/version` there is no runtime record. A failed `/api/ps`
// only leaves `loadedModels` empty, since the runtime has already been recognized by then.
platform::Task<std::optional<Json>> probe_runtime(AiHttp* client, const AiClock& clock,
                                                  const ResolvedConnection& connection,
                                                  platform::CancelSource cancel) {
  auto version_reply =
      co_await query_local_runtime(client, clock, connection, "/api/version", std::nullopt, cancel);
  if (!version_reply || !version_reply->is_object()) co_return std::nullopt;
  auto version = version_reply->find("version");
  if (version == version_reply->end() || !version->is_string() ||
      !is_runtime_version(version->get_ref<const std::string&>())) {
    co_return std::nullopt;
  }
  auto ps_reply =
      co_await query_local_runtime(client, clock, connection, "/api/ps", std::nullopt, cancel);
  co_return Json{{"kind", kLocalRuntimeKey},
                 {"version", *version},
                 {"generationTimeoutMs", kLocalGenerationTimeoutMs},
                 {"loadedModels", read_loaded_models(ps_reply ? *ps_reply : Json::object())}};
}

}  // namespace

platform::Task<Result<Json>> load_model_catalog(AiHttp* client, const AiClock& clock,
                                                ResolvedConnection connection,
                                                platform::CancelSource cancel) {
  auto models = co_await provider_list(client, connection, cancel);
  if (!models) co_return models.failure();
  if (connection.provider == "gateway") {
    models = co_await merge_gateway_catalog(client, connection, std::move(models).value(), cancel);
    if (!models) co_return models.failure();
  }
  Json catalog = {{"connectionId", connection.id},
                  {"models", std::move(models).value()},
                  {"modes", catalog_modes(connection.provider)}};
  if (local_runtime_origin(connection)) {
    if (auto runtime = co_await probe_runtime(client, clock, connection, cancel)) {
      catalog["localRuntime"] = std::move(*runtime);
    }
  }
  // The local runtime exemption is read from `localRuntime`, so the probe's result has to be in
  // the catalogue before this call.
  auto echo = reject_key_echo(catalog, connection, is_local_runtime_catalog(connection, catalog));
  if (!echo) co_return echo.failure();
  co_return catalog;
}

}  // namespace tellora
