/*
 * Writes a JSON value as one fixed text and hashes that text, so that equal content gives equal
 * keys and digests. append_canonical_json walks the value recursively and passes strings and
 * member names to append_canonical_string; hex_sha256_json hashes the result, and the last three
 * functions only choose the array that goes in. Changing the text form can change the digests, and
 * records saved before would then no longer match.
 */
#include "blogger/canonical_json.h"

#include "base/sha256.h"

namespace tellora {
namespace {

using nlohmann::json;

constexpr char kHex[] = "0123456789abcdef";

// A missing member, an explicit null and a value that is not an object all come out as null, and
// so hash alike.
json member_or_null(const json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(name);
  return found == value.end() ? json(nullptr) : *found;
}

json texts(const std::vector<std::string>& items) {
  json array = json::array();
  for (const auto& item : items) array.push_back(item);
  return array;
}

}  // namespace

void append_canonical_string(std::string& out, std::string_view text) {
  out += '"';
  // Start of the run not yet copied. For a, newline, b, the newline at index 1 first copies a and
  // moves this to 2; b is copied after the loop.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // Only control characters below 0x20 without a short escape get here, so two digits are
      // enough: 0x1F ends in 1f.
      default:
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

void append_canonical_json(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::object: {
      // nlohmann::json keeps its members in ascending byte order of their names.
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_canonical_string(out, name);
        out += ':';
        append_canonical_json(out, member);
      }
      out += '}';
      break;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_canonical_json(out, element);
      }
      out += ']';
      break;
    }
    case json::value_t::string:
      append_canonical_string(out, value.get_ref<const std::string&>());
      break;
    // dump() would write a discarded value as <discarded>, which is not JSON.
    case json::value_t::discarded:
      out += "null";
      break;
    default:
      // null, booleans and numbers: nlohmann's shortest form.
      out += value.dump();
  }
}

std::string hex_sha256_json(const json& value) {
  std::string text;
  append_canonical_json(text, value);
  auto digest = sha256(text);
  std::string hex;
  hex.reserve(64);
  for (auto byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  return hex;
}

std::string transfer_key(std::string_view blog_id, std::string_view document_id) {
  // The array keeps the two ids apart: "1" with "23" and "12" with "3" would be the same text if
  // simply joined, but differ as ["1","23"] and ["12","3"].
  return hex_sha256_json(json::array({std::string(blog_id), std::string(document_id)}));
}

std::string local_digest(std::string_view title, std::string_view content,
                         const std::vector<std::string>& labels) {
  // Label order counts, so the same labels in another order give a different digest.
  return hex_sha256_json(json::array({std::string(title), std::string(content), texts(labels)}));
}

// Labels are left out, so a change to the labels alone on Blogger does not make continue_transfer
// treat the draft as changed.
std::string remote_digest(const json& resource) {
  return hex_sha256_json(
      json::array({member_or_null(resource, "title"), member_or_null(resource, "content")}));
}

}  // namespace tellora
