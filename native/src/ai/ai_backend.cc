/*
 * Sets and clears the AI gate's closing mark under its lock; clearing compares epochs, so aborting
 * close 4 leaves a mark set by close 5.
 */
#include "ai/ai_backend.h"

namespace tellora {

AiBackend::AiBackend(std::filesystem::path data_folder,
                     std::shared_ptr<CredentialOperations> credentials)
    : data_folder_(std::move(data_folder)), credentials_(std::move(credentials)) {}

void mark_ai_closing(AiBackend& ai, std::uint64_t epoch) {
  if (auto gate = ai.gate().lock()) (*gate)->closing = epoch;
}

void resume_ai_after_close_abort(AiBackend& ai, std::uint64_t epoch) {
  auto gate = ai.gate().lock();
  if (gate && (*gate)->closing == epoch) (*gate)->closing.reset();
}

}  // namespace tellora
