#include "documents/validation.h"

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "commands/json_fields.h"
#include "commands/json_scan.h"
#include "platform/rfc3339.h"
#include "platform/url.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxDocuments = 100;
constexpr std::size_t kMaxTitleUnits = 200;
constexpr std::size_t kMaxOps = 50'000;
constexpr std::size_t kMaxTextUnits = 2'000'000;
constexpr std::size_t kMaxAttributes = 32;
constexpr std::size_t kMaxAttributeUnits = 2'048;
constexpr std::size_t kMaxContributions = 2'000;
constexpr std::size_t kMaxTokens = 100'000;
constexpr std::size_t kMaxNewsSources = 256;
constexpr std::size_t kMaxNewsIdBytes = 120;
constexpr std::size_t kMaxNewsTitleUnits = 500;
constexpr std::size_t kMaxNewsSourceNameUnits = 200;
constexpr std::size_t kMaxSourceUrlUnits = 2'048;
constexpr std::size_t kMaxPublishedAtBytes = 64;

// ---- members and identifiers ----

const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Written as an integer and equal to 1 (1.0 and 1e0 are floats and do not qualify).
bool is_integer_one(const Json* value) {
  return value != nullptr && value->is_number_integer() && value->get<std::int64_t>() == 1;
}

// ---- characters ----

bool is_control(UChar32 cp) { return (cp >= 0 && cp < 0x20) || (cp >= 0x7F && cp <= 0x9F); }

bool is_direction_mark(UChar32 cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// Unicode White_Space; an ill-formed byte (cp < 0) is not.
bool is_white_space(UChar32 cp) { return cp >= 0 && u_isUWhiteSpace(cp); }

// Calls visit(code point) for every character until it answers false; an ill-formed byte
// (also each byte of a lone surrogate) is visited as a negative value. Answers whether
// every visit answered true.
template <class Visit>
bool every_code_point(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 cp = 0;
    U8_NEXT(bytes, i, text.size(), cp);
    if (!visit(cp)) return false;
  }
  return true;
}

bool is_blank(std::string_view text) { return every_code_point(text, is_white_space); }

// ---- documents ----

Result<std::string_view> check_document_id(const Json& document) {
  const std::string* id = string_member(document, "id");
  if (id == nullptr || utf16_len(*id) > kMaxDocumentIdLength) return fail(kDocumentTextMessage);
  if (!is_document_id(*id)) return fail(kDocumentIdMessage);
  return std::string_view(*id);
}

Result<> check_dates(const Json& document) {
  for (const char* key : {"createdAt", "updatedAt"}) {
    const std::string* date = string_member(document, key);
    if (date == nullptr || date->empty()) return fail(kDocumentDateMessage);
  }
  return {};
}

// Booleans, numbers and strings of at most 2,048 units; names are the page's to check.
Result<> check_attributes(const Json& attributes) {
  if (!attributes.is_object() || attributes.size() > kMaxAttributes) {
    return fail(kTextFormatMessage);
  }
  for (const Json& value : attributes) {
    const bool allowed =
        value.is_boolean() || value.is_number() ||
        (value.is_string() && utf16_len(value.get_ref<const std::string&>()) <= kMaxAttributeUnits);
    if (!allowed) return fail(kTextFormatMessage);
  }
  return {};
}

Result<> check_ops(const Json& document) {
  const Json* delta = member(document, "delta");
  const Json* ops = delta != nullptr ? member(*delta, "ops") : nullptr;
  if (ops == nullptr || !ops->is_array() || ops->size() > kMaxOps) {
    return fail(kDocumentContentMessage);
  }
  std::size_t total = 0;
  for (const Json& op : *ops) {
    const Json* insert = member(op, "insert");
    const auto units = insert != nullptr ? json_text_units(*insert) : std::nullopt;
    if (!units || *units > kMaxTextUnits) return fail(kDocumentTextMessage);
    total += *units;
    if (total > kMaxTextUnits) return fail(kDocumentTooLongMessage);
    if (const Json* attributes = member(op, "attributes")) {
      if (auto checked = check_attributes(*attributes); !checked) return checked;
    }
  }
  return {};
}

// Only the envelope and the list sizes; the records inside are the page's to check.
Result<> check_attribution(const Json& attribution) {
  const Json* contributions = member(attribution, "contributions");
  const Json* tokens = member(attribution, "tokens");
  const bool valid = is_integer_one(member(attribution, "version")) && contributions != nullptr &&
                     contributions->is_array() && contributions->size() <= kMaxContributions &&
                     tokens != nullptr && tokens->is_array() && tokens->size() <= kMaxTokens;
  if (!valid) return fail(kAttributionMessage);
  return {};
}

// ---- news sources ----

// title and sourceName: not blank, no control character, no direction mark.
bool is_news_text(const Json* value, std::size_t max_units) {
  if (value == nullptr || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  return utf16_len(text) <= max_units && !is_blank(text) && every_code_point(text, [](UChar32 cp) {
           return !is_control(cp) && !is_direction_mark(cp);
         });
}

bool is_source_url(const Json* value) {
  if (value == nullptr || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  if (utf16_len(text) > kMaxSourceUrlUnits || text.find("://") == std::string::npos) return false;
  const bool plain = every_code_point(text, [](UChar32 cp) {
    return !is_white_space(cp) && !is_control(cp) && !is_direction_mark(cp) && cp != '\\';
  });
  if (!plain) return false;
  const auto url = platform::parse_url(text);
  return url.has_value() && (url->scheme == "http" || url->scheme == "https") &&
         !url->host.empty() && url->username.empty() && url->password.empty();
}

bool is_published_at(const Json* value) {
  if (value == nullptr) return false;
  if (value->is_null()) return true;
  if (!value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  return text.size() <= kMaxPublishedAtBytes && platform::parse_rfc3339(text).has_value();
}

bool is_news_source(const Json& source) {
  if (!source.is_object() || source.size() != 5) return false;
  const std::string* id = string_member(source, "id");
  return id != nullptr && is_identifier(*id, kMaxNewsIdBytes, true) &&
         is_news_text(member(source, "title"), kMaxNewsTitleUnits) &&
         is_news_text(member(source, "sourceName"), kMaxNewsSourceNameUnits) &&
         is_source_url(member(source, "sourceUrl")) &&
         is_published_at(member(source, "publishedAt"));
}

}  // namespace

bool is_clean_text(std::string_view text, std::size_t max_units) {
  return utf16_len(text) <= max_units && !is_blank(text) &&
         every_code_point(text, [](UChar32 cp) { return !is_control(cp); });
}

namespace {

// Checks each document of a workspace as it streams past, without building it, so that a
// large workspace is never held whole and its many ops and tokens cost no values: the
// verdict of its documents in order, as validate_document over the parsed list would give
// it. A repeated key replaces its earlier member there, so each member's finding is
// recorded as it is read, and judged in validate_document's order when the document ends.
class WorkspaceDocuments final : public JsonEventSink {
 public:
  void begin() override {
    read_ = 0;
    ids_.clear();
    verdict_ = {};
    levels_.clear();
  }
  void key(std::string_view key) override { key_.assign(key); }
  void open(bool object) override { arrive(object ? Kind::kObject : Kind::kArray); }
  void string(std::string_view text) override { arrive(Kind::kString, text); }
  void measured(std::size_t units) override { arrive(Kind::kMeasured, {}, units); }
  void scalar(const Json& value) override { arrive(Kind::kScalar, {}, 0, &value); }
  void close() override;

  const Result<>& verdict() const { return verdict_; }
  const std::set<std::string, std::less<>>& ids() const { return ids_; }

 private:
  // A measured string is no string to the checks but the insert's: a parsed value holds it
  // as a binary value.
  enum class Kind { kObject, kArray, kString, kMeasured, kScalar };
  // What an open container is to the checks.
  enum class Level {
    kIgnored,
    kDocument,
    kDelta,
    kOps,
    kOp,
    kAttributes,
    kAttribution,
    kContributions,
    kTokens,
    kNews
  };

  void arrive(Kind kind, std::string_view text = {}, std::size_t units = 0,
              const Json* scalar = nullptr);
  void start_document(Kind kind);
  void document_member(Kind kind, std::string_view text, const Json* scalar);
  void op_element(Kind kind);
  void op_member(Kind kind, std::string_view text, std::size_t units);
  void attribute(Kind kind, std::string_view text, const Json* scalar);
  void attribution_member(Kind kind, const Json* scalar);
  void news_value(Kind kind, std::string_view text, const Json* scalar);
  void place_news(Json value);
  void end_op();
  void end_document();
  Result<> document_verdict() const;
  // A container that opens where the checks read nothing inside it.
  void ignore(Kind kind) {
    if (kind == Kind::kObject || kind == Kind::kArray) levels_.push_back(Level::kIgnored);
  }

  std::size_t read_ = 0;
  std::set<std::string, std::less<>> ids_;
  Result<> verdict_;
  std::vector<Level> levels_;
  std::string key_;
  bool checking_ = false;  // this document can still change the verdict

  // The document: each member as its last occurrence left it.
  bool object_ = false;
  std::optional<std::string> id_;
  std::optional<std::size_t> title_units_;
  bool created_ = false;
  bool updated_ = false;
  std::optional<std::string_view> ops_failure_;
  bool has_attribution_ = false;
  bool attribution_ok_ = false;
  bool has_news_ = false;
  Json news_;

  // The ops array being read, and its op.
  std::size_t ops_count_ = 0;
  std::size_t ops_units_ = 0;
  std::optional<std::string_view> op_failure_;
  std::optional<std::size_t> insert_units_;
  bool has_attributes_ = false;
  bool attributes_ok_ = false;
  // The attributes object being read: its distinct keys, until there are too many of them,
  // and whether each one's last value passes.
  std::vector<std::pair<std::string, bool>> attributes_;
  std::size_t attribute_count_ = 0;

  // The attribution object being read.
  bool version_one_ = false;
  std::optional<std::size_t> contributions_;
  std::optional<std::size_t> tokens_;

  // The news sources value being built, with the key of each open object member.
  std::vector<Json> news_stack_;
  std::vector<std::string> news_keys_;
};

void WorkspaceDocuments::arrive(Kind kind, std::string_view text, std::size_t units,
                                const Json* scalar) {
  if (levels_.empty()) {
    start_document(kind);
    return;
  }
  switch (levels_.back()) {
    case Level::kIgnored:
      ignore(kind);
      break;
    case Level::kDocument:
      document_member(kind, text, scalar);
      break;
    case Level::kDelta:
      if (key_ == "ops" && kind == Kind::kArray) {
        ops_count_ = 0;
        ops_units_ = 0;
        op_failure_.reset();
        levels_.push_back(Level::kOps);
        return;
      }
      if (key_ == "ops") ops_failure_ = kDocumentContentMessage;
      ignore(kind);
      break;
    case Level::kOps:
      op_element(kind);
      break;
    case Level::kOp:
      op_member(kind, text, units);
      break;
    case Level::kAttributes:
      attribute(kind, text, scalar);
      break;
    case Level::kAttribution:
      attribution_member(kind, scalar);
      break;
    case Level::kContributions:
    case Level::kTokens:
      ++*(levels_.back() == Level::kTokens ? tokens_ : contributions_);
      ignore(kind);
      break;
    case Level::kNews:
      news_value(kind, text, scalar);
      break;
  }
}

void WorkspaceDocuments::start_document(Kind kind) {
  // Past the limit, or past a refusal, nothing further changes the verdict.
  checking_ = ++read_ <= kMaxDocuments && verdict_.ok();
  object_ = kind == Kind::kObject;
  id_.reset();
  title_units_.reset();
  created_ = updated_ = false;
  ops_failure_ = kDocumentContentMessage;
  has_attribution_ = attribution_ok_ = has_news_ = false;
  news_ = Json();
  if (kind != Kind::kObject && kind != Kind::kArray) {
    end_document();
  } else {
    levels_.push_back(checking_ && object_ ? Level::kDocument : Level::kIgnored);
  }
}

void WorkspaceDocuments::document_member(Kind kind, std::string_view text, const Json* scalar) {
  const bool is_string = kind == Kind::kString;
  if (key_ == "id") {
    id_ = is_string ? std::optional<std::string>(text) : std::nullopt;
  } else if (key_ == "title") {
    title_units_ = is_string ? std::optional(utf16_len(text)) : std::nullopt;
  } else if (key_ == "createdAt" || key_ == "updatedAt") {
    (key_ == "createdAt" ? created_ : updated_) = is_string && !text.empty();
  } else if (key_ == "delta") {
    ops_failure_ = kDocumentContentMessage;  // until the delta's ops are read
    if (kind == Kind::kObject) {
      levels_.push_back(Level::kDelta);
      return;
    }
  } else if (key_ == "attribution") {
    has_attribution_ = true;
    attribution_ok_ = false;
    if (kind == Kind::kObject) {
      version_one_ = false;
      contributions_.reset();
      tokens_.reset();
      levels_.push_back(Level::kAttribution);
      return;
    }
  } else if (key_ == "newsSources") {
    has_news_ = true;
    news_stack_.clear();
    news_keys_.clear();
    news_value(kind, text, scalar);
    return;
  }
  ignore(kind);
}

// check_ops' loop, one op at a time; past the first failing op only the count matters.
void WorkspaceDocuments::op_element(Kind kind) {
  ++ops_count_;
  if (!op_failure_ && kind == Kind::kObject) {
    insert_units_.reset();
    has_attributes_ = false;
    levels_.push_back(Level::kOp);
    return;
  }
  if (!op_failure_) op_failure_ = kDocumentTextMessage;  // no object, so no insert
  ignore(kind);
}

void WorkspaceDocuments::op_member(Kind kind, std::string_view text, std::size_t units) {
  if (key_ == "insert") {
    insert_units_ = kind == Kind::kMeasured ? std::optional(units)
                    : kind == Kind::kString ? std::optional(utf16_len(text))
                                            : std::nullopt;
  } else if (key_ == "attributes") {
    has_attributes_ = true;
    attributes_ok_ = false;
    if (kind == Kind::kObject) {
      attribute_count_ = 0;
      levels_.push_back(Level::kAttributes);
      return;
    }
  }
  ignore(kind);
}

void WorkspaceDocuments::end_op() {
  if (!insert_units_ || *insert_units_ > kMaxTextUnits) {
    op_failure_ = kDocumentTextMessage;
    return;
  }
  ops_units_ += *insert_units_;
  if (ops_units_ > kMaxTextUnits) {
    op_failure_ = kDocumentTooLongMessage;
  } else if (has_attributes_ && !attributes_ok_) {
    op_failure_ = kTextFormatMessage;
  }
}

// check_attributes: more than kMaxAttributes distinct keys fail whatever their values, so
// no more than that are listed.
void WorkspaceDocuments::attribute(Kind kind, std::string_view text, const Json* scalar) {
  ignore(kind);
  if (attribute_count_ > kMaxAttributes) return;
  const bool allowed = (kind == Kind::kScalar && (scalar->is_boolean() || scalar->is_number())) ||
                       (kind == Kind::kString && utf16_len(text) <= kMaxAttributeUnits);
  const auto listed = attributes_.begin() + static_cast<std::ptrdiff_t>(attribute_count_);
  const auto found = std::find_if(attributes_.begin(), listed,
                                  [&](const auto& entry) { return entry.first == key_; });
  if (found != listed) {
    found->second = allowed;
    return;
  }
  if (attribute_count_ == attributes_.size()) attributes_.emplace_back();
  attributes_[attribute_count_].first.assign(key_);
  attributes_[attribute_count_].second = allowed;
  ++attribute_count_;
}

void WorkspaceDocuments::attribution_member(Kind kind, const Json* scalar) {
  if (key_ == "version") {
    version_one_ = kind == Kind::kScalar && is_integer_one(scalar);
  } else if (key_ == "contributions" || key_ == "tokens") {
    const bool tokens = key_ == "tokens";
    auto& size = tokens ? tokens_ : contributions_;
    size.reset();
    if (kind == Kind::kArray) {
      size = 0;
      levels_.push_back(tokens ? Level::kTokens : Level::kContributions);
      return;
    }
  }
  ignore(kind);
}

// Builds the news sources value as the reader would hold it, for validate_news_sources.
void WorkspaceDocuments::news_value(Kind kind, std::string_view text, const Json* scalar) {
  Json value;
  if (kind == Kind::kObject || kind == Kind::kArray) {
    news_stack_.push_back(kind == Kind::kObject ? Json::object() : Json::array());
    news_keys_.push_back(key_);
    levels_.push_back(Level::kNews);
    return;
  }
  if (kind == Kind::kString) value = std::string(text);
  if (kind == Kind::kScalar) value = *scalar;
  place_news(std::move(value));
}

// Under key_ in the open object, at the end of the open array, or as the whole value.
void WorkspaceDocuments::place_news(Json value) {
  if (news_stack_.empty()) {
    news_ = std::move(value);
  } else if (news_stack_.back().is_object()) {
    news_stack_.back()[key_] = std::move(value);
  } else {
    news_stack_.back().push_back(std::move(value));
  }
}

void WorkspaceDocuments::close() {
  const Level level = levels_.back();
  levels_.pop_back();
  switch (level) {
    case Level::kOps:
      ops_failure_ = ops_count_ > kMaxOps ? std::optional(kDocumentContentMessage) : op_failure_;
      break;
    case Level::kOp:
      end_op();
      break;
    case Level::kAttributes:
      attributes_ok_ =
          attribute_count_ <= kMaxAttributes &&
          std::all_of(attributes_.begin(),
                      attributes_.begin() + static_cast<std::ptrdiff_t>(attribute_count_),
                      [](const auto& entry) { return entry.second; });
      break;
    case Level::kAttribution:
      attribution_ok_ = version_one_ && contributions_ && *contributions_ <= kMaxContributions &&
                        tokens_ && *tokens_ <= kMaxTokens;
      break;
    case Level::kNews: {
      Json done = std::move(news_stack_.back());
      news_stack_.pop_back();
      key_ = std::move(news_keys_.back());
      news_keys_.pop_back();
      place_news(std::move(done));
      break;
    }
    case Level::kIgnored:
    case Level::kDocument:
    case Level::kDelta:
    case Level::kContributions:
    case Level::kTokens:
      break;
  }
  if (levels_.empty()) end_document();
}

void WorkspaceDocuments::end_document() {
  if (!checking_) return;
  if (auto checked = document_verdict(); !checked) {
    verdict_ = checked.failure();
  } else if (!ids_.emplace(*id_).second) {
    verdict_ = fail(kDuplicateDocumentIdsMessage);
  }
}

// validate_document's checks in its order.
Result<> WorkspaceDocuments::document_verdict() const {
  if (!object_ || !id_ || utf16_len(*id_) > kMaxDocumentIdLength) return fail(kDocumentTextMessage);
  if (!is_document_id(*id_)) return fail(kDocumentIdMessage);
  if (!title_units_ || *title_units_ > kMaxTitleUnits) return fail(kDocumentTextMessage);
  if (!created_ || !updated_) return fail(kDocumentDateMessage);
  if (ops_failure_) return fail(*ops_failure_);
  if (has_attribution_ && !attribution_ok_) return fail(kAttributionMessage);
  if (has_news_) return validate_news_sources(news_);
  return {};
}

}  // namespace

Result<> validate_workspace(std::string_view text) {
  // The documents' texts are the bulk of a workspace and only their lengths are checked.
  static const JsonLimits limits{
      kMaxWorkspaceBytes,
      kMaxJsonDepth,
      kMaxJsonValues,
      {},
      {"documents", kAnyJsonElement, "delta", "ops", kAnyJsonElement, "insert"}};
  WorkspaceDocuments checked;
  auto parsed = parse_bounded_json(text, limits, "documents", checked);
  if (!parsed) return parsed.failure();
  const Json& root = parsed.value();
  const Json* documents = member(root, "documents");
  if (documents == nullptr || !documents->is_array() || documents->size() > kMaxDocuments ||
      !is_integer_one(member(root, "version"))) {
    return fail(kWorkspaceFieldMessage);
  }
  const std::string* active_id = string_member(root, "activeId");
  if (active_id == nullptr) return fail(kWorkspaceFieldMessage);
  if (!checked.verdict()) return checked.verdict();
  const auto& ids = checked.ids();
  if (!ids.empty() && !ids.contains(*active_id)) return fail(kActiveDocumentMissingMessage);
  return {};
}

Result<std::string_view> validate_document(const Json& value) {
  auto id = check_document_id(value);
  if (!id) return id;
  const std::string* title = string_member(value, "title");
  if (title == nullptr || utf16_len(*title) > kMaxTitleUnits) return fail(kDocumentTextMessage);
  if (auto dates = check_dates(value); !dates) return dates.failure();
  if (auto ops = check_ops(value); !ops) return ops.failure();
  if (const Json* attribution = member(value, "attribution")) {
    if (auto checked = check_attribution(*attribution); !checked) return checked.failure();
  }
  if (const Json* sources = member(value, "newsSources")) {
    if (auto checked = validate_news_sources(*sources); !checked) return checked.failure();
  }
  return id;
}

Result<> validate_news_sources(const Json& value) {
  if (!value.is_array() || value.size() > kMaxNewsSources) return fail(kNewsSourceMessage);
  std::set<std::string_view> urls;
  for (const Json& source : value) {
    if (!is_news_source(source)) return fail(kNewsSourceMessage);
    if (!urls.insert(*string_member(source, "sourceUrl")).second) return fail(kNewsSourceMessage);
  }
  return {};
}

Result<> validate_document_file(std::string_view text,
                                std::optional<std::string_view> expected_id) {
  auto parsed = parse_bounded_json(text, kMaxDocumentFileBytes);
  if (!parsed) return parsed.failure();
  const Json& root = parsed.value();
  const std::string* format = string_member(root, "format");
  if (format == nullptr || *format != "tellora-document" ||
      !is_integer_one(member(root, "version"))) {
    return fail(kUnsupportedFileMessage);
  }
  static const Json kNoDocument;
  const Json* document = member(root, "document");
  auto id = validate_document(document != nullptr ? *document : kNoDocument);
  if (!id) return id.failure();
  if (expected_id && id.value() != *expected_id) return fail(kDocumentIdMismatchMessage);
  return {};
}

Result<> validate_save_request(std::string_view contents, std::string_view format,
                               std::string_view document_id) {
  if (!is_document_id(document_id) || contents.size() > kMaxSaveRequestBytes) {
    return fail(kSaveRequestMessage);
  }
  if (format == "txt") return {};
  if (format == "html") return validate_export_html(contents);
  if (format == "tellora") return validate_document_file(contents, document_id);
  return fail(kUnsupportedSaveFormatMessage);
}

// ---- exported HTML ----

namespace {

constexpr std::string_view kTitleEnd = "</title><style>";
constexpr std::string_view kStyleEnd = "</style></head>";
constexpr std::string_view kHtmlEnd = "</body></html>";
constexpr std::size_t kMaxLanguageTagBytes = 16;

// The text of one tag between "<" and ">". \d and \w are Unicode classes; anchoring at
// both ends is done by the match options, since "$" alone also matches before a final
// line feed.
constexpr std::string_view kHtmlTokenPattern =
    R"re(^(?:/(?:h[1-6]|p|li|ul|ol|pre|code|blockquote|span|strong|em|u|s|sub|sup|main|section|article|footer|div|a|button)|div id="corvellan-source-[a-f0-9]{8}-popup-[1-9][0-9]*" class="source-popover" popover="auto" role="group" aria-label="Kaynak [1-9][0-9]* ayrıntıları"|button type="button" (?:class="source-popover-trigger" popovertarget="corvellan-source-[a-f0-9]{8}-popup-[1-9][0-9]*" aria-label="Kaynak [1-9][0-9]* ayrıntıları"|popovertarget="corvellan-source-[a-f0-9]{8}-popup-[1-9][0-9]*" popovertargetaction="hide")|(?:body|h[1-6]|p|li|ul|ol|pre|code|blockquote|span|strong|em|u|s|sub|sup|main|section|article|footer|div|br|a)(?: (?:class="[a-z\d -]+"|style="[-\w:;, .#%]+"|lang="[a-zA-Z\d-]+"|dir="(?:rtl|ltr)"|start="[\d]+"|role="[a-z-]+"|aria-label="[^<>"\x00-\x1f]*"|rel="noreferrer noopener"|id="corvellan-source-[a-f0-9]{8}-(?:note|ref)-[1-9][0-9]*"|href="(?:(?i:https?://|mailto:)[^<>"\x00-\x20\x7f]*|#corvellan-source-[a-f0-9]{8}-(?:note|ref)-[1-9][0-9]*)"))*)$)re";

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Compiled on first use (a thread-safe static) and then only read.
const pcre2_code* html_token_pattern() {
  static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled = pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(kHtmlTokenPattern.data()), kHtmlTokenPattern.size(),
        PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset, nullptr);
    if (compiled == nullptr) throw std::logic_error("html token pattern does not compile");
    pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);  // the interpreter serves without JIT
    return std::unique_ptr<pcre2_code, CodeDeleter>(compiled);
  }();
  return code.get();
}

bool is_language_tag(std::string_view tag) {
  return !tag.empty() && tag.size() <= kMaxLanguageTagBytes &&
         std::all_of(tag.begin(), tag.end(), [](char c) { return is_ascii_alnum(c) || c == '-'; });
}

bool is_plain_style(std::string_view style) {
  if (style.find_first_of("<>\\") != std::string_view::npos) return false;
  std::string lower = ascii_lowercase(style);
  return lower.find("url(") == std::string::npos && lower.find("@import") == std::string::npos &&
         lower.find("/*") == std::string::npos;
}

// Cuts `rest` at the first `marker`: answers the text before it and leaves `rest` after it.
std::optional<std::string_view> take_until(std::string_view& rest, std::string_view marker) {
  const std::size_t at = rest.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view before = rest.substr(0, at);
  rest.remove_prefix(at + marker.size());
  return before;
}

// Every tag of the body must match the token pattern; text between tags is free but "<".
bool is_allowed_body(std::string_view body) {
  const pcre2_code* pattern = html_token_pattern();
  const std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
      pcre2_match_data_create_from_pattern(pattern, nullptr));
  if (!match) throw std::bad_alloc();
  for (std::size_t open = body.find('<'); open != std::string_view::npos;
       open = body.find('<', open)) {
    const std::size_t close = body.find('>', open + 1);
    if (close == std::string_view::npos) return false;
    const std::string_view token = body.substr(open + 1, close - open - 1);
    const int matched = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(token.data()),
                                    token.size(), 0, 0, match.get(), nullptr);
    if (matched < 0) return false;  // no match, or a tag that is not well-formed UTF-8
    open = close + 1;
  }
  return true;
}

bool is_export_html(std::string_view contents) {
  if (contents.empty() || contents.find('\0') != std::string_view::npos) return false;
  if (!contents.starts_with(kExportHtmlPrefix)) return false;
  std::string_view rest = contents.substr(kExportHtmlPrefix.size());
  const auto language = take_until(rest, kExportHtmlHead);
  if (!language || !is_language_tag(*language)) return false;
  const auto title = take_until(rest, kTitleEnd);
  if (!title || title->find_first_of("<>") != std::string_view::npos) return false;
  const auto style = take_until(rest, kStyleEnd);
  if (!style || !is_plain_style(*style)) return false;
  if (!rest.ends_with(kHtmlEnd)) return false;
  const std::string_view body = rest.substr(0, rest.size() - kHtmlEnd.size());
  if (body.size() < 6 || !(body.starts_with("<body>") || body.starts_with("<body "))) return false;
  return is_allowed_body(body);
}

}  // namespace

Result<> validate_export_html(std::string_view contents) {
  if (!is_export_html(contents)) return fail(kExportHtmlMessage);
  return {};
}

}  // namespace tellora
