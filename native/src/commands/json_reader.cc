#include "commands/json_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/json_lexer.h"
#include "commands/json_skip.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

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

struct Member {
  std::size_t count;
  std::size_t start;
};

// An open container.
struct Frame {
  bool object;
  bool skipped;       // a replaced member being read past: neither kept nor counted
  bool streamed;      // an array whose elements go to the sink
  bool unheld;        // inside such an element: held by no value, only counted
  bool announced;     // the sink was told it opened, so it is told it closes
  bool sent;          // what it holds goes to the sink
  bool on_path;       // the containers around it match the measured string path so far
  std::size_t start;  // offset of its opening bracket
  std::size_t count;  // the values it holds, itself included
  Json value;
  std::string key;                                  // the member being read, for objects
  std::unordered_map<std::string, Member> members;  // kCount: each key's member now
};

// The open containers, innermost last. A closed frame stays in place for the next one to
// reuse, so that reading many small containers allocates and frees nothing.
class FrameStack {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  Frame& back() { return frames_[size_ - 1]; }
  const Frame& back() const { return frames_[size_ - 1]; }
  Frame& operator[](std::size_t i) { return frames_[i]; }
  const Frame& operator[](std::size_t i) const { return frames_[i]; }
  // A frame whose value (null), key and members are empty; the caller sets the rest.
  Frame& push() {
    if (size_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[size_++];
    frame.key.clear();
    if (!frame.members.empty()) frame.members.clear();
    return frame;
  }
  // Its value must have been taken (a taken value is null).
  void pop() { --size_; }
  void drop_values() {
    for (std::size_t i = 0; i < size_; ++i) frames_[i].value = Json();
  }

 private:
  std::vector<Frame> frames_;
  std::size_t size_ = 0;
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
// subtracts a replaced member when it is replaced, but inside the elements of a streamed
// array, which no value holds, it counts every member read, so that their keys need no
// bookkeeping: such a count is never below the parsed value's. Should the count pass the
// limit on the way, values stop being kept, so that memory stays bounded, and a counting
// pass (kCount) reads the text again keeping only the counts and, per object, where each
// key's member starts; when the parsed value is within the limit after all, a last kKeep
// pass skips the members that the count pass found replaced, and so counts exactly.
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
        if (top.object && !read_key(top)) return false;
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
    // Inside an element of the streamed array, or one of them: held by no value.
    const bool unheld = !skipped && keeping() && in_streamed_element();
    const bool sent = unheld && (frames_.back().streamed || frames_.back().sent);
    if (sent && frames_.back().object) sink_->key(frames_.back().key);
    const char c = *p_;
    if (c != '[' && c != '{') {
      if (unheld) {
        if (!(sent ? send_scalar() : skip_json_scalar(p_, end_))) return false;
        attach_unheld(1);
        return true;
      }
      Json scalar;
      if (!read_scalar(scalar, skipped)) return false;
      attach(std::move(scalar), Member{1, start}, skipped, root);
      return true;
    }
    if (frames_.size() >= max_depth_) return false;
    if (c == '[' && keeping() && !skipped && !unheld && at_byte_array_path() &&
        read_byte_array(start, root)) {
      return true;
    }
    ++p_;
    const bool object = c == '{';
    const bool wanted = sent && sink_->open(object);
    if (unheld && !wanted && skipped_ == nullptr) return skip_container(object, sent);
    open_container(object, skipped, unheld, sent, wanted, start);
    skip_space();
    if (p_ != end_ && *p_ == closing(frames_.back())) {
      ++p_;
      close_container(root);
      return true;
    }
    expect_value = true;
    return !frames_.back().object || read_key(frames_.back());
  }

  void open_container(bool object, bool skipped, bool unheld, bool sent, bool wanted,
                      std::size_t start) {
    const bool kept = keeping() && !skipped && !unheld;
    const bool streamed = kept && !object && sink_ != nullptr && frames_.size() == 1 &&
                          frames_[0].object && frames_[0].key == stream_key_;
    if (streamed) sink_->begin();
    const bool on_path = frames_.empty() || (frames_.back().on_path && on_measured_path());
    Frame& frame = frames_.push();
    frame.object = object;
    frame.skipped = skipped;
    frame.streamed = streamed;
    frame.unheld = unheld;
    frame.announced = sent;
    frame.sent = wanted;
    frame.on_path = on_path && frames_.size() <= measured_string_path_.size();
    frame.start = start;
    frame.count = 1;
    if (kept) frame.value = object ? Json::object() : Json::array();
  }

  // A container inside a streamed element that the sink does not read, read past at once.
  // Not in a pass that skips replaced members: those need the value-by-value reading.
  bool skip_container(bool object, bool announced) {
    std::size_t count = 0;
    const JsonSkip skip = skip_json_container(p_, end_, object, max_depth_ - frames_.size(),
                                              max_values_ - values_, count);
    values_ += count;
    if (skip == JsonSkip::kTooManyValues) {
      overflowed_ = true;
      frames_.drop_values();
    }
    if (skip != JsonSkip::kRead) return false;
    if (announced) sink_->close();
    attach_unheld(count + 1);
    return true;
  }

  // Whether the value about to be read lies inside an element of the streamed array.
  bool in_streamed_element() const {
    return sink_ != nullptr && frames_.size() >= 2 && frames_[1].streamed;
  }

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

  // Whether the member or element about to be read in the innermost container takes the
  // measured string path's next step: its key, or kAnyJsonElement for an array's elements.
  bool on_measured_path() const {
    const std::size_t depth = frames_.size() - 1;
    if (depth >= measured_string_path_.size()) return false;
    const Frame& top = frames_.back();
    const std::string_view step = measured_string_path_[depth];
    return step == kAnyJsonElement ? !top.object : top.object && top.key == step;
  }

  // The path's last step is the key of the innermost object.
  bool at_measured_string_path() const {
    return !frames_.empty() && frames_.size() == measured_string_path_.size() &&
           frames_.back().on_path && on_measured_path();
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
      if (p_ == end_ || !is_json_digit(*p_)) break;
      unsigned value = 0;
      const char* digits = p_;
      while (p_ != end_ && is_json_digit(*p_) && p_ - digits < 4)
        value = value * 10 + (*p_++ - '0');
      const bool plain = value <= 255 && (p_ - digits == 1 || *digits != '0');
      if (!plain ||
          (p_ != end_ && (is_json_digit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E'))) {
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
    Frame& done = frames_.back();
    const Member member{done.count, done.start};
    const bool skipped = done.skipped;
    const bool unheld = done.unheld && !skipped && keeping();
    const bool announced = done.announced && keeping();
    Json value = unheld ? Json() : std::move(done.value);
    frames_.pop();
    if (announced) sink_->close();
    if (unheld) {
      attach_unheld(member.count);
    } else {
      attach(std::move(value), member, skipped, root);
    }
  }

  // A value read inside a streamed element: what holds it keeps only the count (the streamed
  // array a null).
  void attach_unheld(std::size_t count) {
    Frame& top = frames_.back();
    top.count += count;
    if (top.object) {
      top.key.clear();
    } else if (top.streamed) {
      top.value.get_ref<Json::array_t&>().emplace_back();
    }
  }

  void attach(Json value, Member member, bool skipped, Json& root) {
    if (frames_.empty()) {
      root = std::move(value);
      return;
    }
    if (skipped) return;
    Frame& top = frames_.back();
    top.count += member.count;
    if (top.unheld) {
      if (top.object) top.key.clear();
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
      frames_.drop_values();
    }
  }
  bool keeping() const { return mode_ == Mode::kKeep && !overflowed_; }

  void skip_space() { skip_json_space(p_, end_); }

  // Kept in the object's frame, but only checked where nothing reads it: inside a streamed
  // element, in a container the sink does not read.
  bool read_key(Frame& object) {
    if (p_ == end_ || *p_ != '"') return false;
    std::size_t units = 0;
    const bool read = object.unheld && !object.sent
                          ? measure_json_string(p_, end_, units)
                          : (object.key.clear(), read_json_string(p_, end_, object.key));
    if (!read) return false;
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_space();
    return true;
  }

  // A value that is not kept is only checked; a string at the measured path keeps its length.
  bool read_scalar(Json& out, bool skipped) {
    if (!keeping() || skipped) return skip_json_scalar(p_, end_);
    switch (*p_) {
      case '"': {
        if (at_measured_string_path()) {
          std::size_t units = 0;
          if (!measure_json_string(p_, end_, units)) return false;
          out = measured_json_text(units);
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
  FrameStack frames_;
  std::size_t max_depth_;
  std::size_t max_values_;
  const std::vector<std::string_view>& byte_array_path_;
  const std::vector<std::string_view>& measured_string_path_;
  Mode mode_;
  const std::unordered_set<std::size_t>* skipped_;
  std::unordered_set<std::size_t> replaced_;
  std::string_view stream_key_;
  JsonEventSink* sink_ = nullptr;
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
