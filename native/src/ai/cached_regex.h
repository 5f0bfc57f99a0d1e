// The process-wide cache of compiled regular expressions (PCRE2 with UTF): each pattern is
// compiled on its first use and shared by every later caller; entries are never removed.
// Every pattern is a constant of the program, so a pattern that does not compile is a
// programming error and throws.
//
// All patterns are compiled with `$` matching only at the very end of the subject (PCRE2
// would otherwise also match before a final line feed) and with ill-formed UTF-8 in a
// subject allowed: such bytes match nothing. Without `unicode_classes`, `\d`, `\w`, `\s` and
// `\b` are ASCII as in JavaScript; with it they are Unicode.
//
// Safe from any thread: the map is locked for the lookup and the first compilation; a
// compiled expression is immutable and matched with per-call match data.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tellora {

class Regex {
 public:
  Regex(std::string_view pattern, bool unicode_classes);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Byte ranges of the whole match (index 0) and of each capture group (an unset group is
  // (npos, npos)) of the first match at or after `from`, or nothing.
  using Groups = std::vector<std::pair<std::size_t, std::size_t>>;
  std::optional<Groups> find(std::string_view subject, std::size_t from = 0) const;

  bool matches(std::string_view subject) const { return find(subject).has_value(); }

  // The subject with every match removed.
  std::string remove_all(std::string_view subject) const;

  // The number of matches, counting stops at `limit`.
  std::size_t count(std::string_view subject, std::size_t limit) const;

 private:
  struct Code;
  std::unique_ptr<Code> code_;
};

std::shared_ptr<const Regex> cached_regex(std::string_view pattern, bool unicode_classes = false);

}  // namespace tellora
