// Fuzzes the bounded JSON reader and the document checks on top of it. Besides looking for
// crashes and undefined behaviour, it compares the reader with nlohmann's parser wherever
// both must agree: the same values for a text both accept, and no text that only one of
// them accepts, apart from lone surrogate escapes and numbers beyond the double range (ours
// accepts them, as JSON.parse does), a leading byte order mark and a NUL byte (nlohmann
// skips the first and takes the second for the end of the text).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "commands/bounded_json.h"
#include "documents/validation.h"

namespace {

using tellora::kJsonUnreadableMessage;
using Json = nlohmann::json;

bool has_surrogate_escape(std::string_view text) {
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos;
       at = text.find("\\u", at + 1)) {
    if (text.size() - at < 4) return false;
    const char d = text[at + 2];
    const char x = text[at + 3];
    const bool high_digit =
        (x >= '8' && x <= '9') || (x >= 'a' && x <= 'f') || (x >= 'A' && x <= 'F');
    if ((d == 'd' || d == 'D') && high_digit) return true;
  }
  return false;
}

// Depth is at most 64 once the reader has accepted the text.
bool has_infinity(const Json& value) {
  if (value.is_number_float()) return std::isinf(value.get<double>());
  if (!value.is_structured()) return false;
  for (const Json& item : value) {
    if (has_infinity(item)) return true;
  }
  return false;
}

void compare_with_nlohmann(std::string_view text, const tellora::Result<Json>& ours) {
  if (!ours.ok() && ours.error() != kJsonUnreadableMessage) return;  // limits nlohmann lacks
  if (text.find('\0') != std::string_view::npos) return;
  const Json theirs = Json::parse(text.begin(), text.end(), nullptr, false);
  if (ours.ok()) {
    if (theirs.is_discarded()) {
      if (!has_surrogate_escape(text) && !has_infinity(ours.value())) __builtin_trap();
    } else if (theirs != ours.value()) {
      __builtin_trap();
    }
  } else if (!theirs.is_discarded() && !text.starts_with("\xEF\xBB\xBF")) {
    __builtin_trap();
  }
}

// The reader judges the depth while reading and over the whole text only when it stops
// early; its verdict must be that of the separate pass.
void compare_depth(std::string_view text, const tellora::Result<Json>& ours) {
  const bool too_deep = !ours.ok() && ours.error() == tellora::kJsonTooDeepMessage;
  if (too_deep == tellora::depth_within_limit(text, tellora::kMaxJsonDepth)) __builtin_trap();
}

// The workspace check as a loop over the fully parsed list; validate_workspace checks each
// document as it is read and must give the same verdict.
tellora::Result<> workspace_of_parsed_list(std::string_view text) {
  auto parsed = tellora::parse_bounded_json(text, tellora::kMaxWorkspaceBytes);
  if (!parsed) return parsed.failure();
  const Json& root = parsed.value();
  const auto documents = root.is_object() ? root.find("documents") : root.end();
  const auto version = root.is_object() ? root.find("version") : root.end();
  const auto active = root.is_object() ? root.find("activeId") : root.end();
  if (documents == root.end() || !documents->is_array() || documents->size() > 100 ||
      version == root.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1 ||
      active == root.end() || !active->is_string()) {
    return tellora::fail(tellora::kWorkspaceFieldMessage);
  }
  std::set<std::string_view> ids;
  for (const Json& document : *documents) {
    auto id = tellora::validate_document(document);
    if (!id) return id.failure();
    if (!ids.insert(id.value()).second) return tellora::fail(tellora::kDuplicateDocumentIdsMessage);
  }
  if (!ids.empty() && !ids.contains(active->get_ref<const std::string&>())) {
    return tellora::fail(tellora::kActiveDocumentMissingMessage);
  }
  return {};
}

void compare_workspace(std::string_view text) {
  const auto streamed = tellora::validate_workspace(text);
  const auto whole = workspace_of_parsed_list(text);
  if (streamed.ok() != whole.ok() || (!whole.ok() && streamed.error() != whole.error())) {
    __builtin_trap();
  }
}

void visit_strings(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (tellora::utf16_len(text) > text.size()) __builtin_trap();
    (void)tellora::is_clean_text(text, 200);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = tellora::parse_bounded_json(text, tellora::kMaxDocumentFileBytes);
  compare_with_nlohmann(text, parsed);
  compare_depth(text, parsed);
  if (parsed.ok()) {
    const Json& value = parsed.value();
    visit_strings(value);
    for (const Json& item : value) visit_strings(item);
    (void)tellora::validate_document(value);
    (void)tellora::validate_news_sources(value);
  }
  compare_workspace(text);
  (void)tellora::validate_document_file(text, std::string_view("doc-1"));
  return 0;
}
