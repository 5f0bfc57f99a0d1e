// Fuzzes the reading of the browser's redirect: the request head fed in pieces of varying
// size and the request line judged against a fixed state. Besides crashes and undefined
// behaviour it checks that the pieces change nothing, that a complete head's request line is
// within its limit and UTF-8, and that a code taken from it has the token form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "blogger/authorization_callback.h"
#include "blogger/google_client.h"
#include "commands/file_access.h"

namespace {

constexpr std::string_view kState = "0123456789abcdef0123456789abcdef";

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  tellora::CallbackHeadReader whole;
  whole.feed(text);
  tellora::CallbackHeadReader pieces;
  for (std::size_t at = 0; at < text.size(); at += piece) pieces.feed(text.substr(at, piece));
  check(whole.state() == pieces.state());
  if (whole.state() != tellora::CallbackHeadReader::State::Complete) return 0;
  check(whole.request_line() == pieces.request_line());
  check(whole.request_line().size() < tellora::kMaxCallbackRequestLine);
  check(tellora::is_valid_utf8(whole.request_line()));

  auto outcome = tellora::parse_callback_request(whole.request_line(), kState);
  if (auto* code = std::get_if<tellora::CallbackCode>(&outcome)) {
    check(tellora::is_google_token(code->code));
  }
  check(!tellora::callback_answer(outcome).empty());
  return 0;
}
