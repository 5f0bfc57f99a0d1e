#include "blogger/blogger.h"

namespace tellora {

BloggerBackend::BloggerBackend(std::filesystem::path data_folder,
                               std::shared_ptr<CredentialOperations> credentials)
    : transfers_path_(std::move(data_folder) / "blogger-transfers.json"),
      credentials_(std::move(credentials)) {}

void advance_blogger_cancel(BloggerBackend& blogger) { ++blogger.cancel_generation_; }

}  // namespace tellora
