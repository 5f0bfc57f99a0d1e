// Reading the shared test vectors of tests/vectors (their format is described in
// tests/vectors/README.md): the files, their generated texts and their expected results.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tellora::test {

// The parsed vectors file `file_name` of tests/vectors; throws when it cannot be read.
nlohmann::json read_vectors(std::string_view file_name);

// Whether the vectors file `file_name` of tests/vectors exists.
bool has_vectors(std::string_view file_name);

// The text of a text field: a string, or a {"concat": [...]} generator. When the case gives
// "bytes", a generated text of another length throws.
std::string vector_text(const nlohmann::json& text, const nlohmann::json& owner_case);

// The bytes that lowercase or uppercase hexadecimal `hex` stands for.
std::string from_hex(std::string_view hex);

// `text` in standard base64 with padding (how the update channel carries minisign files).
std::string base64(std::string_view text);

// A result as the vectors write it: null for success, else the message.
template <class T>
nlohmann::json outcome(const Result<T>& result) {
  return result.ok() ? nlohmann::json(nullptr) : nlohmann::json(result.error());
}

// The message of a failure, or "(accepted)", for comparing with an expected message.
template <class T>
std::string message_of(const Result<T>& result) {
  return result.ok() ? std::string("(accepted)") : result.error();
}

}  // namespace tellora::test
