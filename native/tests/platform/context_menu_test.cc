/*
 * Checks which context menu entries survive filtering, first one action name at a time and then as
 * whole menus. In a menu an empty name stands for a separator, and one stays only where it parts
 * two kept items, so none is left at an end or twice in a row. kept_of turns the flags, which run
 * parallel to the actions, into names that can be compared with a written list.
 */
#include "platform/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tellora::platform {
namespace {

TEST(ContextMenuTest, KeepsEditingAndSpellingOnly) {
  for (std::string_view kept :
       {"copy", "cut", "paste", "paste-as-plain-text", "delete", "select-all", "spelling-guess",
        "no-guesses-found", "ignore-spelling", "learn-spelling", "insert-emoji"}) {
    EXPECT_TRUE(keeps_context_menu_action(kept)) << kept;
  }
  // The last entries show that matching is exact: neither a capital letter nor a trailing space is
  // forgiven. The empty name is no action when asked about alone, although a menu uses it for a
  // separator.
  for (std::string_view dropped : {"reload",
                                   "go-back",
                                   "go-forward",
                                   "stop",
                                   "open-link",
                                   "open-link-in-new-window",
                                   "download-link-to-disk",
                                   "download-image-to-disk",
                                   "download-video-to-disk",
                                   "download-audio-to-disk",
                                   "open-image-in-new-window",
                                   "open-frame-in-new-window",
                                   "open-video-in-new-window",
                                   "inspect-element",
                                   "media-play",
                                   "toggle-media-controls",
                                   "enter-video-fullscreen",
                                   "copy-video-link-to-clipboard",
                                   "custom",
                                   "no-action",
                                   "unknown",
                                   "",
                                   "Copy",
                                   "copy "}) {
    EXPECT_FALSE(keeps_context_menu_action(dropped)) << dropped;
  }
}

std::vector<std::string> kept_of(std::vector<std::string_view> actions) {
  std::vector<bool> kept = kept_context_menu_entries(actions);
  EXPECT_EQ(kept.size(), actions.size());
  std::vector<std::string> names;
  for (std::size_t index = 0; index < actions.size(); ++index) {
    // A kept separator has an empty name, so it is written as "|" to be visible in the expected
    // lists and in failure messages.
    if (kept[index]) names.emplace_back(actions[index].empty() ? "|" : actions[index]);
  }
  return names;
}

TEST(ContextMenuTest, SeparatorsOnlyBetweenKeptItems) {
  struct Case {
    std::vector<std::string_view> actions;
    std::vector<std::string> kept;
  };
  // In the first menu the separator after "reload" goes because nothing kept stands before it,
  // while the one between "paste" and "select-all" stays.
  const Case cases[] = {
      // The page's menu: navigation first, then editing.
      {{"go-back", "go-forward", "reload", "", "cut", "copy", "paste", "", "select-all"},
       {"cut", "copy", "paste", "|", "select-all"}},
      // A link in the editor.
      {{"open-link", "open-link-in-new-window", "download-link-to-disk", "copy-link-to-clipboard",
        "", "copy", "", "inspect-element"},
       {"copy-link-to-clipboard", "|", "copy"}},
      // Spelling above editing, a dropped item between two separators.
      {{"spelling-guess", "", "ignore-spelling", "", "reload", "", "paste"},
       {"spelling-guess", "|", "ignore-spelling", "|", "paste"}},
      {{"", "", "reload", "", ""}, {}},
      {{"reload", "inspect-element"}, {}},
      {{}, {}},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(kept_of(entry.actions), entry.kept);
  }
}

}  // namespace
}  // namespace tellora::platform
