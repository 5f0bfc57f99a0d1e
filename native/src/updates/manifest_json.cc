#include "updates/manifest_json.h"

#include <set>
#include <string>
#include <vector>

namespace tellora {
namespace {

struct Refused {};

}  // namespace

std::optional<nlohmann::json> parse_manifest_json(std::string_view bytes) {
  using Event = nlohmann::json::parse_event_t;
  // One entry per open bracket: the keys seen so far in an object (none for an array).
  std::vector<std::optional<std::set<std::string>>> open;
  auto check = [&open](int, Event event, nlohmann::json& parsed) {
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        // Refused before anything deeper is built.
        if (open.size() == kMaxManifestDepth) throw Refused{};
        open.emplace_back(event == Event::object_start ? std::make_optional<std::set<std::string>>()
                                                       : std::nullopt);
        break;
      case Event::object_end:
      case Event::array_end:
        open.pop_back();
        break;
      case Event::key:
        if (!open.back()->insert(parsed.get<std::string>()).second) throw Refused{};
        break;
      case Event::value:
        break;
    }
    return true;
  };
  try {
    return nlohmann::json::parse(bytes.begin(), bytes.end(), check);
  } catch (const Refused&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace tellora
