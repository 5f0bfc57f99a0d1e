// Which dictionaries the engine checks the editor's spelling with.
#pragma once

#include <string>
#include <vector>

namespace tellora::platform {

// Turkish first (the program is for Turkish writing), then the language of the user's
// locale. `locale_names` is the system's list of locale names, most preferred first
// (g_get_language_names()), null-terminated; encodings and modifiers are dropped.
std::vector<std::string> spelling_languages(const char* const* locale_names);

}  // namespace tellora::platform
