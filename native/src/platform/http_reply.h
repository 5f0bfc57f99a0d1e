// The reading of one HTTP answer as a transfer hands it over, apart from the transfer: the
// client feeds it what libcurl's callbacks receive, and the fuzz targets feed it replies of
// their own. It keeps the final (non-1xx) answer's status, its headers as HttpResponse holds
// them and its body within the request's limit, and says when the transfer is to end early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/http_client.h"

namespace tellora::platform {

class HttpReplyReader {
 public:
  // How the transfer ended, apart from what this reader refused.
  enum class End {
    Completed,  // the whole answer arrived
    Failed,     // the connection, TLS or time limit ended it
    NeverLeft,  // it ended before any byte of the request could reach the server
    Cancelled,  // the cancel signal ended it
  };

  // `request` (its method, body limits, `read_body` and `on_status`) must outlive the reader.
  explicit HttpReplyReader(const HttpRequest& request) : request_(request) {}

  // Header bytes: libcurl hands over one whole line at a time, its line end included; a line
  // split over calls is read when its end arrives. False when the transfer is to end here:
  // the final answer's body is not wanted, or its declared length is over the limit.
  bool on_header(std::string_view bytes);
  // Body bytes as they arrive. False when they would take the body over the limit, or the
  // body was not wanted; the body then keeps only what came before.
  bool on_body(std::string_view bytes);

  // The outcome of the transfer that ended so.
  HttpOutcome outcome(End end) &&;

  const HttpResponse& response() const { return response_; }
  bool final_headers() const { return final_headers_; }
  bool too_large() const { return too_large_; }

 private:
  bool on_line(std::string_view line);
  void add_header(std::string_view line);
  void clear_headers();
  bool end_headers();
  std::size_t body_limit() const;

  const HttpRequest& request_;
  HttpResponse response_;
  std::string partial_line_;    // the start of a line whose end has not arrived
  bool final_headers_ = false;  // the headers of a non-1xx answer are complete
  bool skip_body_ = false;      // ended after the headers on purpose
  bool too_large_ = false;
  bool in_block_ = false;                                      // a status line began a header block
  std::unordered_map<std::string, std::size_t> header_index_;  // name -> place in headers
  // Where the last field line went: a folded line continues that header, which need not be
  // the last one when the line merged into an earlier header of its name.
  std::optional<std::size_t> last_field_;
  bool last_field_has_text_ = false;  // that line's own value, folds included, is not empty
};

}  // namespace tellora::platform
