// The main window's own context menu: WebKit offers navigation (Reload restarts the page
// past the close protocol), downloads, new windows, the inspector and media controls beside
// the editing items; only editing, clipboard and spelling items stay.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace tellora::platform {

// True for the WebKit stock actions the menu keeps, named by their enum nick ("copy",
// "spelling-guess", ...). Unknown and custom actions are dropped.
bool keeps_context_menu_action(std::string_view action);

// Which entries of one menu level stay, given their action nicks in order; an empty nick is
// a separator. Separators stay only between kept items, never doubled or at an end.
std::vector<bool> kept_context_menu_entries(std::span<const std::string_view> actions);

}  // namespace tellora::platform
