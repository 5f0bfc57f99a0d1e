// The bounded JSON reader as it was before its byte scans, measured strings and split into
// modules, kept as the oracle of the equivalence tests: the reader today must give the same
// verdicts and values on every text.
#include "support/previous_json_reader.h"

#include <locale.h>
#include <unicode/utf8.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tellora::previous {
namespace {

using Json = nlohmann::json;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_plain_string_byte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The first byte from `p` on that is not plain string content (a quote, a backslash, a control
// or a byte of a multi-byte character), looked for eight bytes at a time.
const char* skip_plain_string_bytes(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  while (end - p >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    // A high bit: a byte above 0x7F, below 0x20, or equal to a quote or backslash. Only the
    // lowest is sure (a borrow may mark the byte above it), and it is the first such byte.
    const std::uint64_t special = ((word - kOnes * 0x20) | word | ((quote - kOnes) & ~quote) |
                                   ((backslash - kOnes) & ~backslash)) &
                                  kHigh;
    if (special != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return p + std::countr_zero(special) / 8;
      }
      break;
    }
    p += sizeof word;
  }
  while (p != end && is_plain_string_byte(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Appends a code point (surrogates included, as WTF-8) in 1 to 4 bytes.
void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// from_chars leaves the value untouched when it overflows or underflows; strtod answers
// infinity or zero as JSON.parse does. The C locale keeps "." the decimal point whatever
// locale GTK has set.
double parse_out_of_range_float(const char* begin, const char* end) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string copy(begin, end);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

// The values a parsed value holds, itself included; iterative, whatever its depth.
std::size_t count_values(const Json& value) {
  std::size_t count = 0;
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* item = pending.back();
    pending.pop_back();
    ++count;
    if (item->is_binary()) count += item->get_binary().size();  // read from an array
    if (item->is_structured()) {
      for (const auto& member : *item) pending.push_back(&member);
    }
  }
  return count;
}

// A strict RFC 8259 reader of our own: nlohmann's lexer refuses lone surrogate escapes
// before any SAX callback could accept them, and the page writes them; so does simdjson
// (3.0: a high surrogate escape not followed by a low one is a string error), whose values
// would have to be copied into nlohmann's anyway. Containers are kept on an explicit stack,
// so no recursion depends on the input. A container that would open deeper than the depth
// limit ends the reading, as a malformed text does; parse_bounded_json then judges the depth
// of the whole text, so that a text read to its end needs no separate depth pass.
//
// The value limit counts the parsed value, as the page counts what JSON.parse gives it: a
// member that a repeated key replaces counts no more. A pass that keeps values (kKeep)
// subtracts a replaced member when it is replaced. Should the count pass the limit on the
// way, values stop being kept, so that memory stays bounded, and a counting pass (kCount)
// reads the text again keeping only the counts and, per object, where each key's member
// starts; when the parsed value is within the limit after all, a last kKeep pass skips the
// members that the count pass found replaced.
class Reader {
 public:
  enum class Mode { kKeep, kCount };
  enum class Outcome { kValue, kMalformed, kTooManyValues, kOverflowed };

  Reader(std::string_view text, const JsonLimits& limits, Mode mode,
         const std::unordered_set<std::size_t>* skipped = nullptr)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        max_depth_(limits.max_depth),
        max_values_(limits.max_values),
        byte_array_path_(limits.byte_array_path),
        mode_(mode),
        skipped_(skipped) {}

  Outcome read(Json& root) {
    if (!read_document(root)) return overflowed_ ? Outcome::kOverflowed : Outcome::kMalformed;
    return values_ > max_values_ ? Outcome::kTooManyValues : Outcome::kValue;
  }

  // Hands each element of the array under the root's member `key` to `sink` (kKeep).
  void stream_into(std::string_view key, JsonElementSink* sink) {
    stream_key_ = key;
    sink_ = sink;
  }

  // After a kCount pass: where the members a repeated key replaced start.
  const std::unordered_set<std::size_t>& replaced() const { return replaced_; }

 private:
  struct Member {
    std::size_t count;
    std::size_t start;
  };
  struct Frame {
    bool object;
    bool skipped;       // a replaced member being read past: neither kept nor counted
    bool streamed;      // an array whose elements go to the sink
    std::size_t start;  // offset of its opening bracket
    std::size_t count;  // the values it holds, itself included
    Json value;
    std::string key;                                  // the member being read, for objects
    std::unordered_map<std::string, Member> members;  // kCount: each key's member now
  };

  bool read_document(Json& root) {
    skip_space();
    bool expect_value = true;
    for (;;) {
      if (overflowed_) return false;
      if (expect_value) {
        if (!read_value(root, expect_value)) return false;
        continue;
      }
      skip_space();
      if (frames_.empty()) return p_ == end_;
      if (p_ == end_) return false;
      Frame& top = frames_.back();
      if (*p_ == ',') {
        ++p_;
        skip_space();
        if (top.object && !read_key(top.key)) return false;
        expect_value = true;
      } else if (*p_ == closing(top)) {
        ++p_;
        close_container(root);
      } else {
        return false;
      }
    }
  }

  static char closing(const Frame& frame) { return frame.object ? '}' : ']'; }

  // Reads a scalar, or opens a container and reads up to its first value (or closes it when
  // empty). expect_value tells whether a value must follow.
  bool read_value(Json& root, bool& expect_value) {
    const auto start = static_cast<std::size_t>(p_ - begin_);
    const bool skipped = (!frames_.empty() && frames_.back().skipped) ||
                         (skipped_ != nullptr && skipped_->contains(start));
    if (!skipped) count_value();
    expect_value = false;
    if (p_ == end_) return false;
    const char c = *p_;
    if (c != '[' && c != '{') {
      Json scalar;
      if (!read_scalar(scalar, skipped)) return false;
      attach(std::move(scalar), Member{1, start}, skipped, root);
      return true;
    }
    if (frames_.size() >= max_depth_) return false;
    if (c == '[' && keeping() && !skipped && at_byte_array_path() && read_byte_array(start, root)) {
      return true;
    }
    ++p_;
    const bool object = c == '{';
    const bool kept = keeping() && !skipped;
    const bool streamed = kept && !object && sink_ != nullptr && frames_.size() == 1 &&
                          frames_[0].object && frames_[0].key == stream_key_;
    if (streamed) sink_->begin();
    Json empty = kept ? (object ? Json::object() : Json::array()) : Json();
    frames_.push_back(
        Frame{object, skipped, streamed, start, 1, std::move(empty), std::string(), {}});
    skip_space();
    if (p_ != end_ && *p_ == closing(frames_.back())) {
      ++p_;
      close_container(root);
      return true;
    }
    expect_value = true;
    return !object || read_key(frames_.back().key);
  }

  bool at_byte_array_path() const {
    if (byte_array_path_.empty() || frames_.size() != byte_array_path_.size()) return false;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      if (!frames_[i].object || frames_[i].key != byte_array_path_[i]) return false;
    }
    return true;
  }

  // At '[': an array of integers 0 to 255 becomes one binary value, without a JSON value per
  // element. Anything else there (and an array that would pass the value limit) leaves the
  // position alone and answers false, for the usual reading to accept or refuse it. The
  // array itself is already counted.
  bool read_byte_array(std::size_t start, Json& root) {
    const char* mark = p_;
    Json::binary_t bytes;
    ++p_;
    skip_space();
    bool done = false;
    while (!done) {
      if (p_ == end_ || !is_digit(*p_)) break;
      unsigned value = 0;
      const char* digits = p_;
      while (p_ != end_ && is_digit(*p_) && p_ - digits < 4) value = value * 10 + (*p_++ - '0');
      const bool plain = value <= 255 && (p_ - digits == 1 || *digits != '0');
      if (!plain || (p_ != end_ && (is_digit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E'))) {
        break;
      }
      bytes.push_back(static_cast<std::uint8_t>(value));
      skip_space();
      if (p_ == end_) break;
      if (*p_ == ']') {
        done = true;
      } else if (*p_ != ',') {
        break;
      }
      ++p_;
      skip_space();
    }
    if (!done || values_ + bytes.size() > max_values_) {
      p_ = mark;
      return false;
    }
    values_ += bytes.size();
    const std::size_t count = bytes.size() + 1;
    attach(Json::binary(std::move(bytes)), Member{count, start}, false, root);
    return true;
  }

  void close_container(Json& root) {
    Frame done = std::move(frames_.back());
    frames_.pop_back();
    attach(std::move(done.value), Member{done.count, done.start}, done.skipped, root);
  }

  void attach(Json value, Member member, bool skipped, Json& root) {
    if (frames_.empty()) {
      root = std::move(value);
      return;
    }
    if (skipped) return;
    Frame& top = frames_.back();
    top.count += member.count;
    if (top.object) {
      add_member(top, std::move(value), member);
      top.key.clear();
    } else if (keeping() && top.streamed) {
      sink_->element(std::move(value));
      top.value.get_ref<Json::array_t&>().emplace_back();
    } else if (keeping()) {
      top.value.get_ref<Json::array_t&>().push_back(std::move(value));
    }
  }

  // A member under a key the object already holds replaces the earlier one, which no longer
  // counts. One lookup each: try_emplace leaves the key alone when it finds it.
  void add_member(Frame& top, Json value, Member member) {
    std::size_t replaced = 0;
    if (mode_ == Mode::kCount) {
      auto [entry, added] = top.members.try_emplace(std::move(top.key), member);
      if (added) return;
      replaced = entry->second.count;
      replaced_.insert(entry->second.start);
      entry->second = member;
    } else if (keeping()) {
      // A streamed array holds nulls: what it counts is what it was read with.
      const bool streamed_key = sink_ != nullptr && frames_.size() == 1 && top.key == stream_key_;
      std::optional<std::size_t> streamed_count;
      if (streamed_key && value.is_array()) streamed_count = member.count;
      auto& object = top.value.get_ref<Json::object_t&>();
      auto [entry, added] = object.try_emplace(std::move(top.key), std::move(value));
      if (!added) {
        replaced = streamed_key && streamed_count_ ? *streamed_count_ : count_values(entry->second);
        entry->second = std::move(value);
      }
      if (streamed_key) streamed_count_ = streamed_count;
      if (added) return;
    }
    top.count -= replaced;
    values_ -= replaced;
  }

  // Past the limit, values stop being kept so that memory stays bounded. A kKeep pass then
  // ends (a count pass decides); a kCount pass keeps nothing anyway and reads on.
  void count_value() {
    if (++values_ > max_values_ && mode_ == Mode::kKeep) {
      overflowed_ = true;
      for (Frame& frame : frames_) frame.value = Json();
    }
  }
  bool keeping() const { return mode_ == Mode::kKeep && !overflowed_; }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool read_key(std::string& key) {
    if (p_ == end_ || *p_ != '"') return false;
    key.clear();
    if (!read_string(key)) return false;
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_space();
    return true;
  }

  bool read_scalar(Json& out, bool skipped) {
    switch (*p_) {
      case '"': {
        std::string text;
        if (!read_string(text)) return false;
        if (keeping() && !skipped) out = std::move(text);
        return true;
      }
      case 't':
        return read_literal("true", Json(true), out);
      case 'f':
        return read_literal("false", Json(false), out);
      case 'n':
        return read_literal("null", Json(nullptr), out);
      default:
        return read_number(out);
    }
  }

  bool read_literal(std::string_view word, Json value, Json& out) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    out = std::move(value);
    return true;
  }

  bool skip_digits() {
    const char* start = p_;
    while (p_ != end_ && is_digit(*p_)) ++p_;
    return p_ != start;
  }

  bool read_number(Json& out) {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (!skip_digits()) {
      return false;
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (!skip_digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!skip_digits()) return false;
    }
    if (integral && convert_integer(start, out)) return true;
    double value = 0;
    if (std::from_chars(start, p_, value).ec != std::errc()) {
      value = parse_out_of_range_float(start, p_);
    }
    out = value;
    return true;
  }

  // False when the integer does not fit in 64 bits; it is then read as a float.
  bool convert_integer(const char* start, Json& out) {
    if (*start == '-') {
      std::int64_t value = 0;
      if (std::from_chars(start, p_, value).ec != std::errc()) return false;
      out = value;
    } else {
      std::uint64_t value = 0;
      if (std::from_chars(start, p_, value).ec != std::errc()) return false;
      out = value;
    }
    return true;
  }

  // Text between escapes is checked in place and copied in one piece: a string without
  // escapes is one allocation of its exact size.
  bool read_string(std::string& out) {
    ++p_;  // the opening quote
    const char* run = p_;
    for (;;) {
      p_ = skip_plain_string_bytes(p_, end_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c == '\\') {
        out.append(run, p_);
        if (!read_escape(out)) return false;
        run = p_;
      } else if (c >= 0xC2 && c <= 0xDF && end_ - p_ >= 2 &&
                 (static_cast<unsigned char>(p_[1]) & 0xC0) == 0x80) {
        p_ += 2;  // a two-byte character, as most non-ASCII letters of a Turkish text are
      } else if (c < 0x20 || !skip_utf8_sequence()) {
        return false;
      }
    }
  }

  // One well-formed UTF-8 sequence of two to four bytes (no surrogates, no overlong forms).
  bool skip_utf8_sequence() {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p_);
    const std::size_t length = static_cast<std::size_t>(end_ - p_);
    std::size_t i = 0;
    UChar32 cp = 0;
    U8_NEXT(bytes, i, length, cp);
    if (cp < 0) return false;
    p_ += i;
    return true;
  }

  bool read_hex4(std::uint32_t& unit) {
    if (end_ - p_ < 4) return false;
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = hex_value(p_[k]);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    p_ += 4;
    return true;
  }

  bool read_escape(std::string& out) {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(c);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        return read_unicode_escape(out);
      default:
        return false;
    }
  }

  // After "\u": a pair of surrogate escapes is one character; any other surrogate stands
  // alone (see the header).
  bool read_unicode_escape(std::string& out) {
    std::uint32_t unit = 0;
    if (!read_hex4(unit)) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
      const char* mark = p_;
      p_ += 2;
      std::uint32_t low = 0;
      if (read_hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
        append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        return true;
      }
      p_ = mark;
    }
    append_code_point(out, unit);
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::vector<Frame> frames_;
  std::size_t max_depth_;
  std::size_t max_values_;
  const std::vector<std::string_view>& byte_array_path_;
  Mode mode_;
  const std::unordered_set<std::size_t>* skipped_;
  std::unordered_set<std::size_t> replaced_;
  std::string_view stream_key_;
  JsonElementSink* sink_ = nullptr;
  std::optional<std::size_t> streamed_count_;  // of the streamed array the root holds now
  std::size_t values_ = 0;                     // the values of the parsed value so far
  bool overflowed_ = false;
};

}  // namespace

Result<nlohmann::json> parse_bounded_json(std::string_view text, std::size_t max_bytes) {
  return previous::parse_bounded_json(text, JsonLimits{max_bytes, kMaxJsonDepth, kMaxJsonValues});
}

namespace {

Result<nlohmann::json> read_bounded_json(std::string_view text, const JsonLimits& limits,
                                         std::string_view stream_key, JsonElementSink* sink) {
  if (text.size() > limits.max_bytes) return fail(kFileSizeLimitMessage);
  Json root;
  Reader first(text, limits, Reader::Mode::kKeep);
  first.stream_into(stream_key, sink);
  auto outcome = first.read(root);
  // A text read whole opened no container too deep; one that was not may hold one further on.
  if (outcome != Reader::Outcome::kValue && !depth_within_limit(text, limits.max_depth)) {
    return fail(kJsonTooDeepMessage);
  }
  if (outcome == Reader::Outcome::kOverflowed) {
    Reader counter(text, limits, Reader::Mode::kCount);
    Json nothing;
    outcome = counter.read(nothing);
    if (outcome == Reader::Outcome::kValue) {
      Reader last(text, limits, Reader::Mode::kKeep, &counter.replaced());
      last.stream_into(stream_key, sink);
      outcome = last.read(root);
    }
  }
  switch (outcome) {
    case Reader::Outcome::kValue:
      return root;
    case Reader::Outcome::kMalformed:
      return fail(kJsonUnreadableMessage);
    case Reader::Outcome::kTooManyValues:
    case Reader::Outcome::kOverflowed:
      break;
  }
  return fail(kJsonTooLargeMessage);
}

}  // namespace

Result<nlohmann::json> parse_bounded_json(std::string_view text, const JsonLimits& limits) {
  return read_bounded_json(text, limits, {}, nullptr);
}

Result<nlohmann::json> parse_bounded_json(std::string_view text, std::size_t max_bytes,
                                          std::string_view key, JsonElementSink& sink) {
  return read_bounded_json(text, JsonLimits{max_bytes, kMaxJsonDepth, kMaxJsonValues}, key, &sink);
}

}  // namespace tellora::previous
