// validate_workspace (see validation.h): the workspace's own fields on its parsed value, and
// each document as it streams past (WorkspaceDocuments), without building it, so that a
// large workspace is never held whole and its many ops and tokens cost no values.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/bounded_json.h"
#include "commands/json_fields.h"
#include "commands/text_measures.h"
#include "documents/attribution_validation.h"
#include "documents/document_limits.h"
#include "documents/ops_validation.h"
#include "documents/validation.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

// The verdict of a workspace's documents in order, as validate_document over the parsed
// list would give it, with the ids of those that passed. A repeated key replaces its
// earlier member there, so each member's finding is recorded as it is read, and judged in
// validate_document's order when the document ends.
class WorkspaceDocuments final : public JsonEventSink {
 public:
  void begin() override {
    read_ = 0;
    ids_.clear();
    verdict_ = {};
    levels_.clear();
  }
  // The reader's text, valid until the value's own call returns: read only there, and only
  // for a member of an object.
  void key(std::string_view key) override { key_ = key; }
  // Every container opens a level, kIgnored where nothing inside it matters.
  bool open(bool object) override {
    arrive(object ? Kind::kObject : Kind::kArray);
    return levels_.back() != Level::kIgnored;
  }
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
    kFormats,
    kAttribution,
    kContributions,
    kTokens,
    kNews
  };

  void arrive(Kind kind, std::string_view text = {}, std::size_t units = 0,
              const Json* scalar = nullptr);
  void start_document(Kind kind);
  void document_member(Kind kind, std::string_view text, const Json* scalar);
  void delta_member(Kind kind);
  void op_member(Kind kind, std::string_view text, std::size_t units);
  void format(Kind kind, std::string_view text, const Json* scalar);
  void attribution_member(Kind kind, const Json* scalar);
  void news_value(Kind kind, std::string_view text, const Json* scalar);
  void place_news(Json value);
  void end_document();
  Result<> document_verdict() const;
  // Opens the level a container is to the checks, or one whose contents they ignore.
  void enter(Kind kind, bool read, Level level) {
    if (read) {
      levels_.push_back(level);
    } else {
      ignore(kind);
    }
  }
  // A container that opens where the checks read nothing inside it.
  void ignore(Kind kind) {
    if (kind == Kind::kObject || kind == Kind::kArray) levels_.push_back(Level::kIgnored);
  }

  std::size_t read_ = 0;
  std::set<std::string, std::less<>> ids_;
  Result<> verdict_;
  std::vector<Level> levels_;
  std::string_view key_;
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

  StreamedOps ops_;
  StreamedAttribution attribution_;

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
      delta_member(kind);
      break;
    case Level::kOps:
      enter(kind, ops_.element(kind == Kind::kObject), Level::kOp);
      break;
    case Level::kOp:
      op_member(kind, text, units);
      break;
    case Level::kFormats:
      format(kind, text, scalar);
      break;
    case Level::kAttribution:
      attribution_member(kind, scalar);
      break;
    case Level::kContributions:
    case Level::kTokens:
      attribution_.element(levels_.back() == Level::kTokens ? AttributionList::kTokens
                                                            : AttributionList::kContributions);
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
    enter(kind, kind == Kind::kObject, Level::kDelta);
    return;
  } else if (key_ == "attribution") {
    has_attribution_ = true;
    attribution_ok_ = false;
    if (kind == Kind::kObject) attribution_.begin();
    enter(kind, kind == Kind::kObject, Level::kAttribution);
    return;
  } else if (key_ == "newsSources") {
    has_news_ = true;
    news_stack_.clear();
    news_keys_.clear();
    news_value(kind, text, scalar);
    return;
  }
  ignore(kind);
}

void WorkspaceDocuments::delta_member(Kind kind) {
  if (key_ != "ops") {
    ignore(kind);
  } else if (kind == Kind::kArray) {
    ops_.begin();
    levels_.push_back(Level::kOps);
  } else {
    ops_failure_ = kDocumentContentMessage;
    ignore(kind);
  }
}

void WorkspaceDocuments::op_member(Kind kind, std::string_view text, std::size_t units) {
  if (key_ == "insert") {
    ops_.insert(kind == Kind::kMeasured ? std::optional(units)
                : kind == Kind::kString ? std::optional(utf16_len(text))
                                        : std::nullopt);
  } else if (key_ == "attributes") {
    enter(kind, ops_.open_formats(kind == Kind::kObject), Level::kFormats);
    return;
  }
  ignore(kind);
}

void WorkspaceDocuments::format(Kind kind, std::string_view text, const Json* scalar) {
  ignore(kind);
  const bool allowed = (kind == Kind::kScalar && is_allowed_format_scalar(*scalar)) ||
                       (kind == Kind::kString && is_allowed_format_text(text));
  ops_.format(key_, allowed);
}

void WorkspaceDocuments::attribution_member(Kind kind, const Json* scalar) {
  if (key_ == "version") {
    attribution_.version(kind == Kind::kScalar ? scalar : nullptr);
  } else if (const auto list = attribution_list(key_)) {
    const bool tokens = *list == AttributionList::kTokens;
    enter(kind, attribution_.open_list(*list, kind == Kind::kArray),
          tokens ? Level::kTokens : Level::kContributions);
    return;
  }
  ignore(kind);
}

// Builds the news sources value as the reader would hold it, for validate_news_sources.
void WorkspaceDocuments::news_value(Kind kind, std::string_view text, const Json* scalar) {
  Json value;
  if (kind == Kind::kObject || kind == Kind::kArray) {
    const bool member = news_stack_.empty() || news_stack_.back().is_object();
    news_keys_.emplace_back(member ? key_ : std::string_view());
    news_stack_.push_back(kind == Kind::kObject ? Json::object() : Json::array());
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
    news_stack_.back()[std::string(key_)] = std::move(value);
  } else {
    news_stack_.back().push_back(std::move(value));
  }
}

void WorkspaceDocuments::close() {
  const Level level = levels_.back();
  levels_.pop_back();
  switch (level) {
    case Level::kOps:
      ops_failure_ = ops_.failure();
      break;
    case Level::kOp:
      ops_.end_op();
      break;
    case Level::kFormats:
      ops_.close_formats();
      break;
    case Level::kAttribution:
      attribution_ok_ = attribution_.ok();
      break;
    case Level::kNews: {
      Json done = std::move(news_stack_.back());
      news_stack_.pop_back();
      const std::string key = std::move(news_keys_.back());
      news_keys_.pop_back();
      key_ = key;
      place_news(std::move(done));
      key_ = {};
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
  const Json* documents = object_member(root, "documents");
  if (documents == nullptr || !documents->is_array() || documents->size() > kMaxDocuments ||
      !is_integer_one(object_member(root, "version"))) {
    return fail(kWorkspaceFieldMessage);
  }
  const std::string* active_id = string_member(root, "activeId");
  if (active_id == nullptr) return fail(kWorkspaceFieldMessage);
  if (!checked.verdict()) return checked.verdict();
  const auto& ids = checked.ids();
  if (!ids.empty() && !ids.contains(*active_id)) return fail(kActiveDocumentMissingMessage);
  return {};
}

}  // namespace tellora
