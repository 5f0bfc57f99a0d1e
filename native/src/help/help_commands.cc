#include "help/help_commands.h"

namespace tellora {

void mark_help_closing(HelpBackend& help, std::uint64_t epoch) {
  set_close_mark(help.gate(), &HelpGate::closing, epoch);
}

void resume_help_after_close_abort(HelpBackend& help, std::uint64_t epoch) {
  clear_close_mark(help.gate(), &HelpGate::closing, epoch);
}

}  // namespace tellora
