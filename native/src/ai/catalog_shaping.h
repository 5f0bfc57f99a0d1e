// The pure steps of loading a model catalogue: the fixed mode records, the paging decision
// of the Anthropic model list, the local runtime's loaded models and the entry limits.
// catalog.h fetches the lists and puts these together.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

namespace tellora {

inline constexpr std::string_view kCatalogShapeMessage = "Model kataloğunun biçimi desteklenmiyor.";
inline constexpr std::string_view kCatalogTooLargeMessage = "Model kataloğu çok büyük.";
inline constexpr std::string_view kCatalogPagesMessage =
    "Model kataloğunun sayfaları tamamlanamadı.";

inline constexpr std::size_t kMaxCatalogEntries = 10'000;
inline constexpr std::size_t kMaxAnthropicPages = 10;
inline constexpr std::size_t kMaxContextLength = 16'777'216;
inline constexpr std::int64_t kLocalGenerationTimeoutMs = 300'000;

// "router" and "connector" for the gateway, "direct" for every other provider.
nlohmann::json catalog_modes(std::string_view provider);

// Appends the reply's "data" entries to `entries`, each reduced to what the catalogue reads
// of it (reduce_catalog_entry), so that a page's other members go with the page; refuses a
// reply without a "data" array and a total above 10,000 entries.
Result<> collect_list_page(nlohmann::json& reply, nlohmann::json& entries);

// After Anthropic page `page` (1 to 10): no more pages, the next page's "after_id", or the
// paging refusal.
struct LastPage {};
Result<std::variant<LastPage, std::string>> anthropic_next_page(const nlohmann::json& reply,
                                                                std::size_t page);

// The runtime's loaded models ({"id", "contextLength"}) from its "/api/ps" answer.
nlohmann::json read_loaded_models(const nlohmann::json& ps_reply);

}  // namespace tellora
