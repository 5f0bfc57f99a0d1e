// The checks of a document's content, the ops of its delta with their formats, on a parsed
// document (check_ops) and one op at a time as a workspace streams past (StreamedOps), to
// the same verdict: at most 50,000 ops, each with an insert text (or a measured one, see
// measured_json_text) of at most 2,000,000 UTF-16 units, as many together, and formats of
// booleans, numbers and strings of at most 2,048 units, at most 32 of them. Format names
// are the page's to check.
//
// check_ops is a pure function, safe from any thread; a StreamedOps serves one reading.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tellora {

// The "delta" member's ops of a parsed document; fails with kDocumentContentMessage (no ops
// array, too many ops), kDocumentTextMessage (an op without a measurable insert, or one too
// long), kDocumentTooLongMessage (the inserts together) or kTextFormatMessage.
Result<> check_ops(const nlohmann::json& document);

// Whether a format's value passes: a boolean, a number or a string of at most 2,048 units.
bool is_allowed_format_text(std::string_view text);
bool is_allowed_format_scalar(const nlohmann::json& value);

// check_ops' loop over an ops array as it is read: begin() as it opens, element() for each
// value in it, and for an op that is read, insert() and the formats (open_formats(),
// format() for each member, close_formats()) as they come, a repeated key again, then
// end_op(); failure() once the array has closed. Past the first failing op only the count
// matters.
class StreamedOps {
 public:
  void begin();
  // Answers whether the element's members are to be read: an object while no op failed.
  bool element(bool object);
  // The insert's length: nothing for a value that is no text.
  void insert(std::optional<std::size_t> units);
  // An "attributes" member; answers whether its members are to be read (an object).
  bool open_formats(bool object);
  void format(std::string_view name, bool allowed);
  void close_formats();
  void end_op();
  std::optional<std::string_view> failure() const;

 private:
  std::size_t count_ = 0;
  std::size_t units_ = 0;
  std::optional<std::string_view> failure_;
  // The op being read.
  std::optional<std::size_t> insert_units_;
  bool has_formats_ = false;
  bool formats_ok_ = false;
  // The formats object being read: its distinct names, until there are too many of them,
  // and whether each one's last value passes.
  std::vector<std::pair<std::string, bool>> formats_;
  std::size_t format_count_ = 0;
};

}  // namespace tellora
