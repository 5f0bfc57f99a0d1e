#include "platform/http_reply.h"

#include <cctype>
#include <charconv>
#include <exception>
#include <utility>

namespace tellora::platform {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& header : headers) {
    if (header.name == name) return header.value;
  }
  return std::nullopt;
}

std::string_view trim_ows(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool HttpReplyReader::on_header(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    if (end == std::string_view::npos) {
      partial_line_.append(bytes);
      return true;
    }
    const std::string_view piece = bytes.substr(0, end + 1);
    bytes.remove_prefix(end + 1);
    if (partial_line_.empty()) {
      if (!on_line(piece)) return false;
      continue;
    }
    const std::string line = std::move(partial_line_.append(piece));
    partial_line_.clear();
    if (!on_line(line)) return false;
  }
  return true;
}

bool HttpReplyReader::on_line(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    // A new status line: the headers of an earlier (1xx) answer are dropped.
    clear_headers();
    response_.status = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long status = 0;
      auto digits = line.substr(space + 1, 3);
      std::from_chars(digits.data(), digits.data() + digits.size(), status);
      response_.status = status;
    }
    in_block_ = true;
    if (response_.status >= 200 && request_.on_status) request_.on_status(response_.status);
    return true;
  }
  // A line of white space is a fold, as libcurl reads it: only an empty line ends the head.
  bool folded = line.front() == ' ' || line.front() == '\t';
  if (!folded && trim_ows(line).empty()) {
    bool final_block = in_block_ && response_.status >= 200;
    in_block_ = false;
    return !final_block || end_headers();
  }
  add_header(line);
  return true;
}

void HttpReplyReader::add_header(std::string_view line) {
  if (line.front() == ' ' || line.front() == '\t') {
    // Read as one space in its place, which the value's trimming drops at either end.
    std::string_view more = trim_ows(line);
    if (!last_field_ || more.empty()) return;
    auto& continued = response_.headers[*last_field_].value;
    if (last_field_has_text_) continued += ' ';
    continued += more;
    last_field_has_text_ = true;
    return;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string name = lower(trim_ows(line.substr(0, colon)));
  std::string_view value = trim_ows(line.substr(colon + 1));
  // Found by name, so that an answer with many header lines costs in proportion to them.
  auto [slot, added] = header_index_.try_emplace(name, response_.headers.size());
  last_field_ = slot->second;
  last_field_has_text_ = !value.empty();
  if (!added) {
    auto& merged = response_.headers[slot->second].value;
    merged += ", ";
    merged += value;
    return;
  }
  response_.headers.push_back({std::move(name), std::string(value)});
}

void HttpReplyReader::clear_headers() {
  response_.headers.clear();
  header_index_.clear();
  last_field_.reset();
}

std::size_t HttpReplyReader::body_limit() const {
  return request_.body_limit_for ? request_.body_limit_for(response_.status) : request_.body_limit;
}

// At the end of a final answer's headers: the declared length and the caller's wish.
bool HttpReplyReader::end_headers() {
  final_headers_ = true;
  if (!request_.read_body(response_.status)) {
    skip_body_ = true;
    return false;
  }
  auto declared = response_.header("content-length");
  if (!declared) return true;
  // An unreadable length is left to the transfer, which refuses it as a failed one.
  std::uint64_t length = 0;
  const char* end = declared->data() + declared->size();
  auto parsed = std::from_chars(declared->data(), end, length);
  bool too_long = parsed.ec == std::errc::result_out_of_range ||
                  (parsed.ec == std::errc() && parsed.ptr == end && length > body_limit());
  if (too_long) {
    too_large_ = true;
    return false;
  }
  // One buffer of the declared size (within the limit): a body grown as it arrives is
  // copied at each doubling and ends in a buffer up to twice its size. The pages of a
  // length that never arrives are never touched, so they cost no resident memory.
  if (parsed.ec == std::errc() && parsed.ptr == end && request_.method != "HEAD") {
    try {
      response_.body.reserve(static_cast<std::size_t>(length));
    } catch (const std::exception&) {
      // Without the reservation the body still grows as it arrives.
    }
  }
  return true;
}

bool HttpReplyReader::on_body(std::string_view bytes) {
  if (skip_body_) return false;
  if (response_.body.size() + bytes.size() > body_limit()) {
    too_large_ = true;
    return false;
  }
  response_.body.append(bytes);
  return true;
}

HttpOutcome HttpReplyReader::outcome(End end) && {
  HttpOutcome outcome;
  outcome.response = std::move(response_);
  if (end == End::Cancelled) {
    outcome.kind = HttpOutcomeKind::Cancelled;
  } else if (too_large_) {
    outcome.kind = HttpOutcomeKind::TooLarge;
    outcome.response.body.clear();
  } else if (skip_body_ || (end == End::Completed && final_headers_)) {
    outcome.kind = HttpOutcomeKind::Answered;
    if (skip_body_) outcome.response.body.clear();
  } else if (final_headers_) {
    outcome.kind = HttpOutcomeKind::ReceiveFailed;
    outcome.response.body.clear();
  } else {
    outcome.kind = end == End::NeverLeft ? HttpOutcomeKind::NotSent : HttpOutcomeKind::NoAnswer;
    outcome.response = {};
  }
  return outcome;
}

}  // namespace tellora::platform
