// The post the page sends to Blogger: its argument form, its checks, the label merge and the
// JSON bodies and receipts of the submit. Pure functions; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "blogger/blogger_api.h"
#include "blogger/blogger_messages.h"

namespace tellora {

inline constexpr std::size_t kMaxPostContentBytes = 900'000;
inline constexpr std::size_t kMaxPostLabels = 20;

struct Post {
  std::string blog_id;
  std::string document_id;
  std::string title;
  std::string content;  // HTML
  std::vector<std::string> labels;
};

// The argument `post`: an object with exactly the members blogId, documentId, title, content
// and labels, or an array of those five values in that order; strings, and labels an array
// of strings. Nothing for any other shape (the command's argument error).
std::optional<Post> read_post(const nlohmann::json& value);

// kInvalidPostMessage unless every field is within its rule, checked in field order.
Result<> check_blogger_post(const Post& post);

// The elements that are texts passing is_clean_text with the maximum 200, in order, each
// lone surrogate escape as U+FFFD (they are sent back).
std::vector<std::string> collect_remote_labels(const nlohmann::json& elements);

// The remote labels, then each request label not already there, comparing ASCII letters
// without case and every other byte exactly.
std::vector<std::string> merge_labels(std::vector<std::string> remote,
                                      const std::vector<std::string>& requested);

// {"content","labels","title"} of a create (no remote labels: an empty array or null) or an
// update (the "labels" member of the current draft).
std::string post_body(const Post& post, const nlohmann::json& remote_labels);

// {"postId","status","url"} of a written post; url null when it has none.
nlohmann::ordered_json write_post_receipt(const RemotePost& post);

}  // namespace tellora
