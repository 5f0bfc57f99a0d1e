// Release versions as the update channel writes them: "MAJOR.MINOR.PATCH" with an optional
// "-PRERELEASE" of ASCII letters, digits, dots and hyphens, the same texts the page accepts as
// an update state's version. Pure functions; safe from any thread.
#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tellora {

// The longest version text taken, so that the "downloaded" sentence stays within what the
// page shows.
inline constexpr std::size_t kMaxReleaseVersionBytes = 64;

// A version text that passed `parse_release_version`, without its leading "v"s.
class ReleaseVersion {
 public:
  const std::string& text() const { return text_; }

  // Semantic-version precedence: the three numbers by value, a pre-release below its release,
  // pre-release fields by value when numeric and below any other field, others byte by byte,
  // and more fields above fewer when the rest is equal.
  friend std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b);
  friend bool operator==(const ReleaseVersion& a, const ReleaseVersion& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }

 private:
  friend std::optional<ReleaseVersion> parse_release_version(std::string_view text);
  explicit ReleaseVersion(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Drops leading "v"s and reads the rest; nothing when it is not of the form above or longer
// than kMaxReleaseVersionBytes.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

}  // namespace tellora
