/*
 * Applies the same limits to a document's operations in two forms. check_ops walks a parsed value;
 * StreamedOps is told of the parts one by one and keeps only counts, verdicts and a failure. Its
 * calls run begin, then for each operation element, the insert and formats found, and end_op, with
 * failure read last.
 */
#include "documents/ops_validation.h"

#include <algorithm>

#include "commands/bounded_json.h"
#include "commands/text_measures.h"
#include "documents/document_limits.h"
#include "documents/validation.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

Result<> check_formats(const Json& formats) {
  if (!formats.is_object() || formats.size() > kMaxAttributes) return fail(kTextFormatMessage);
  for (const Json& value : formats) {
    // Strings are limited by length, while booleans and numbers pass; null, arrays and nested
    // objects are refused.
    const bool allowed = value.is_string()
                             ? is_allowed_format_text(value.get_ref<const std::string&>())
                             : is_allowed_format_scalar(value);
    if (!allowed) return fail(kTextFormatMessage);
  }
  return {};
}

}  // namespace

bool is_allowed_format_text(std::string_view text) { return utf16_len(text) <= kMaxAttributeUnits; }

bool is_allowed_format_scalar(const Json& value) { return value.is_boolean() || value.is_number(); }

Result<> check_ops(const Json& document) {
  const Json* delta = object_member(document, "delta");
  const Json* ops = delta != nullptr ? object_member(*delta, "ops") : nullptr;
  if (ops == nullptr || !ops->is_array() || ops->size() > kMaxOps) {
    return fail(kDocumentContentMessage);
  }
  std::size_t total = 0;
  for (const Json& op : *ops) {
    const Json* insert = object_member(op, "insert");
    const auto units = insert != nullptr ? json_text_units(*insert) : std::nullopt;
    // Limiting each insert before adding it keeps the sum small. Inserts of 1,500,000 and 600,000
    // units pass singly, but their total of 2,100,000 is too long.
    if (!units || *units > kMaxTextUnits) return fail(kDocumentTextMessage);
    total += *units;
    if (total > kMaxTextUnits) return fail(kDocumentTooLongMessage);
    // Attributes may be absent, but an explicit null is found here and refused by check_formats.
    if (const Json* formats = object_member(op, "attributes")) {
      if (auto checked = check_formats(*formats); !checked) return checked;
    }
  }
  return {};
}

void StreamedOps::begin() {
  count_ = 0;
  units_ = 0;
  failure_.reset();
}

bool StreamedOps::element(bool object) {
  // Counting goes on after a failure, because failure() needs the full count to put an oversized
  // list before other faults, as check_ops does.
  ++count_;
  if (failure_) return false;
  if (!object) {
    failure_ = kDocumentTextMessage;  // no object, so no insert
    return false;
  }
  // Without this reset, an operation lacking an insert would pass with the units of the one before
  // it.
  insert_units_.reset();
  has_formats_ = false;
  return true;
}

void StreamedOps::insert(std::optional<std::size_t> units) { insert_units_ = units; }

bool StreamedOps::open_formats(bool object) {
  has_formats_ = true;
  // Stays false until close_formats has judged the names, so attributes that are not an object
  // fail in end_op.
  formats_ok_ = false;
  format_count_ = 0;
  return object;
}

// check_formats: more than kMaxAttributes distinct names fail whatever their values, so no
// more than that are listed.
void StreamedOps::format(std::string_view name, bool allowed) {
  // The 33rd distinct name is still listed, which lifts the count above 32 and makes close_formats
  // refuse; names after it are ignored.
  if (format_count_ > kMaxAttributes) return;
  const auto listed = formats_.begin() + static_cast<std::ptrdiff_t>(format_count_);
  const auto found = std::find_if(formats_.begin(), listed,
                                  [&](const auto& entry) { return entry.first == name; });
  // A repeated name replaces the earlier verdict and is counted once, so its last value decides.
  if (found != listed) {
    found->second = allowed;
    return;
  }
  // Entries past `format_count_` are left over from earlier operations and are reused, which is
  // why searches stop at `listed`.
  if (format_count_ == formats_.size()) formats_.emplace_back();
  formats_[format_count_].first.assign(name);
  formats_[format_count_].second = allowed;
  ++format_count_;
}

void StreamedOps::close_formats() {
  formats_ok_ =
      format_count_ <= kMaxAttributes &&
      std::all_of(formats_.begin(), formats_.begin() + static_cast<std::ptrdiff_t>(format_count_),
                  [](const auto& entry) { return entry.second; });
}

// Tests run in the order of check_ops: the insert, the total, then the formats. Call it only after
// element() returned true, since it may overwrite an earlier failure.
void StreamedOps::end_op() {
  if (!insert_units_ || *insert_units_ > kMaxTextUnits) {
    failure_ = kDocumentTextMessage;
    return;
  }
  units_ += *insert_units_;
  if (units_ > kMaxTextUnits) {
    failure_ = kDocumentTooLongMessage;
  } else if (has_formats_ && !formats_ok_) {
    failure_ = kTextFormatMessage;
  }
}

std::optional<std::string_view> StreamedOps::failure() const {
  if (count_ > kMaxOps) return kDocumentContentMessage;
  return failure_;
}

}  // namespace tellora
