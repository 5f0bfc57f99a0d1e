// The one JSON text form of the transfer records file, the transfer key and the digests: no
// white space, object members in ascending byte order of their names, strings with only the
// escapes \" \\ \b \f \n \r \t and \u00XX for the other control characters, everything else
// (U+007F, "/", non-ASCII) as its UTF-8 bytes. Pure functions; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tellora {

// Appends `text` as a canonical JSON string.
void append_canonical_string(std::string& out, std::string_view text);

// Appends `value` in canonical form.
void append_canonical_json(std::string& out, const nlohmann::json& value);

// SHA-256 of the canonical text of `value`, as 64 lowercase hexadecimal characters.
std::string hex_sha256_json(const nlohmann::json& value);

// The key of a blog and a document: the digest of ["blog id","document id"].
std::string transfer_key(std::string_view blog_id, std::string_view document_id);

// The digest of [title, content, labels] of a post as it is sent.
std::string local_digest(std::string_view title, std::string_view content,
                         const std::vector<std::string>& labels);

// The digest of [title, content] of a post resource as Blogger answered it; a missing member
// counts as null, a value of any type is hashed as the value it is.
std::string remote_digest(const nlohmann::json& resource);

}  // namespace tellora
