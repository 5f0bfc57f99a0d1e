#include "commands/json_reader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/json_lexer.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

// The members of one object read for a JsonEventSink so far, each key with the values its
// member counts, so that a repeated key can give back what it replaces. One table serves
// every such object at its depth, one after another, so that reading many small objects
// allocates nothing; past the first few keys, a hash map keeps a large object linear.
class KeyTable {
 public:
  void clear() {
    used_ = 0;
    more_.clear();
  }

  // Records the member under `key`; answers the count of the member it replaces, 0 for none.
  std::size_t replace(const std::string& key, std::size_t count) {
    const std::size_t listed = std::min(used_, kListed);
    for (std::size_t i = 0; i < listed; ++i) {
      if (listed_[i].first == key) return std::exchange(listed_[i].second, count);
    }
    if (used_ < kListed) {
      if (used_ == listed_.size()) listed_.emplace_back();
      listed_[used_].first.assign(key);
      listed_[used_].second = count;
    } else if (auto [entry, added] = more_.try_emplace(key, count); !added) {
      return std::exchange(entry->second, count);
    }
    ++used_;
    return 0;
  }

 private:
  static constexpr std::size_t kListed = 8;
  std::size_t used_ = 0;
  std::vector<std::pair<std::string, std::size_t>> listed_;
  std::unordered_map<std::string, std::size_t> more_;
};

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
        measured_string_path_(limits.measured_string_path),
        mode_(mode),
        skipped_(skipped) {}

  Outcome read(Json& root) {
    if (!read_document(root)) return overflowed_ ? Outcome::kOverflowed : Outcome::kMalformed;
    return values_ > max_values_ ? Outcome::kTooManyValues : Outcome::kValue;
  }

  // Hands what each element of the array under the root's member `key` holds to `sink`
  // (kKeep).
  void stream_into(std::string_view key, JsonEventSink* sink) {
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
    bool sent;          // inside such an element: held by no value, only sent to the sink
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
    const bool sent = !skipped && keeping() && in_streamed_element();
    if (sent && frames_.back().object) sink_->key(frames_.back().key);
    const char c = *p_;
    if (c != '[' && c != '{') {
      if (sent) {
        if (!send_scalar()) return false;
        attach(Json(), Member{1, start}, false, root);
        return true;
      }
      Json scalar;
      if (!read_scalar(scalar, skipped)) return false;
      attach(std::move(scalar), Member{1, start}, skipped, root);
      return true;
    }
    if (frames_.size() >= max_depth_) return false;
    if (c == '[' && keeping() && !skipped && !sent && at_byte_array_path() &&
        read_byte_array(start, root)) {
      return true;
    }
    ++p_;
    const bool object = c == '{';
    const bool kept = keeping() && !skipped && !sent;
    const bool streamed = kept && !object && sink_ != nullptr && frames_.size() == 1 &&
                          frames_[0].object && frames_[0].key == stream_key_;
    if (streamed) sink_->begin();
    if (sent) {
      sink_->open(object);
      if (object) key_table().clear();
    }
    Json empty = kept ? (object ? Json::object() : Json::array()) : Json();
    frames_.push_back(
        Frame{object, skipped, streamed, sent, start, 1, std::move(empty), std::string(), {}});
    skip_space();
    if (p_ != end_ && *p_ == closing(frames_.back())) {
      ++p_;
      close_container(root);
      return true;
    }
    expect_value = true;
    return !object || read_key(frames_.back().key);
  }

  // Whether the value about to be read lies inside an element of the streamed array.
  bool in_streamed_element() const {
    return sink_ != nullptr && frames_.size() >= 2 && frames_[1].streamed;
  }

  // The key table of the object frame at the top (or about to be pushed when it is not).
  KeyTable& key_table(std::size_t depth) {
    if (key_tables_.size() <= depth) key_tables_.resize(depth + 1);
    return key_tables_[depth];
  }
  KeyTable& key_table() { return key_table(frames_.size()); }

  // A scalar inside a streamed element, sent to the sink as it is read.
  bool send_scalar() {
    if (*p_ != '"') {
      Json scalar;
      if (!read_scalar(scalar, false)) return false;
      sink_->scalar(scalar);
      return true;
    }
    if (at_measured_string_path()) {
      std::size_t units = 0;
      if (!measure_json_string(p_, end_, units)) return false;
      sink_->measured(units);
      return true;
    }
    text_.clear();
    if (!read_json_string(p_, end_, text_)) return false;
    sink_->string(text_);
    return true;
  }

  // The path's steps are keys, or kAnyJsonElement for an array's elements; its last step is
  // the key of the innermost object.
  bool at_measured_string_path() const {
    const auto& path = measured_string_path_;
    if (path.empty() || frames_.size() != path.size()) return false;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const bool matches = path[i] == kAnyJsonElement
                               ? !frames_[i].object
                               : frames_[i].object && frames_[i].key == path[i];
      if (!matches) return false;
    }
    return true;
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
    if (done.sent && keeping()) sink_->close();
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
    if (top.sent) {
      if (top.object) replace_sent_member(top, member);
      return;
    }
    if (top.object) {
      add_member(top, std::move(value), member);
      top.key.clear();
    } else if (keeping() && top.streamed) {
      top.value.get_ref<Json::array_t&>().emplace_back();
    } else if (keeping()) {
      top.value.get_ref<Json::array_t&>().push_back(std::move(value));
    }
  }

  // A member of an object inside a streamed element: no value holds it, so the key table
  // tells what a repeated key replaces.
  void replace_sent_member(Frame& top, Member member) {
    const std::size_t replaced = key_table(frames_.size() - 1).replace(top.key, member.count);
    top.key.clear();
    top.count -= replaced;
    values_ -= replaced;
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
    if (!read_json_string(p_, end_, key)) return false;
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_space();
    return true;
  }

  bool read_scalar(Json& out, bool skipped) {
    switch (*p_) {
      case '"': {
        // A string that is not kept is only checked; one at the measured path keeps its length.
        if (!keeping() || skipped || at_measured_string_path()) {
          std::size_t units = 0;
          if (!measure_json_string(p_, end_, units)) return false;
          if (keeping() && !skipped) out = measured_json_text(units);
          return true;
        }
        std::string text;
        if (!read_json_string(p_, end_, text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        out = true;
        return read_json_literal(p_, end_, "true");
      case 'f':
        out = false;
        return read_json_literal(p_, end_, "false");
      case 'n':
        return read_json_literal(p_, end_, "null");
      default:
        return read_json_number(p_, end_, out);
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::vector<Frame> frames_;
  std::size_t max_depth_;
  std::size_t max_values_;
  const std::vector<std::string_view>& byte_array_path_;
  const std::vector<std::string_view>& measured_string_path_;
  Mode mode_;
  const std::unordered_set<std::size_t>* skipped_;
  std::unordered_set<std::size_t> replaced_;
  std::string_view stream_key_;
  JsonEventSink* sink_ = nullptr;
  std::vector<KeyTable> key_tables_;           // by depth, for objects inside streamed elements
  std::string text_;                           // the string being sent to the sink
  std::optional<std::size_t> streamed_count_;  // of the streamed array the root holds now
  std::size_t values_ = 0;                     // the values of the parsed value so far
  bool overflowed_ = false;
};

}  // namespace

Result<nlohmann::json> read_bounded_json(std::string_view text, const JsonLimits& limits,
                                         std::string_view stream_key, JsonEventSink* sink) {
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

}  // namespace tellora
