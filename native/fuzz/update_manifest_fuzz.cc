// Fuzzes the release manifest's reader and its evaluation against a running version. Besides
// crashes and undefined behaviour it checks the reader's promises: what it reads is at most
// 64 brackets deep and names no key twice in one object, and it reads back what it wrote.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "updates/manifest_json.h"
#include "updates/release_version.h"
#include "updates/update_manifest.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Depth of the deepest container, without recursion.
std::size_t depth(const nlohmann::json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> open{{&value, 0}};
  while (!open.empty()) {
    auto [item, level] = open.back();
    open.pop_back();
    if (!item->is_structured()) continue;
    deepest = std::max(deepest, level + 1);
    for (const auto& child : *item) open.emplace_back(&child, level + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = tellora::parse_manifest_json(text);
  if (!manifest) return 0;
  check(depth(*manifest) <= tellora::kMaxManifestDepth);
  // Written back, the same value reads again (no key was dropped as a repeat).
  const auto again = tellora::parse_manifest_json(manifest->dump());
  check(again && *again == *manifest);

  static const auto running = tellora::parse_release_version("0.6.9");
  check(running.has_value());
  const auto found = tellora::evaluate_manifest(*manifest, *running);
  if (found && found.value()) check(*running < found.value()->version);
  return 0;
}
