// Fuzzes the readers of what an update channel sends besides the manifest: minisign key and
// signature texts, the trusted comment's version field and release versions. Besides crashes
// and undefined behaviour it checks that a text read as a signature verifies against no key
// but the one it was made with (none here), and that the version order is consistent.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updates/minisign.h"
#include "updates/release_version.h"

namespace {

// The test release key of tests/vectors/update-keys.
constexpr std::string_view kKey = "RWQjbsPW2xiw5eCiaIR5mZ0VPQjhIeYLWFUoKU4mAmYqRqCZ8xw/z2RF";

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto key = tellora::parse_minisign_public_key(kKey);
  check(key.has_value());

  (void)tellora::parse_minisign_public_key(text);
  if (const auto signature = tellora::parse_minisign_signature(text)) {
    // Nothing was signed with the test key over this payload, so nothing may verify.
    check(!tellora::verify_minisign(*key, *signature, "fuzz payload"));
    (void)tellora::signed_version_field(signature->trusted_comment);
  }

  const auto cut = text.find('\n');
  if (cut != std::string_view::npos) {
    const auto a = tellora::parse_release_version(text.substr(0, cut));
    const auto b = tellora::parse_release_version(text.substr(cut + 1));
    if (a && b) {
      const auto forth = *a <=> *b;
      const auto back = *b <=> *a;
      check((forth < 0) == (back > 0) && (forth == 0) == (back == 0) && (*a <=> *a) == 0);
    }
  }
  return 0;
}
