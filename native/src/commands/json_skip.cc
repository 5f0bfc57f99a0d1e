/*
 * Moves a cursor past JSON values and remembers nothing but the brackets still open, one byte for
 * each level, so nesting needs no recursion. skip_json_container alternates between two states, a
 * value due or a comma or closing bracket due; it hands scalars to skip_json_scalar and object
 * keys to skip_key. A failed skip does not put the cursor back.
 */
#include "commands/json_skip.h"

#include <string>

#include "commands/json_lexer.h"

namespace tellora {
namespace {

char closing(char opening) { return opening == '{' ? '}' : ']'; }

// A member's key and its colon, with the white space around them.
bool skip_key(const char*& p, const char* end) {
  std::size_t units = 0;
  if (p == end || *p != '"' || !measure_json_string(p, end, units)) return false;
  skip_json_space(p, end);
  if (p == end || *p != ':') return false;
  ++p;
  skip_json_space(p, end);
  return true;
}

}  // namespace

bool skip_json_scalar(const char*& p, const char* end) {
  std::size_t units = 0;
  // Reads *p without a test, so p must not be end; skip_json_container checks that just before its
  // call.
  switch (*p) {
    case '"':
      return measure_json_string(p, end, units);
    case 't':
      return read_json_literal(p, end, "true");
    case 'f':
      return read_json_literal(p, end, "false");
    case 'n':
      return read_json_literal(p, end, "null");
    default:
      return skip_json_number(p, end);
  }
}

// The reader's loop without frames: each value is counted before it is read, a container
// then checked against the depth before it opens.
JsonSkip skip_json_container(const char*& p, const char* end, bool object, std::size_t depth_room,
                             std::size_t value_room, std::size_t& values) {
  std::string open(1, object ? '{' : '[');  // the containers being read, innermost last
  values = 0;
  bool expect_value = false;
  skip_json_space(p, end);
  // A closing bracket may stand in place of a value only straight after the opening one. In [1,]
  // the bracket follows a comma, so it is read as a scalar instead.
  if (p != end && *p == closing(open.back())) {
    ++p;
    return JsonSkip::kRead;
  }
  if (object && !skip_key(p, end)) return JsonSkip::kMalformed;
  expect_value = true;
  for (;;) {
    if (expect_value) {
      // With a value_room of 2, [1,2,3] stops here with values at 3, before the third value is
      // looked at.
      if (++values > value_room) return JsonSkip::kTooManyValues;
      if (p == end) return JsonSkip::kMalformed;
      const char c = *p;
      if (c != '{' && c != '[') {
        if (!skip_json_scalar(p, end)) return JsonSkip::kMalformed;
        expect_value = false;
        continue;
      }
      // open already holds the outer container, so a depth_room of 2 lets [[1]] pass and refuses
      // [[[1]]].
      if (open.size() >= depth_room) return JsonSkip::kMalformed;
      ++p;
      open.push_back(c);
      skip_json_space(p, end);
      if (p != end && *p == closing(c)) {
        ++p;
        open.pop_back();
        expect_value = false;
      } else if (c == '{' && !skip_key(p, end)) {
        return JsonSkip::kMalformed;
      }
      continue;
    }
    skip_json_space(p, end);
    if (p == end) return JsonSkip::kMalformed;
    if (*p == ',') {
      ++p;
      skip_json_space(p, end);
      if (open.back() == '{' && !skip_key(p, end)) return JsonSkip::kMalformed;
      expect_value = true;
    } else if (*p == closing(open.back())) {
      ++p;
      open.pop_back();
      if (open.empty()) return JsonSkip::kRead;
    } else {
      return JsonSkip::kMalformed;
    }
  }
}

}  // namespace tellora
