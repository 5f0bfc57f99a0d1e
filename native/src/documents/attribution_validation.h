// The check of a document's attribution, on a parsed document (check_attribution) and as a
// workspace streams past (StreamedAttribution), to the same verdict: only the envelope and
// the sizes of its lists (version 1 written as an integer, at most 2,000 contributions and
// 100,000 tokens); the records inside are the page's to check.
//
// check_attribution is a pure function, safe from any thread; a StreamedAttribution serves
// one reading.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace tellora {

// The value of a document's "attribution"; every failure is kAttributionMessage.
Result<> check_attribution(const nlohmann::json& attribution);

// The two lists of an attribution, and the one a member's key names.
enum class AttributionList { kContributions, kTokens };
std::optional<AttributionList> attribution_list(std::string_view key);

// check_attribution over an attribution object as it is read: begin() as it opens, then its
// members as they come (a repeated key again: the last counts), ok() once it has closed.
class StreamedAttribution {
 public:
  void begin();
  // A "version" member: a number, true, false or null, or nothing for any other value.
  void version(const nlohmann::json* scalar);
  // A list's member; answers whether its elements are to be counted through element() (an
  // array).
  bool open_list(AttributionList list, bool array);
  void element(AttributionList list);
  bool ok() const;

 private:
  std::optional<std::size_t>& size(AttributionList list);

  bool version_one_ = false;
  std::optional<std::size_t> contributions_;
  std::optional<std::size_t> tokens_;
};

}  // namespace tellora
