// Shared state of the Blogger commands. For now it carries the cancel signal that the close
// protocol and `blogger_cancel_connect` advance. Safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "settings/credential_store.h"

namespace tellora {

class BloggerBackend {
 public:
  BloggerBackend(std::filesystem::path data_folder,
                 std::shared_ptr<CredentialOperations> credentials);

  std::uint64_t cancel_generation() const { return cancel_generation_.load(); }
  friend void advance_blogger_cancel(BloggerBackend& blogger);

 private:
  std::filesystem::path transfers_path_;
  std::shared_ptr<CredentialOperations> credentials_;
  std::atomic<std::uint64_t> cancel_generation_{0};
};

// Raises the cancel signal by one; never fails.
void advance_blogger_cancel(BloggerBackend& blogger);

}  // namespace tellora
