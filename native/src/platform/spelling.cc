/*
 * Builds a list of one or two dictionary names, in which the first locale name with a country part
 * decides whether a second is added.
 */
#include "platform/spelling.h"

#include <string_view>

namespace tellora::platform {

namespace {

constexpr std::string_view kTurkish = "tr_TR";

}  // namespace

std::vector<std::string> spelling_languages(const char* const* locale_names) {
  std::vector<std::string> languages{std::string(kTurkish)};
  for (; locale_names != nullptr && *locale_names != nullptr; ++locale_names) {
    std::string_view name = *locale_names;
    name = name.substr(0, name.find_first_of(".@"));
    // Dictionaries are named language_COUNTRY; "C", "POSIX" and bare languages name none.
    const auto separator = name.find('_');
    if (separator == std::string_view::npos || separator == 0) continue;
    // "en_US.UTF-8" gives tr_TR and en_US; "tr_CY" adds nothing, yet still ends the search.
    if (name.substr(0, separator) != kTurkish.substr(0, 2)) languages.emplace_back(name);
    break;
  }
  return languages;
}

}  // namespace tellora::platform
