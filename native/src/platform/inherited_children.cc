/*
 * Reads the kernel's child list of each thread under /proc/self/task, joins the ids into one
 * vector and registers a GLib child watch for each.
 */
#include "platform/inherited_children.h"

#include <glib.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace tellora::platform {

std::vector<pid_t> parse_child_ids(std::string_view text) {
  std::vector<pid_t> ids;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    if (*at == ' ' || *at == '\n') {
      ++at;
      continue;
    }
    pid_t id = 0;
    auto [next, error] = std::from_chars(at, end, id);
    // A zero, negative, overflowing or non-numeric id ends the parse and keeps what came before:
    // "12 345 " gives 12 and 345, "12 x" gives 12.
    if (error != std::errc() || id <= 0) break;
    ids.push_back(id);
    at = next;
  }
  return ids;
}

std::vector<pid_t> current_children() {
  std::vector<pid_t> children;
  std::error_code error;
  // When the directory cannot be opened the loop does not run; a children file that cannot be
  // opened reads as empty text and adds no ids.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream file(task.path() / "children");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto ids = parse_child_ids(text);
    children.insert(children.end(), ids.begin(), ids.end());
  }
  return children;
}

void reap_inherited_children() {
  for (pid_t child : current_children()) {
    // The watch's own waitpid takes this id only; the callback has nothing more to do.
    g_child_watch_add(
        child, [](GPid, gint, gpointer) {}, nullptr);
  }
}

}  // namespace tellora::platform
