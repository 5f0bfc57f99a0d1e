#include "updates/update_preference.h"

#include <nlohmann/json.hpp>

#include "commands/file_access.h"

namespace tellora {

std::optional<bool> parse_update_preference(std::string_view bytes) {
  // nlohmann skips a byte order mark, which is no JSON white space.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // The parsed object keeps only the last of a repeated member, so members are counted as
  // they are read.
  std::size_t members = 0;
  const auto count_members = [&members](int depth, nlohmann::json::parse_event_t event,
                                        nlohmann::json&) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key) ++members;
    return true;
  };
  const auto value = nlohmann::json::parse(bytes, count_members, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object() || members != 1) return std::nullopt;
  const auto found = value.find("automatic");
  if (found == value.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

Result<bool> read_update_preference(const std::filesystem::path& path,
                                    platform::FileSystem& files) {
  const auto bytes = read_optional_file(path, kMaxUpdatePreferenceBytes, files);
  if (!bytes) return fail(kUpdatePreferenceMessage);
  if (!bytes.value()) return true;
  const auto automatic = parse_update_preference(*bytes.value());
  if (!automatic) return fail(kUpdatePreferenceMessage);
  return *automatic;
}

Result<> write_update_preference_file(const std::filesystem::path& path, bool automatic,
                                      platform::FileSystem& files) {
  const std::string_view text = automatic ? R"({"automatic":true})" : R"({"automatic":false})";
  if (!path.has_parent_path() || !write_file_atomic(path, text, kPrivateFileMode, files)) {
    return fail(kUpdatePreferenceMessage);
  }
  return {};
}

}  // namespace tellora
