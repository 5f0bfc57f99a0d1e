// Fuzzes the client's reading of an answer (platform/http_reply.h) as libcurl hands it over.
// The input is seven bytes of setting (the body limit, the method, whether the limit depends on
// the status, whether a body is wanted, four piece sizes) and the answer's text. The head is
// fed line by line as libcurl does, up to the end of the final headers or a refusal; the same
// head again in pieces of the chosen sizes, whole in one call, and with each folded line
// written onto its field line; the rest as the body, in pieces and whole. Besides crashes and
// undefined behaviour it checks that the pieces change nothing, that a folded line joins the
// header its field line went to, and that the body never passes the limit.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_reply.h"

namespace {

using tellora::platform::HttpReplyReader;
using tellora::platform::HttpRequest;

constexpr std::size_t kSettingBytes = 7;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Cuts text into pieces of the input's sizes, in turn.
class Pieces {
 public:
  explicit Pieces(const std::uint8_t* sizes) {
    for (std::size_t i = 0; i < sizes_.size(); ++i) sizes_[i] = 1 + sizes[i] % 64;
  }
  std::size_t next() { return sizes_[turn_++ % sizes_.size()]; }

 private:
  std::array<std::size_t, 4> sizes_{};
  std::size_t turn_ = 0;
};

struct Head {
  bool taken = true;  // the reader took every call's bytes
  int statuses = 0;   // final status lines announced
};

// Feeds the head line by line, as libcurl does, up to the end of the final headers or the
// first refusal; answers how many bytes it fed.
std::size_t feed_lines(HttpReplyReader& reader, std::string_view text, Head& head) {
  std::size_t at = 0;
  while (at < text.size() && head.taken && !reader.final_headers()) {
    const auto end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    head.taken = reader.on_header(text.substr(at, next - at));
    at = next;
  }
  return at;
}

// The head with each folded line written onto the field line before it, as HTTP reads an
// obsolete fold: one space in its place. A fold with no field line since the status line is
// left out, as is one that is only white space, and a last line without its end is kept.
std::string unfolded(std::string_view text) {
  std::vector<std::string> lines;
  std::optional<std::size_t> field;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    // A line whose end has not come is not read yet: it stays as it is.
    const bool folded = (line.front() == ' ' || line.front() == '\t') && line.ends_with('\n');
    const std::string_view content = tellora::platform::trim_ows(line);
    if (folded && !content.empty()) {
      if (!field) continue;
      std::string& target = lines[*field];
      const auto kept = target.find_last_not_of(" \t\r\n");
      target.insert(kept + 1, " " + std::string(content));
      continue;
    }
    if (folded) continue;
    if (line.starts_with("HTTP/")) {
      field.reset();
    } else if (line.find(':') != std::string_view::npos) {
      field = lines.size();
    }
    lines.emplace_back(line);
  }
  std::string out;
  for (const auto& line : lines) out += line;
  return out;
}

bool same_head(const HttpReplyReader& a, const Head& a_head, const HttpReplyReader& b,
               const Head& b_head) {
  return a.response().status == b.response().status &&
         a.response().headers == b.response().headers && a.final_headers() == b.final_headers() &&
         a.too_large() == b.too_large() && a_head.taken == b_head.taken &&
         a_head.statuses == b_head.statuses;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSettingBytes) return 0;
  const std::size_t limit = ((data[0] << 8) | data[1]) % 0x2000;
  HttpRequest request{.method = data[2] & 1 ? "HEAD" : "GET", .body_limit = limit};
  if (data[2] & 2) {
    request.body_limit_for = [limit](long status) { return status < 400 ? limit : limit / 2; };
  }
  if (data[2] & 4) request.read_body = [](long status) { return status < 300; };
  const std::string_view text(reinterpret_cast<const char*>(data) + kSettingBytes,
                              size - kSettingBytes);

  // Line by line, as libcurl hands the head over.
  Head lines_head;
  request.on_status = [&lines_head](long status) {
    check(status >= 200);
    ++lines_head.statuses;
  };
  HttpReplyReader lines(request);
  const std::size_t head_size = feed_lines(lines, text, lines_head);
  const std::string_view head = text.substr(0, head_size);

  // In the input's pieces.
  Head pieces_head;
  request.on_status = [&pieces_head](long) { ++pieces_head.statuses; };
  HttpReplyReader pieces(request);
  Pieces sizes(data + 3);
  for (std::size_t at = 0; at < head.size() && pieces_head.taken;) {
    const std::size_t piece = std::min(sizes.next(), head.size() - at);
    pieces_head.taken = pieces.on_header(head.substr(at, piece));
    at += piece;
    // A refusal comes with the line that ends the head, in the last piece.
    check(pieces_head.taken || at == head.size());
  }
  check(same_head(lines, lines_head, pieces, pieces_head));

  // Whole, in one call.
  Head whole_head;
  request.on_status = [&whole_head](long) { ++whole_head.statuses; };
  HttpReplyReader whole(request);
  if (!head.empty()) whole_head.taken = whole.on_header(head);
  check(same_head(lines, lines_head, whole, whole_head));

  // With every fold written onto its field line.
  Head unfolded_head;
  request.on_status = [&unfolded_head](long) { ++unfolded_head.statuses; };
  HttpReplyReader unfolded_reader(request);
  const std::string flat = unfolded(head);
  check(feed_lines(unfolded_reader, flat, unfolded_head) == flat.size());
  check(same_head(lines, lines_head, unfolded_reader, unfolded_head));

  // The body, once the final headers ended and the reader wanted it.
  if (lines.final_headers() && lines_head.taken) {
    const long status = lines.response().status;
    const std::size_t bound = request.body_limit_for ? request.body_limit_for(status) : limit;
    const std::string_view body = text.substr(head_size);
    for (std::size_t at = 0; at < body.size();) {
      const std::size_t piece = std::min(sizes.next(), body.size() - at);
      const std::size_t before = lines.response().body.size();
      const bool taken = lines.on_body(body.substr(at, piece));
      check(lines.response().body.size() <= bound);
      if (!taken) {
        check(lines.response().body.size() == before && before + piece > bound);
        break;
      }
      check(lines.response().body.size() == before + piece);
      at += piece;
    }
    if (!lines.too_large()) check(lines.response().body == body);
    const bool taken = body.empty() || whole.on_body(body);
    check(taken == !whole.too_large() && whole.too_large() == lines.too_large());
    check(whole.too_large() == (body.size() > bound));
    if (taken) check(whole.response().body == body);
  }

  using End = HttpReplyReader::End;
  const auto by_lines = std::move(lines).outcome(End::Completed);
  const auto by_whole = std::move(whole).outcome(End::Completed);
  check(by_lines.kind == by_whole.kind && by_lines.response.status == by_whole.response.status &&
        by_lines.response.headers == by_whole.response.headers &&
        by_lines.response.body == by_whole.response.body);
  check(by_lines.response.body.size() <= limit);
  return 0;
}
