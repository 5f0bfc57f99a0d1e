/*
 * Turns the JSON argument of a submit into a Post, checks it, and builds the request body and the
 * receipt. read_post settles only the shape and check_blogger_post judges the values, so a Post
 * that was read successfully may still be refused. post_body runs the labels through
 * collect_remote_labels and merge_labels, so that an update keeps the usable labels the draft
 * already has.
 */
#include "blogger/blogger_post.h"

#include <algorithm>

#include "commands/file_access.h"
#include "documents/output_text.h"
#include "documents/validation.h"

namespace tellora {
namespace {

using nlohmann::json;

// The order matters: read_fields takes the values by position, 0 to 3 as strings and 4 as the
// labels, and the array form of the argument follows the same order.
constexpr std::string_view kPostFields[] = {"blogId", "documentId", "title", "content", "labels"};
constexpr std::size_t kMaxDocumentIdUnits = 120;
constexpr std::size_t kMaxPostTitleUnits = 200;
constexpr std::size_t kMaxLabelUnits = 100;
// Twice the limit for a requested label, so a label of 150 units already on the post survives an
// update although a request could not introduce it.
constexpr std::size_t kMaxRemoteLabelUnits = 200;

std::optional<Post> read_fields(const std::vector<const json*>& fields) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (!fields[i]->is_string()) return std::nullopt;
  }
  if (!fields[4]->is_array()) return std::nullopt;
  Post post{fields[0]->get<std::string>(),
            fields[1]->get<std::string>(),
            fields[2]->get<std::string>(),
            fields[3]->get<std::string>(),
            {}};
  for (const auto& label : *fields[4]) {
    if (!label.is_string()) return std::nullopt;
    post.labels.push_back(label.get<std::string>());
  }
  return post;
}

// Folds only A to Z by adding 32 ('B' is 66, 'b' is 98), so the locale plays no part and the bytes
// of non-ASCII letters must match exactly. The size test has to come first, because std::equal
// reads as many characters from b as a has.
bool same_label(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<Post> read_post(const json& value) {
  // The pointers refer into `value`, which spares a copy of the content; they must not outlive it.
  std::vector<const json*> fields;
  if (value.is_array()) {
    if (value.size() != std::size(kPostFields)) return std::nullopt;
    for (const auto& element : value) fields.push_back(&element);
  } else if (value.is_object()) {
    // With the size equal and each of the five names found below, there is no room for an unknown
    // member.
    if (value.size() != std::size(kPostFields)) return std::nullopt;
    for (auto name : kPostFields) {
      auto found = value.find(name);
      if (found == value.end()) return std::nullopt;
      fields.push_back(&*found);
    }
  } else {
    return std::nullopt;
  }
  return read_fields(fields);
}

Result<> check_blogger_post(const Post& post) {
  // The chain stops at the first rule that fails, so the size of the content is bounded before its
  // bytes are scanned for NUL and for valid UTF-8.
  bool valid =
      is_blogger_id(post.blog_id) && is_clean_text(post.document_id, kMaxDocumentIdUnits) &&
      is_clean_text(post.title, kMaxPostTitleUnits) && !post.content.empty() &&
      post.content.size() <= kMaxPostContentBytes && post.content.find('\0') == std::string::npos &&
      is_valid_utf8(post.content) && post.labels.size() <= kMaxPostLabels &&
      std::all_of(post.labels.begin(), post.labels.end(),
                  [](const std::string& label) { return is_clean_text(label, kMaxLabelUnits); });
  if (!valid) return fail(kInvalidPostMessage);
  return {};
}

std::vector<std::string> collect_remote_labels(const json& elements) {
  std::vector<std::string> labels;
  if (!elements.is_array()) return labels;
  for (const auto& element : elements) {
    if (element.is_string() &&
        is_clean_text(element.get_ref<const std::string&>(), kMaxRemoteLabelUnits)) {
      // Sent back as UTF-8; a lone surrogate escape is U+FFFD, one unit as before.
      labels.push_back(without_lone_surrogates(element.get_ref<const std::string&>()));
    }
  }
  return labels;
}

std::vector<std::string> merge_labels(std::vector<std::string> remote,
                                      const std::vector<std::string>& requested) {
  // `remote` grows as the loop runs, so a requested label is also compared with those added before
  // it: [News] with [news, Tech, tech] gives [News, Tech].
  for (const auto& label : requested) {
    bool known = std::any_of(remote.begin(), remote.end(),
                             [&](const std::string& held) { return same_label(held, label); });
    if (!known) remote.push_back(label);
  }
  return remote;
}

std::string post_body(const Post& post, const json& remote_labels) {
  json labels = json::array();
  for (auto& label : merge_labels(collect_remote_labels(remote_labels), post.labels)) {
    labels.push_back(std::move(label));
  }
  // nlohmann::json writes members in ascending name order: content, labels, title.
  json body = {{"content", post.content}, {"labels", std::move(labels)}, {"title", post.title}};
  // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
  // would throw.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

nlohmann::ordered_json write_post_receipt(const RemotePost& post) {
  nlohmann::ordered_json receipt = {{"postId", post.id}, {"status", post.status}};
  receipt["url"] = post.url ? nlohmann::ordered_json(*post.url) : nlohmann::ordered_json(nullptr);
  return receipt;
}

}  // namespace tellora
