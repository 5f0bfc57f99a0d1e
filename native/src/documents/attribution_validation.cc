/*
 * Two routes to one verdict: check_attribution asks parsed JSON for its list sizes, while
 * StreamedAttribution counts elements as they arrive and compares only in ok(), so a changed rule
 * belongs in both.
 */
#include "documents/attribution_validation.h"

#include "documents/document_limits.h"
#include "documents/validation.h"

namespace tellora {

using Json = nlohmann::json;

Result<> check_attribution(const Json& attribution) {
  const Json* contributions = object_member(attribution, "contributions");
  const Json* tokens = object_member(attribution, "tokens");
  // Each is_array() comes before its size(), which would also answer for an object or a scalar.
  const bool valid = is_integer_one(object_member(attribution, "version")) &&
                     contributions != nullptr && contributions->is_array() &&
                     contributions->size() <= kMaxContributions && tokens != nullptr &&
                     tokens->is_array() && tokens->size() <= kMaxTokens;
  if (!valid) return fail(kAttributionMessage);
  return {};
}

void StreamedAttribution::begin() {
  version_one_ = false;
  contributions_.reset();
  tokens_.reset();
}

void StreamedAttribution::version(const Json* scalar) { version_one_ = is_integer_one(scalar); }

std::optional<AttributionList> attribution_list(std::string_view key) {
  if (key == "contributions") return AttributionList::kContributions;
  if (key == "tokens") return AttributionList::kTokens;
  return std::nullopt;
}

std::optional<std::size_t>& StreamedAttribution::size(AttributionList list) {
  return list == AttributionList::kTokens ? tokens_ : contributions_;
}

bool StreamedAttribution::open_list(AttributionList list, bool array) {
  auto& count = size(list);
  // Clearing first lets a repeated key that holds no array undo an earlier valid list.
  count.reset();
  if (array) count = 0;
  return array;
}

// Needs an open_list() that returned true for this list; otherwise the dereferenced count is
// empty.
void StreamedAttribution::element(AttributionList list) { ++*size(list); }

bool StreamedAttribution::ok() const {
  // An empty array counts 0 and passes; a missing list has no count and fails.
  return version_one_ && contributions_ && *contributions_ <= kMaxContributions && tokens_ &&
         *tokens_ <= kMaxTokens;
}

}  // namespace tellora
