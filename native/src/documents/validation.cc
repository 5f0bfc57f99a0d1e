/*
 * Checks a document, the program's own file around it and the save request around that, each layer
 * calling the one inside. The first failing check decides the message, so the order of the steps
 * is part of the behaviour. Ops, attribution, news sources and HTML go to their own validators.
 * The id is handed back outwards so that the file check can compare it with the expected one.
 */
#include "documents/validation.h"

#include <string>

#include "commands/json_fields.h"
#include "documents/attribution_validation.h"
#include "documents/document_limits.h"
#include "documents/ops_validation.h"
#include "documents/text_characters.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

Result<std::string_view> check_document_id(const Json& document) {
  const std::string* id = string_member(document, "id");
  if (id == nullptr || utf16_len(*id) > kMaxDocumentIdLength) return fail(kDocumentTextMessage);
  // Comes after the length check, so 81 letters answer kDocumentTextMessage, while a short id with
  // a space in it answers kDocumentIdMessage.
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

}  // namespace

bool is_clean_text(std::string_view text, std::size_t max_units) {
  // An empty text is refused too: is_blank visits no character and so answers true.
  return utf16_len(text) <= max_units && !is_blank(text) &&
         every_code_point(text, [](UChar32 cp) { return !is_control(cp); });
}

Result<std::string_view> validate_document(const Json& value) {
  auto id = check_document_id(value);
  if (!id) return id;
  const std::string* title = string_member(value, "title");
  if (title == nullptr || utf16_len(*title) > kMaxTitleUnits) return fail(kDocumentTextMessage);
  if (auto dates = check_dates(value); !dates) return dates.failure();
  if (auto ops = check_ops(value); !ops) return ops.failure();
  if (const Json* attribution = object_member(value, "attribution")) {
    if (auto checked = check_attribution(*attribution); !checked) return checked.failure();
  }
  if (const Json* sources = object_member(value, "newsSources")) {
    if (auto checked = validate_news_sources(*sources); !checked) return checked.failure();
  }
  return id;
}

Result<> validate_document_file(std::string_view text,
                                std::optional<std::string_view> expected_id) {
  auto parsed = parse_bounded_json(text, kMaxDocumentFileBytes);
  if (!parsed) return parsed.failure();
  const Json& root = parsed.value();
  const std::string* format = string_member(root, "format");
  if (format == nullptr || *format != "tellora-document" ||
      !is_integer_one(object_member(root, "version"))) {
    return fail(kUnsupportedFileMessage);
  }
  static const Json kNoDocument;
  const Json* document = object_member(root, "document");
  // A missing document is checked as a JSON null, so it fails through the same path as a malformed
  // one.
  auto id = validate_document(document != nullptr ? *document : kNoDocument);
  if (!id) return id.failure();
  // The id is a view into the parsed tree, so it must be compared while `parsed` is alive.
  if (expected_id && id.value() != *expected_id) return fail(kDocumentIdMismatchMessage);
  return {};
}

Result<> validate_save_request(std::string_view contents, std::string_view format,
                               std::string_view document_id) {
  // Stands before the format cases, so the id and the size limit bind "txt" as well.
  if (!is_document_id(document_id) || contents.size() > kMaxSaveRequestBytes) {
    return fail(kSaveRequestMessage);
  }
  if (format == "txt") return {};
  if (format == "html") return validate_export_html(contents);
  if (format == "tellora") return validate_document_file(contents, document_id);
  return fail(kUnsupportedSaveFormatMessage);
}

}  // namespace tellora
