#include "help/help_commands.h"

namespace tellora {

void mark_help_closing(HelpBackend& help, std::uint64_t epoch) {
  if (auto gate = help.gate().lock()) (*gate)->closing = epoch;
}

void resume_help_after_close_abort(HelpBackend& help, std::uint64_t epoch) {
  auto gate = help.gate().lock();
  if (gate && (*gate)->closing == epoch) (*gate)->closing.reset();
}

}  // namespace tellora
