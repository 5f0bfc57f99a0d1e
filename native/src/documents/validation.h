// The native checks of every document text that the native side stores or writes for the
// page: the workspace file, the program's own document files, the contents of save requests
// and exported HTML pages. Each check answers success or
// the one Turkish sentence of the first failing case, and callers pass that sentence on.
//
// These checks are shallower than the page's: they protect storage and the file system
// (shape, identifiers, sizes, counts) and check news sources in full; formatting names,
// page layout, language, origin and the inner attribution records are the page's to check.
// Unknown keys are ignored.
//
// Texts are UTF-8 and may hold lone surrogates in the generalized form that
// `parse_bounded_json` produces (see bounded_json.h); lengths are UTF-16 units as the page
// counts them.
//
// The checks live by concern: the document value and the files holding one here
// (validation.cc), its ops and formats (ops_validation), its attribution
// (attribution_validation), its news sources (news_source_validation.cc), the workspace,
// whose documents are checked as they stream past (workspace_validation.cc), and exported
// HTML (export_html_validation.cc).
//
// Pure functions without state; safe from any thread at the same time.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "commands/bounded_json.h"
#include "commands/text_measures.h"

namespace tellora {

inline constexpr std::size_t kMaxWorkspaceBytes = 32'000'000;
inline constexpr std::size_t kMaxDocumentFileBytes = 8'000'000;
inline constexpr std::size_t kMaxSaveRequestBytes = 8'000'000;

inline constexpr std::string_view kWorkspaceFieldMessage = "Belge alanı geçersiz.";
inline constexpr std::string_view kDuplicateDocumentIdsMessage = "Belge kimlikleri yineleniyor.";
inline constexpr std::string_view kActiveDocumentMissingMessage = "Etkin belge bulunamadı.";
inline constexpr std::string_view kDocumentTextMessage = "Belge metni geçersiz veya çok uzun.";
inline constexpr std::string_view kDocumentIdMessage = "Belge kimliği geçersiz.";
inline constexpr std::string_view kDocumentDateMessage = "Belge tarihi geçersiz.";
inline constexpr std::string_view kDocumentContentMessage = "Belge içeriği geçersiz.";
inline constexpr std::string_view kDocumentTooLongMessage =
    "Belge iki milyon karakter sınırını aşıyor.";
inline constexpr std::string_view kTextFormatMessage = "Metin biçimi geçersiz.";
inline constexpr std::string_view kAttributionMessage = "Kaynak geçmişi geçersiz veya çok büyük.";
inline constexpr std::string_view kNewsSourceMessage = "Haber kaynağının künyesi geçersiz.";
inline constexpr std::string_view kUnsupportedFileMessage = "Desteklenmeyen Tellora dosyası.";
inline constexpr std::string_view kDocumentIdMismatchMessage = "Kayıt belge kimliğiyle eşleşmiyor.";
inline constexpr std::string_view kSaveRequestMessage = "Kayıt isteği geçersiz veya çok büyük.";
inline constexpr std::string_view kUnsupportedSaveFormatMessage =
    "Bu dosya biçiminde kayıt desteklenmiyor.";
inline constexpr std::string_view kExportHtmlMessage =
    "HTML belgesi güvenli dışa aktarma biçimiyle eşleşmiyor.";

// The start of every exported HTML page: the prefix, then a language tag of 1 to 16 ASCII
// letters, digits and "-", then the fixed head up to the opening title tag.
inline constexpr std::string_view kExportHtmlPrefix = "<!doctype html><html lang=\"";
inline constexpr std::string_view kExportHtmlHead =
    R"("><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="default-src &#39;none&#39;; script-src &#39;none&#39;; style-src &#39;unsafe-inline&#39;; img-src &#39;none&#39;; font-src &#39;none&#39;; media-src &#39;none&#39;; connect-src &#39;none&#39;; object-src &#39;none&#39;; frame-src &#39;none&#39;; base-uri &#39;none&#39;; form-action &#39;none&#39;"><meta name="referrer" content="no-referrer"><meta name="viewport" content="width=device-width, initial-scale=1"><title>)";

inline constexpr std::size_t kMaxDocumentIdLength = 80;

// A document id: 1 to 80 of A-Z a-z 0-9 "-".
inline bool is_document_id(std::string_view id) {
  return is_identifier(id, kMaxDocumentIdLength, false);
}

// True when the text is not blank after trimming Unicode White_Space, is at most max_units
// UTF-16 units long, and holds no control character (below U+0020, U+007F to U+009F).
// Direction marks pass. Bytes that are not well-formed UTF-8 (a lone surrogate included)
// count as characters that are neither white space nor control characters.
bool is_clean_text(std::string_view text, std::size_t max_units);

// The workspace file text ("workspace.json"), at most 32,000,000 bytes.
Result<> validate_workspace(std::string_view text);

// One document value; answers its id, which points into `value`. An op's "insert" may also
// be a measured text (see measured_json_text), as validate_workspace reads it.
Result<std::string_view> validate_document(const nlohmann::json& value);

// The value of a document's "newsSources"; every failure is kNewsSourceMessage.
Result<> validate_news_sources(const nlohmann::json& value);

// An own document file text (.tlra), at most 8,000,000 bytes; with an expected id, the
// document must carry exactly that id.
Result<> validate_document_file(std::string_view text,
                                std::optional<std::string_view> expected_id = std::nullopt);

// The contents of a save request by format: "txt" unchecked, "html" by
// validate_export_html, "tellora" by validate_document_file with document_id expected.
Result<> validate_save_request(std::string_view contents, std::string_view format,
                               std::string_view document_id);

// An exported HTML page: exactly the frame the page's HTML export writes, with only the
// allowed tags and attributes in its body; every failure is kExportHtmlMessage.
Result<> validate_export_html(std::string_view contents);

}  // namespace tellora
