#include "blogger/transfer_records.h"

#include <set>
#include <vector>

#include "blogger/canonical_json.h"
#include "commands/file_access.h"
#include "commands/json_scan.h"

namespace tellora {
namespace {

using nlohmann::json;

enum class Field { PostId, LocalDigest, RemoteDigest, Other };

// Builds the records while nlohmann's iterative parser walks the text, so that the depth
// limit and the repeated names of a record are judged as they come, on the original members.
class RecordsReader final : public nlohmann::json_sax<json> {
 public:
  TransferRecords records;

  bool null() override { return scalar(std::nullopt, true); }
  bool boolean(bool) override { return scalar(std::nullopt, false); }
  bool number_integer(number_integer_t) override { return scalar(std::nullopt, false); }
  bool number_unsigned(number_unsigned_t) override { return scalar(std::nullopt, false); }
  bool number_float(number_float_t, const string_t&) override {
    return scalar(std::nullopt, false);
  }
  bool string(string_t& text) override { return scalar(std::move(text), false); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (depth_ == 1) {
      key_ = std::move(name);
      return true;
    }
    if (depth_ != 2) return true;  // names inside a skipped value
    if (!names_.insert(name).second) return false;
    field_ = name == "postId"         ? Field::PostId
             : name == "localDigest"  ? Field::LocalDigest
             : name == "remoteDigest" ? Field::RemoteDigest
                                      : Field::Other;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool open(bool array) {
    if (++depth_ > kMaxTransferJsonDepth) return false;
    if (depth_ == 1) return !array;  // the file is one object
    if (depth_ == 2) {               // a record
      record_ = {};
      has_local_ = false;
      in_array_ = array;
      index_ = 0;
      names_.clear();
      return true;
    }
    // Only a skipped member of a record object may hold a structure.
    return depth_ > 3 || (!in_array_ && field_ == Field::Other);
  }

  bool close() {
    if (depth_-- == 2) {
      if (in_array_ ? index_ != 3 : !has_local_) return false;
      records.insert_or_assign(key_, std::move(record_));
    }
    return true;
  }

  bool scalar(std::optional<std::string> text, bool is_null) {
    if (depth_ == 0) return false;  // the file is one object
    if (depth_ == 1) return false;  // a record is an object or an array
    if (depth_ > 2) return true;    // inside a skipped value
    if (in_array_) {
      if (index_ >= 3) return false;
      field_ = static_cast<Field>(index_++);
    }
    if (field_ == Field::Other) return true;
    if (!text && !(is_null && field_ != Field::LocalDigest)) return false;
    if (field_ == Field::PostId) record_.post_id = std::move(text);
    if (field_ == Field::RemoteDigest) record_.remote_digest = std::move(text);
    if (field_ == Field::LocalDigest) {
      record_.local_digest = std::move(*text);
      has_local_ = true;
    }
    return true;
  }

  std::size_t depth_ = 0;
  std::string key_;
  TransferRecord record_;
  bool has_local_ = false;
  bool in_array_ = false;
  int index_ = 0;
  Field field_ = Field::Other;
  std::set<std::string> names_;
};

// The text in exactly the form write_transfer_records gives it, read by that form's fixed
// grammar in one pass: parsing two megabytes with the general reader costs about a hundred
// milliseconds. Any other text, valid or not, answers nothing.
class WrittenRecordsReader {
 public:
  explicit WrittenRecordsReader(std::string_view bytes)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  std::optional<TransferRecords> read() {
    TransferRecords records;
    if (!take("{")) return std::nullopt;
    if (!take("}")) {
      do {
        std::string key;
        TransferRecord record;
        if (!text(key) || !take(":{\"postId\":") || !optional_text(record.post_id) ||
            !take(",\"localDigest\":") || !text(record.local_digest) ||
            !take(",\"remoteDigest\":") || !optional_text(record.remote_digest) || !take("}")) {
          return std::nullopt;
        }
        // Written keys ascend, so the end is the place; a repeated key: the later wins.
        records.insert_or_assign(records.end(), std::move(key), std::move(record));
      } while (take(","));
      if (!take("}")) return std::nullopt;
    }
    if (p_ != end_) return std::nullopt;
    return records;
  }

 private:
  bool take(std::string_view expected) {
    if (static_cast<std::size_t>(end_ - p_) < expected.size() ||
        std::string_view(p_, expected.size()) != expected) {
      return false;
    }
    p_ += expected.size();
    return true;
  }

  // A string without escapes or control bytes, of well-formed UTF-8.
  bool text(std::string& out) {
    if (!take("\"")) return false;
    const char* stop = find_string_stop(p_, end_);
    if (stop == end_ || *stop != '"' || !is_well_formed_utf8(p_, stop)) return false;
    out.assign(p_, stop);
    p_ = stop + 1;
    return true;
  }

  bool optional_text(std::optional<std::string>& out) {
    if (take("null")) return true;
    return text(out.emplace());
  }

  const char* p_;
  const char* end_;
};

void append_optional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_canonical_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

std::optional<TransferRecords> read_transfer_records(std::string_view bytes) {
  // nlohmann skips a leading byte-order mark and takes a NUL byte for the end of the text;
  // neither belongs in the file.
  if (bytes.starts_with("\xEF\xBB\xBF") || bytes.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  if (auto written = read_written_transfer_records(bytes)) return written;
  RecordsReader reader;
  bool read =
      json::sax_parse(bytes.begin(), bytes.end(), &reader, json::input_format_t::json, true, false);
  if (!read) return std::nullopt;
  return std::move(reader.records);
}

std::optional<TransferRecords> read_written_transfer_records(std::string_view bytes) {
  return WrittenRecordsReader(bytes).read();
}

std::string write_transfer_records(const TransferRecords& records) {
  // Sized first: growing two megabytes of text step by step copies it over and over.
  auto length = [](const std::optional<std::string>& text) { return text ? text->size() : 0; };
  std::size_t size = 2;
  for (const auto& [key, record] : records) {
    size += 64 + key.size() + length(record.post_id) + record.local_digest.size() +
            length(record.remote_digest);
  }
  std::string out;
  out.reserve(size);
  out += '{';
  for (const auto& [key, record] : records) {
    if (out.size() > 1) out += ',';
    append_canonical_string(out, key);
    out += ":{\"postId\":";
    append_optional(out, record.post_id);
    out += ",\"localDigest\":";
    append_canonical_string(out, record.local_digest);
    out += ",\"remoteDigest\":";
    append_optional(out, record.remote_digest);
    out += '}';
  }
  out += '}';
  return out;
}

Result<TransferRecords> load_transfer_records(const std::filesystem::path& path,
                                              platform::FileSystem& files) {
  auto bytes = read_optional_file(path, kTransferRecordsLimit, files);
  if (!bytes) return fail(kTransferRecordsMessage);
  if (!bytes.value()) return TransferRecords();
  auto records = read_transfer_records(*bytes.value());
  if (!records) return fail(kTransferRecordsMessage);
  return std::move(*records);
}

Result<> save_transfer_records(const std::filesystem::path& path, const TransferRecords& records,
                               platform::FileSystem& files) {
  std::string text = write_transfer_records(records);
  if (text.size() > kTransferRecordsLimit) return fail(kTransferRecordsMessage);
  if (!write_file_atomic(path, text, kPrivateFileMode, files)) return fail(kTransferRecordsMessage);
  return {};
}

Result<> flush_transfer_folder(const std::filesystem::path& path, platform::FileSystem& files) {
  if (!flush_folder(path.parent_path(), files)) return fail(kTransferRecordsMessage);
  return {};
}

void apply_unwritten_records(TransferRecords& records, const UnwrittenRecords& unwritten) {
  for (const auto& [key, entry] : unwritten) {
    auto found = records.find(key);
    std::optional<TransferRecord> now;
    if (found != records.end()) now = found->second;
    if (now != entry.held) continue;
    if (entry.outcome) {
      records.insert_or_assign(key, *entry.outcome);
    } else if (found != records.end()) {
      records.erase(found);
    }
  }
}

Result<> write_unwritten_records(const std::filesystem::path& path, UnwrittenRecords& unwritten,
                                 platform::FileSystem& files) {
  if (unwritten.empty()) return {};
  auto records = load_transfer_records(path, files);
  if (!records) return records.failure();
  apply_unwritten_records(records.value(), unwritten);
  if (auto saved = save_transfer_records(path, records.value(), files); !saved) return saved;
  unwritten.clear();
  return {};
}

bool is_transferred_post(const TransferRecords& records, std::string_view post_id) {
  for (const auto& [_, record] : records) {
    if (record.post_id && *record.post_id == post_id) return true;
  }
  return false;
}

}  // namespace tellora
