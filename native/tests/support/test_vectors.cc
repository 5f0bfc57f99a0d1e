/*
 * Loads JSON vector files from the folder named by TELLORA_VECTORS_DIR and turns their compact
 * text descriptions into the full strings the tests feed to the code. A text field is either a
 * plain string or a list of pieces, each a literal or a repeated pattern, which are appended in
 * order to one output string. The helpers keep no state, so each read goes back to the disk.
 */
#include "support/test_vectors.h"

#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tellora::test {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// `unit` `times` times, by doubling, so that texts of many megabytes build quickly.
void append_repeated(std::string& out, std::string_view unit, std::size_t times) {
  if (times == 0) return;
  const std::size_t start = out.size();
  const std::size_t end = start + unit.size() * times;
  // Reserving the final size first means the doubling below never reallocates. A 3-byte unit
  // written 5 times grows the added part through 3, 6, 12 and 15 bytes, the last step being cut to
  // what is still needed.
  out.reserve(end);
  out.append(unit);
  while (out.size() < end) out.append(out, start, std::min(out.size() - start, end - out.size()));
}

void append_piece(std::string& out, const nlohmann::json& piece) {
  if (piece.is_string()) {
    out += piece.get_ref<const std::string&>();
    return;
  }
  const auto& pattern = piece.at("repeat").get_ref<const std::string&>();
  const std::string separator = piece.value("separator", "");
  const auto count = piece.at("count").get<std::size_t>();
  // A pattern without {i} gives identical items, so the fast path applies. The first item goes in
  // alone and the separator is joined to the front of the others: "ab" three times with "," is
  // "ab" and then ",ab" twice.
  if (pattern.find("{i}") == std::string::npos) {
    if (count == 0) return;
    out += pattern;
    append_repeated(out, separator + pattern, count - 1);
    return;
  }
  // Numbered items differ, so each is built on its own, counting from 0: "k{i}" three times with
  // "," gives "k0,k1,k2".
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += separator;
    std::string item = pattern;
    replace_all(item, "{i}", std::to_string(i));
    out += item;
  }
}

std::string vectors_path(std::string_view file_name) {
  return std::string(TELLORA_VECTORS_DIR) + "/" + std::string(file_name);
}

}  // namespace

bool has_vectors(std::string_view file_name) {
  return std::filesystem::exists(vectors_path(file_name));
}

nlohmann::json read_vectors(std::string_view file_name) {
  const std::string path = vectors_path(file_name);
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << file.rdbuf();
  // Malformed JSON throws here as well, from the parser.
  return nlohmann::json::parse(text.str());
}

std::string vector_text(const nlohmann::json& text, const nlohmann::json& owner_case) {
  // A plain string is returned before the length check, so "bytes" only guards generated texts.
  if (text.is_string()) return text.get<std::string>();
  std::string out;
  for (const auto& piece : text.at("concat")) append_piece(out, piece);
  if (owner_case.contains("bytes") && owner_case.at("bytes").get<std::size_t>() != out.size()) {
    throw std::runtime_error("generated text of another length: " +
                             owner_case.value("about", std::string()));
  }
  return out;
}

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string base64(std::string_view text) {
  // The length macro counts the closing NUL that libsodium writes, so 3 input bytes need a buffer
  // of 5 for their 4 characters.
  std::string encoded(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(),
                    reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.size() - 1);  // the closing NUL
  return encoded;
}

}  // namespace tellora::test
