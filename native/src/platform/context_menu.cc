/*
 * Filters menu entries in one forward pass: each action is looked up in a fixed list, and a
 * separator is held back until a later kept item shows that it divides something.
 */
#include "platform/context_menu.h"

#include <algorithm>
#include <array>

namespace tellora::platform {

bool keeps_context_menu_action(std::string_view action) {
  // An allow-list: actions a later WebKit adds stay out until someone looks at them.
  static constexpr std::array<std::string_view, 20> kKept{
      "copy",
      "cut",
      "paste",
      "paste-as-plain-text",
      "delete",
      "select-all",
      "input-methods",
      "unicode",
      "insert-emoji",
      "copy-link-to-clipboard",
      "spelling-guess",
      "no-guesses-found",
      "ignore-spelling",
      "learn-spelling",
      "ignore-grammar",
      "font-menu",
      "bold",
      "italic",
      "underline",
      "outline",
  };
  return std::find(kKept.begin(), kKept.end(), action) != kKept.end();
}

std::vector<bool> kept_context_menu_entries(std::span<const std::string_view> actions) {
  std::vector<bool> kept(actions.size(), false);
  std::size_t pending_separator = actions.size();  // none
  bool any_kept = false;
  for (std::size_t index = 0; index < actions.size(); ++index) {
    if (actions[index].empty()) {
      // Only the first separator since the last kept item is remembered: copy, separator, reload,
      // separator, paste gives true, true, false, false, true. A leading one is skipped while
      // any_kept is false, and a trailing one is never confirmed.
      if (any_kept && pending_separator == actions.size()) pending_separator = index;
      continue;
    }
    if (!keeps_context_menu_action(actions[index])) continue;
    if (pending_separator != actions.size()) kept[pending_separator] = true;
    pending_separator = actions.size();
    kept[index] = true;
    any_kept = true;
  }
  return kept;
}

}  // namespace tellora::platform
