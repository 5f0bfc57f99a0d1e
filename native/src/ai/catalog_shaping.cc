/*
 * Decides what each fetched page adds to a catalogue and when paging ends; collect_list_page and
 * anthropic_next_page take turns on each Anthropic page. A malformed model list is refused,
 * whereas malformed loaded-model data is skipped, as it is only extra information.
 */
#include "ai/catalog_shaping.h"

#include <unordered_set>

#include "ai/catalog_filter.h"
#include "ai/text_rules.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

}  // namespace

Json catalog_modes(std::string_view provider) {
  if (provider == "gateway") {
    return Json::array(
        {{{"id", "router"},
          {"name", "Router"},
          {"description", "Gateway, kullanılabilir modeller arasından otomatik seçer."}},
         {{"id", "connector"},
          {"name", "Connector"},
          {"description", "Seçtiğiniz model kullanılır; başka modele geçilmez."}}});
  }
  return Json::array({{{"id", "direct"},
                       {"name", "Doğrudan"},
                       {"description", "Seçtiğiniz sağlayıcı modeline doğrudan bağlanır."}}});
}

Result<> collect_list_page(Json& reply, Json& entries) {
  auto data = reply.find("data");
  if (data == reply.end() || !data->is_array()) return fail(kCatalogShapeMessage);
  // Checked before anything is appended, so a refused page leaves `entries` unchanged. Entries
  // reduced to null still take a place and count toward the limit.
  if (entries.size() + data->size() > kMaxCatalogEntries) return fail(kCatalogTooLargeMessage);
  for (const auto& entry : *data) entries.push_back(reduce_catalog_entry(entry));
  return {};
}

Result<std::variant<LastPage, std::string>> anthropic_next_page(const Json& reply,
                                                                std::size_t page) {
  auto more = reply.find("has_more");
  if (more == reply.end() || *more != true) return std::variant<LastPage, std::string>(LastPage{});
  auto last = reply.find("last_id");
  // Reached only when more pages are announced. Page 10 is then refused rather than treated as the
  // end, and so is a `last_id` that cannot name the next page.
  if (page >= kMaxAnthropicPages || last == reply.end() || !is_valid_model_id(*last)) {
    return fail(kCatalogPagesMessage);
  }
  return std::variant<LastPage, std::string>(last->get<std::string>());
}

Json read_loaded_models(const Json& ps_reply) {
  Json loaded = Json::array();
  if (!ps_reply.is_object()) return loaded;
  auto models = ps_reply.find("models");
  if (models == ps_reply.end() || !models->is_array() || models->size() > kMaxCatalogEntries) {
    return loaded;
  }
  std::unordered_set<std::string> seen;
  for (const auto& entry : *models) {
    if (!entry.is_object()) continue;
    auto id = entry.find("model");
    if (id == entry.end()) id = entry.find("name");
    if (id == entry.end() || !is_valid_model_id(*id)) continue;
    auto context = entry.find("context_length");
    if (context == entry.end() || !context->is_number_integer()) continue;
    // Each integer is compared in its own signedness: read as unsigned, -1 would wrap to a huge
    // number instead of falling below 1.
    bool in_range = context->is_number_unsigned()
                        ? context->get<std::uint64_t>() >= 1 &&
                              context->get<std::uint64_t>() <= kMaxContextLength
                        : context->get<std::int64_t>() >= 1 &&
                              context->get<std::int64_t>() <= std::int64_t{kMaxContextLength};
    // The range is tested first, so an entry with a bad length does not claim its id and a later
    // valid one can still be taken. Among valid duplicates the first wins.
    if (!in_range || !seen.insert(id->get<std::string>()).second) continue;
    loaded.push_back({{"id", *id}, {"contextLength", *context}});
  }
  return loaded;
}

}  // namespace tellora
