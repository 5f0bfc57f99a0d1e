#include "app/close_protocol.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "app/router.h"
#include "base/blocking_step.h"
#include "blogger/blogger.h"
#include "documents/workspace_store.h"
#include "help/help_commands.h"
#include "news/news_backend.h"
#include "platform/typed_keys.h"
#include "platform/ui_thread.h"
#include "services/ai_backend.h"
#include "settings/settings_store.h"
#include "updates/update_install.h"
#include "updates/updates.h"

namespace tellora {
namespace {

using platform::Task;

// Past the time `after_typed_keys` gives the page, which ends the wait first.
constexpr auto kTypedKeysWaitLimit = platform::TypedKeysLimit::kLongest + std::chrono::seconds(2);
// How many poll intervals the close waits for the Blogger permit.
constexpr int kBloggerPermitPolls = 4;

UpdateEmitter update_state_emitter(const CloseHost& host) {
  return [emit = host.emit_to_main](const nlohmann::ordered_json& state) {
    emit("tellora:update-state", state);
  };
}

// Runs `step` on the locked store on the blocking pool. Tasks are built before they are
// awaited throughout: g++ 12 destroys temporaries of a co_await expression twice.
template <class F>
auto store_step(const CloseHost& host, F step) {
  return tellora::store_step(host.runtime, host.states.get<Backend>(), std::move(step));
}

Task<Result<bool>> withdraw_epoch(const CloseHost& host, std::uint64_t epoch) {
  auto task =
      store_step(host, [epoch](WorkspaceStore& store) { return cancel_close_epoch(store, epoch); });
  co_return co_await std::move(task);
}

Task<void> close_watchdog(CloseHost host, std::uint64_t epoch) {
  co_await platform::sleep_for(host.timings.watchdog);
  auto task = withdraw_epoch(host, epoch);
  auto withdrawn = co_await std::move(task);
  if (withdrawn && withdrawn.value()) abort_close(host, epoch);
}

// What Blogger answered that a full disk kept out of the transfer records is written at the
// close, if the records can be written by then: nothing later in this process will. The
// permit makes this the records' only writer; a send that has just let go of the file slot
// returns it a moment later.
Task<void> write_blogger_outcomes(const CloseHost& host) {
  auto& blogger = host.states.get<BloggerBackend>();
  for (int poll = 0; blogger.operation_running() && poll < kBloggerPermitPolls; ++poll) {
    co_await platform::sleep_for(host.timings.ai_poll);
  }
  auto permit = blogger.try_take_permit();
  if (!permit) co_return;
  auto writing = run_blocking(host.runtime, [&blogger] {
    return write_unwritten_records(blogger.transfers_path(), blogger.unwritten_records());
  });
  (void)co_await std::move(writing);
}

// With the page gone nothing more will be stored. The writes it sent before it ended are
// let finish; then the close is confirmed, so that the watchdog leaves it and the store
// takes no further write, and the process exits.
Task<void> close_without_page(CloseHost host, std::uint64_t epoch) {
  const Backend& backend = host.states.get<Backend>();
  auto deadline = std::chrono::steady_clock::now() + host.timings.writes_wait;
  while (backend.pending_writes->load() > 0 && std::chrono::steady_clock::now() < deadline) {
    co_await platform::sleep_for(host.timings.ai_poll);
  }
  auto confirm = store_step(host, [epoch](WorkspaceStore& store) {
    if (store.pending_close == epoch) store.close_confirmed = true;
    return true;
  });
  (void)co_await std::move(confirm);
  auto outcomes = write_blogger_outcomes(host);
  co_await std::move(outcomes);
  if (!backend.closing->exchange(true)) host.exit(0);
}

// The epoch of the close that is pending and not confirmed, if there is one.
Task<std::optional<std::uint64_t>> unconfirmed_close(const CloseHost& host) {
  auto check = store_step(host, [](WorkspaceStore& store) {
    return store.close_confirmed ? std::nullopt : store.pending_close;
  });
  auto pending = co_await std::move(check);
  co_return pending ? pending.value() : std::nullopt;
}

Task<void> close_if_pending(CloseHost host) {
  auto check = unconfirmed_close(host);
  auto pending = co_await std::move(check);
  if (!pending) co_return;
  auto finish = close_without_page(host, *pending);
  co_await std::move(finish);
}

// Ends the Blogger exchanges a close that has to end would otherwise wait for.
Task<void> blogger_cutoff(CloseHost host, std::uint64_t epoch) {
  co_await platform::sleep_for(host.timings.service_work);
  fire_blogger_cutoff(host.states.get<BloggerBackend>(), epoch);
}

// Makes the close of `epoch` one that has to end: nothing the user left open holds it.
void end_what_holds(const CloseHost& host, std::uint64_t epoch) {
  arm_blogger_cutoff(host.states.get<BloggerBackend>(), epoch);
  host.runtime.spawn(blogger_cutoff(host, epoch));
  if (host.dialogs) host.dialogs->end_all();
}

// The file slot, which the confirmation refuses while it is taken, is let go soon by a
// Blogger operation that the close's deadline ends and by a command whose dialog the close
// ended: the close waits for it, within the same deadline as the wait for AI work.
Task<void> wait_for_file_slot(const CloseHost& host, std::uint64_t epoch,
                              std::chrono::steady_clock::time_point deadline) {
  auto& blogger = host.states.get<BloggerBackend>();
  const auto& slot_taken = *host.states.get<Backend>().file_op_active;
  auto ending = [&] {
    return !blogger_idle_for_close(blogger, epoch) || (host.dialogs && host.dialogs->ended());
  };
  while (slot_taken.load() && ending() && std::chrono::steady_clock::now() < deadline) {
    co_await platform::sleep_for(host.timings.ai_poll);
  }
}

Task<void> discard_close_request(CloseHost host) {
  auto task = request_close(host, false);
  (void)co_await std::move(task);
}

// Waits until no AI request and no settings or account operation runs, re-checking every
// poll interval. API operations do not hold the close: the closing mark cancelled them.
Task<Result<>> wait_for_ai_idle(const CloseHost& host, std::uint64_t epoch,
                                std::chrono::steady_clock::time_point deadline) {
  auto& ai = host.states.get<AiBackend>();
  while (true) {
    auto idle = ai_idle_for_close(ai, epoch);
    if (!idle) co_return idle.failure();
    if (!idle.value()) co_return fail(kStaleCloseMessage);
    if (*idle.value()) co_return Result<>();
    if (std::chrono::steady_clock::now() >= deadline) co_return fail(kAiStillRunningMessage);
    co_await platform::sleep_for(host.timings.ai_poll);
  }
}

// The descriptors of "workspace.lock" and "settings.lock", which the restart releases.
// Taken before anything is installed: without them there is no restart.
Task<Result<std::vector<int>>> instance_locks(const CloseHost& host) {
  auto workspace = store_step(host, [](WorkspaceStore& store) { return store.lock_file.get(); });
  auto workspace_lock = co_await std::move(workspace);
  if (!workspace_lock) co_return workspace_lock.failure();
  auto settings = run_blocking(host.runtime, [&ai = host.states.get<AiBackend>()]() -> Result<int> {
    auto store = ai.settings->lock();
    if (!store) return fail(kStoreUnavailableMessage);
    return (*store)->lock_descriptor();
  });
  auto settings_lock = co_await std::move(settings);
  if (!settings_lock) co_return settings_lock.failure();
  co_return std::vector<int>{workspace_lock.value(), settings_lock.value()};
}

// Installs `update` on the blocking pool and, once it is in place, sets the closing flag and
// restarts into it. A failure leaves the program file as it was.
Task<Result<>> install_and_restart(const CloseHost& host, VerifiedUpdate update) {
  auto gather = instance_locks(host);
  auto locks = co_await std::move(gather);
  if (!locks) co_return locks.failure();
  auto install = run_blocking(
      host.runtime, [&updates = host.states.get<UpdateBackend>(), update = std::move(update)] {
        return install_pending_update(updates, update);
      });
  auto installed = co_await std::move(install);
  if (!installed) co_return installed.failure();
  host.states.get<Backend>().closing->store(true);
  host.restart(std::move(locks).value());
  co_return Result<>();
}

}  // namespace

CloseHost close_host(platform::Application& app) {
  return CloseHost{
      app.runtime(),
      app.states(),
      [&app](std::string_view event, const nlohmann::ordered_json& payload) {
        app.emit("main", event, payload);
      },
      [&app](int code) { app.exit(code); },
      [&app](std::vector<int> locks) {
        platform::ProgramFile* program = app.states().get<UpdateBackend>().program();
        app.exit_then(0, [program, locks = std::move(locks)] {
          const int code = platform::restart_program(*program, locks);
          std::fflush(nullptr);
          std::_Exit(code);
        });
      },
      [&app] {
        auto main = app.window("main");
        return main == nullptr || main->page_gone();
      },
      [&app] {
        auto reached = std::make_shared<std::promise<void>>();
        auto done = reached->get_future();
        platform::dispatch_to_ui([&app, reached] {
          auto main = app.window("main");
          if (!main) return reached->set_value();
          platform::after_typed_keys(*main, [reached] { reached->set_value(); });
        });
        // A window destroyed meanwhile drops the wait and its promise, which ends it too; the
        // limit covers a main loop that has already ended.
        done.wait_for(kTypedKeysWaitLimit);
      },
      {},
      false,
      &app.dialogs(),
  };
}

Task<Result<std::uint64_t>> request_close(CloseHost host, bool install) {
  // The close asks the page for its text and locks its editor: the keys typed before the
  // request, which WebKit may still hold for it, reach it first.
  if (host.wait_for_typed_keys) {
    auto wait = host.runtime.run_blocking(host.wait_for_typed_keys);
    co_await std::move(wait);
  }
  if (host.states.get<Backend>().closing->load()) co_return fail(kWindowClosingMessage);
  auto next = store_step(host, [](WorkspaceStore& store) { return next_close_epoch(store); });
  auto epoch = co_await std::move(next);
  if (!epoch) co_return epoch.failure();
  if (!epoch.value()) {
    // A signal during a close the window asked for ends that close instead, which a dialog
    // still open would otherwise refuse.
    if (host.must_end) {
      auto check = unconfirmed_close(host);
      if (auto pending = co_await std::move(check)) end_what_holds(host, *pending);
    }
    co_return fail(kWindowClosingMessage);
  }
  std::uint64_t e = *epoch.value();
  // Before the page check: a dialog left open would otherwise hold the exit of a close
  // without the page too.
  if (host.must_end) end_what_holds(host, e);
  // Checked after the epoch is taken: a page that ends later finds this close pending.
  if (host.page_gone()) {
    auto finish = close_without_page(host, e);
    co_await std::move(finish);
    co_return e;
  }

  if (install) {
    auto armed =
        mark_update_installing(host.states.get<UpdateBackend>(), e, update_state_emitter(host));
    if (!armed) {
      auto withdraw = withdraw_epoch(host, e);
      (void)co_await std::move(withdraw);
      co_return armed.failure();
    }
  }
  mark_ai_closing(host.states.get<AiBackend>(), e,
                  std::chrono::steady_clock::now() + host.timings.ai_work);
  mark_help_closing(host.states.get<HelpBackend>(), e);
  mark_news_closing(host.states.get<NewsBackend>());
  mark_updates_closing(host.states.get<UpdateBackend>());
  advance_blogger_cancel(host.states.get<BloggerBackend>());
  host.emit_to_main("tellora:before-close", e);
  host.runtime.spawn(close_watchdog(host, e));
  co_return e;
}

void spawn_close_request(CloseHost host) { host.runtime.spawn(discard_close_request(host)); }

void spawn_close_after_page_gone(CloseHost host) { host.runtime.spawn(close_if_pending(host)); }

Task<Result<nlohmann::ordered_json>> close_ready(CloseHost host,
                                                 const platform::CallingWindow& window,
                                                 std::uint64_t epoch) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto deadline = std::chrono::steady_clock::now() + host.timings.ai_wait;
  auto wait = wait_for_ai_idle(host, epoch, deadline);
  if (auto idle = co_await std::move(wait); !idle) co_return idle.failure();
  auto slot_wait = wait_for_file_slot(host, epoch, deadline);
  co_await std::move(slot_wait);

  const Backend& backend = host.states.get<Backend>();
  auto confirm =
      store_step(host, [&pending = *backend.pending_writes, epoch](WorkspaceStore& store) {
        return confirm_close(store, pending, epoch);
      });
  auto confirmed = co_await std::move(confirm);
  if (!confirmed) {
    abort_close(host, epoch);
    co_return confirmed.failure();
  }
  if (!confirmed.value()) co_return fail(kOldConfirmationMessage);
  auto outcomes = write_blogger_outcomes(host);
  co_await std::move(outcomes);

  if (auto update = take_pending_update(host.states.get<UpdateBackend>(), epoch)) {
    auto install = install_and_restart(host, std::move(*update));
    auto installed = co_await std::move(install);
    if (installed) co_return nlohmann::ordered_json(nullptr);
    auto reopen = store_step(
        host, [epoch](WorkspaceStore& store) { return reopen_after_close(store, epoch); });
    auto reopened = co_await std::move(reopen);
    if (reopened && reopened.value()) {
      abort_close(host, epoch);
      co_return fail(kInstallFailedMessage);
    }
    // A close that cannot be taken back stands as a plain one: the page stored its work, and
    // a window that no close could end would be worse.
  }
  backend.closing->store(true);
  host.exit(0);
  co_return nlohmann::ordered_json(nullptr);
}

Task<Result<nlohmann::ordered_json>> close_failed(CloseHost host,
                                                  const platform::CallingWindow& window,
                                                  std::uint64_t epoch) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto withdraw = withdraw_epoch(host, epoch);
  auto withdrawn = co_await std::move(withdraw);
  if (!withdrawn) co_return withdrawn.failure();
  if (withdrawn.value()) abort_close(host, epoch);
  co_return nlohmann::ordered_json(nullptr);
}

Task<Result<nlohmann::ordered_json>> request_update_install(CloseHost host,
                                                            const platform::CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto state = update_state_snapshot(host.states.get<UpdateBackend>());
  if (!state) co_return state.failure();
  if (!state.value().can_install) co_return fail(kNoUpdateReadyMessage);
  auto close = request_close(host, true);
  auto started = co_await std::move(close);
  if (!started) co_return started.failure();
  co_return nlohmann::ordered_json(nullptr);
}

void abort_close(const CloseHost& host, std::uint64_t epoch) {
  resume_ai_after_close_abort(host.states.get<AiBackend>(), epoch);
  resume_help_after_close_abort(host.states.get<HelpBackend>(), epoch);
  resume_news_after_close_abort(host.states.get<NewsBackend>());
  resume_updates_after_close_abort(host.states.get<UpdateBackend>());
  mark_update_failed(host.states.get<UpdateBackend>(), epoch, update_state_emitter(host));
  disarm_blogger_cutoff(host.states.get<BloggerBackend>(), epoch);
  if (host.dialogs) host.dialogs->resume();
  host.emit_to_main("tellora:close-aborted", nullptr);
}

}  // namespace tellora
