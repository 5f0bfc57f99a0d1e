/*
 * Answers the window's account commands: the browser sign-in with its polls and cancel, the
 * password sign-in, the sign-out and the pricing page. A start leaves a PendingSignIn in the slot
 * behind the sign-in lock, and later polls pick it up there until it is approved, fails or
 * expires. The session generation ties this together: starting, cancelling and signing out each
 * raise it, so an approval that belongs to an older number is not kept. An approved session goes
 * through keep_session, which stores it or revokes its token. A refused window gets a bare
 * failure, while later results are wrapped in an envelope.
 */
#include "account/account_commands.h"

#include "account/account_client.h"
#include "account/account_session.h"
#include "commands/route_table.h"
#include "settings/account_file.h"
#include "settings/store_step.h"

namespace tellora {
namespace {

using platform::Task;

CommandResult failed_with(std::string_view message) { return envelope_answer(fail(message)); }

nlohmann::json status_value(std::string_view status) { return {{"status", status}}; }

// A browser step on the blocking pool; one that does not complete answers `abnormal`.
Task<Result<>> browser_step(platform::Runtime& runtime,
                            std::shared_ptr<platform::BrowserLauncher> browser,
                            Result<> (*open)(platform::BrowserLauncher&),
                            std::string_view abnormal) {
  // The launcher is captured by value, so it lives as long as the work on the pool. The try block
  // covers both handing the work over and waiting for it.
  try {
    auto task = runtime.run_blocking([browser, open] { return open(*browser); });
    co_return co_await std::move(task);
  } catch (...) {
    co_return fail(abnormal);
  }
}

// Offers a token that will not be kept back to the service; the outcome does not matter.
// During a close the revocation ends when the close stops waiting for it, sent or not.
Task<void> revoke_quietly(const AiBackend& ai, std::string token) {
  auto task = revoke_session(ai.account_client, std::move(token), closing_deadline(ai));
  (void)co_await std::move(task);
}

// A store that cannot be read is a failure and not "no session", so a caller must test the Result
// before the bool inside it.
Task<Result<bool>> session_active(const AiBackend& ai, platform::Runtime& runtime) {
  auto task = run_store_step(
      ai, runtime, [](SettingsStore& store) { return has_active_session(store); },
      AfterStep::Nothing);
  co_return co_await std::move(task);
}

// Stores an approved session under a settings-operation guard; on any failure the token is
// revoked. `expected` is the generation the sign-in took.
Task<Result<SettingsView>> keep_session(const AiBackend& ai, platform::Runtime& runtime,
                                        ApprovedSession session, std::uint64_t expected) {
  auto guard = begin_settings_operation(ai);
  // A placeholder that both branches below replace.
  Result<SettingsView> stored = fail(kAiUnavailableMessage);
  if (!guard) {
    stored = guard.failure();
  } else {
    auto generation = ai.session_generation;
    // The settings guard moves into the step. The session is captured as a copy, because its token
    // is needed again below if storing fails.
    auto task = run_store_step(
        ai, runtime,
        [session, generation, expected](SettingsStore& store) {
          // The step gets the shared counter itself and not a number read earlier, together with
          // the generation this sign-in took.
          return store_session(store, session, *generation, expected);
        },
        AfterStep::InvalidateAiWork, std::optional<GateGuard>(std::move(guard).value()));
    stored = co_await std::move(task);
  }
  // A token that was not stored would stay valid at the service with nobody left to sign it out.
  if (!stored) {
    auto revoke = revoke_quietly(ai, session.token);
    co_await std::move(revoke);
  }
  co_return stored;
}

// With the sign-in lock held: the gate still open and no active session, then any waiting
// sign-in dropped and a new session generation taken (answered).
Task<Result<std::uint64_t>> begin_new_sign_in(const AiBackend& ai, platform::Runtime& runtime,
                                              std::optional<PendingSignIn>& slot) {
  // Checked again although the commands may have done so already, because the wait for the lock
  // can be long.
  if (auto open = check_ai_open(ai); !open) co_return open.failure();
  auto checking = session_active(ai, runtime);
  auto active = co_await std::move(checking);
  if (!active) co_return active.failure();
  if (active.value()) co_return fail(kSessionActiveMessage);
  slot.reset();
  // fetch_add returns the old value: with the counter at 7 it becomes 8, and 8 is the answer.
  co_return ai.session_generation->fetch_add(1) + 1;
}

}  // namespace

Task<CommandResult> start_corvellan_sign_in(AiBackend ai, platform::Runtime& runtime,
                                            const platform::CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  if (auto open = check_ai_open(ai); !open) co_return envelope_answer(open.failure());
  // The slot keeps the lock until the command returns, so polls, other sign-ins and sign-outs wait
  // behind the whole start, including the request and the browser step.
  auto locking = ai.sign_in_lock->lock();
  auto slot = co_await std::move(locking);
  auto beginning = begin_new_sign_in(ai, runtime, *slot);
  auto begun = co_await std::move(beginning);
  if (!begun) co_return envelope_answer(begun.failure());
  std::uint64_t generation = begun.value();
  auto exchange = exchange_start(ai.account_client, *ai.clock);
  auto started = co_await std::move(exchange);
  if (!started) co_return envelope_answer(started.failure());
  // The page opens only once the service has given a valid code. If it cannot be opened, the slot
  // stays empty and there is nothing to poll.
  auto opening = browser_step(runtime, ai.browser, open_connect_page, kMakerUnreachableMessage);
  if (auto opened = co_await std::move(opening); !opened)
    co_return envelope_answer(opened.failure());
  if (auto open = check_ai_open(ai); !open) co_return envelope_answer(open.failure());
  // A cancel raises the counter without waiting for the lock, so it can arrive during the awaits
  // above. If this start took 8 and a cancel made it 9, the code is dropped and the slot stays
  // empty.
  if (ai.session_generation->load() != generation) co_return failed_with(kSignInCancelledMessage);
  auto [prompt, pending] = std::move(started).value();
  // check_started leaves the generation at 0, so it has to be set before the sign-in is put in the
  // slot.
  pending.generation = generation;
  *slot = std::move(pending);
  co_return envelope_answer(write_sign_in_prompt(prompt));
}

Task<CommandResult> poll_corvellan_sign_in(AiBackend ai, platform::Runtime& runtime,
                                           const platform::CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  if (auto open = check_ai_open(ai); !open) co_return envelope_answer(open.failure());
  auto locking = ai.sign_in_lock->lock();
  auto slot = co_await std::move(locking);
  // Read after the wait for the lock, so that the deadline and the next poll time are compared
  // with the present.
  auto now = ai.clock->monotonic();
  if (!slot->has_value()) co_return envelope_answer(status_value("expired"));
  PendingSignIn& pending = **slot;
  if (now >= pending.deadline) {
    slot->reset();
    co_return envelope_answer(status_value("expired"));
  }
  // A poll that comes too early is answered here without a request, which keeps to the service's
  // interval however often the window asks.
  if (now < pending.next_poll) co_return envelope_answer(status_value("pending"));
  if (!ai.account_client) {
    slot->reset();
    co_return failed_with(kMakerUnreachableMessage);
  }
  // Held until the poll answers: a token the service hands out is stored or revoked before
  // a close may end the program.
  auto counted = begin_sign_in_exchange(ai);
  if (!counted) co_return envelope_answer(counted.failure());
  // Set before the request, so that the interval runs from its start: a poll sent at 100 s with an
  // interval of 5 makes the next one due at 105 s. A back-off replaces this with a time counted
  // from the answer.
  pending.next_poll = now + pending.interval;

  // An answer that has begun is read to its end even when a close comes: the token it may
  // carry is then revoked below instead of left live at the service.
  auto exchange =
      exchange_token(ai.account_client, pending.device_code, counted.value().exchange_cancel(),
                     [gate = ai.gate] { sign_in_answer_began(*gate); });
  auto outcome = co_await std::move(exchange);
  using Kind = PollOutcome::Kind;
  switch (outcome.kind) {
    case Kind::BackOff:
      // The clock is read again, because the longer wait should begin now and not when the request
      // was sent.
      next_poll_backoff(**slot, outcome.hint, ai.clock->monotonic());
      co_return envelope_answer(status_value("pending"));
    case Kind::Pending:
      co_return envelope_answer(status_value("pending"));
    case Kind::Expired:
      slot->reset();
      co_return envelope_answer(status_value("expired"));
    case Kind::Failed:
      slot->reset();
      co_return failed_with(outcome.message);
    case Kind::Approved:
      break;
  }
  auto approved = check_approved_session(outcome.response, ai.clock->utc_seconds());
  // Copied out first, since the reset below destroys the pending sign-in. From there on the slot
  // is empty whatever happens to the approval, so a further poll answers "expired".
  std::uint64_t generation = (*slot)->generation;
  slot->reset();
  if (!approved) co_return envelope_answer(approved.failure());
  // A cancel during the request has raised the counter. The token is real all the same, so it is
  // given back before the window hears "expired".
  if (ai.session_generation->load() != generation) {
    auto revoke = revoke_quietly(ai, approved.value().token);
    co_await std::move(revoke);
    co_return envelope_answer(status_value("expired"));
  }
  auto keeping = keep_session(ai, runtime, std::move(approved).value(), generation);
  auto view = co_await std::move(keeping);
  if (!view) co_return envelope_answer(view.failure());
  co_return envelope_answer(
      nlohmann::json{{"status", "connected"}, {"settings", view.value().to_json()}});
}

Task<CommandResult> cancel_corvellan_sign_in(AiBackend ai, const platform::CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  // Raised before the lock is requested: a start or poll that holds the lock right now sees the
  // new number when it compares and drops its result.
  std::uint64_t generation = ai.session_generation->fetch_add(1) + 1;
  auto locking = ai.sign_in_lock->lock();
  auto slot = co_await std::move(locking);
  // A start that got the lock first may have left a newer sign-in here, which must survive. If
  // this cancel took 5 and that start took 6, it stays; one that took 4 is dropped.
  if (slot->has_value() && (*slot)->generation < generation) slot->reset();
  co_return envelope_answer(nlohmann::json(nullptr));
}

Task<CommandResult> sign_out_corvellan(AiBackend ai, platform::Runtime& runtime,
                                       const platform::CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto locking = ai.sign_in_lock->lock();
  auto slot = co_await std::move(locking);
  auto account_guard = begin_account_operation(ai);
  if (!account_guard) co_return envelope_answer(account_guard.failure());
  // Only a sign-out that may go ahead voids a waiting sign-in.
  ai.session_generation->fetch_add(1);
  slot->reset();
  // Nothing has been sent or removed yet, so a closed gate ends the sign-out with the stored
  // session intact.
  if (auto open = check_ai_open(ai); !open) co_return envelope_answer(open.failure());
  auto reading = run_store_step(
      ai, runtime, [](SettingsStore& store) { return read_session_token(store); },
      AfterStep::Nothing);
  auto token = co_await std::move(reading);
  if (!token) co_return envelope_answer(token.failure());
  // Without a stored token there is nothing to revoke, and the local sign-out below still runs.
  if (token.value()) {
    auto revoking = revoke_session(ai.account_client, *token.value());
    // If the revocation fails, the local session is kept. Removing it would lose the token while
    // it may still be valid, and the user could not try again.
    if (auto revoked = co_await std::move(revoking); !revoked) {
      co_return envelope_answer(revoked.failure());
    }
  }
  // Taken only after the exchange with the service, so that settings operations are not held up by
  // the network.
  auto guard = begin_settings_operation(ai);
  if (!guard) co_return envelope_answer(guard.failure());
  auto removing = run_store_step(
      ai, runtime, [](SettingsStore& store) { return sign_out_locally(store); },
      AfterStep::InvalidateAiWork, std::optional<GateGuard>(std::move(guard).value()));
  co_return settings_envelope(co_await std::move(removing));
}

// Needs neither the sign-in lock nor a generation, because it touches no sign-in state.
Task<CommandResult> open_kredo_pricing(AiBackend ai, platform::Runtime& runtime,
                                       const platform::CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  if (auto open = check_ai_open(ai); !open) co_return envelope_answer(open.failure());
  auto opening = browser_step(runtime, ai.browser, open_pricing_page, kAiUnavailableMessage);
  if (auto opened = co_await std::move(opening); !opened)
    co_return envelope_answer(opened.failure());
  co_return envelope_answer(nlohmann::json(nullptr));
}

Task<CommandResult> sign_in_corvellan_with_password(AiBackend ai, platform::Runtime& runtime,
                                                    const platform::CallingWindow& window,
                                                    nlohmann::json credentials) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  // Checked before the lock and before begin_new_sign_in, so mistyped credentials do not drop a
  // browser sign-in that is waiting.
  auto checked = check_password_credentials(credentials);
  if (!checked) co_return envelope_answer(checked.failure());
  auto locking = ai.sign_in_lock->lock();
  auto slot = co_await std::move(locking);
  auto account_guard = begin_account_operation(ai);
  if (!account_guard) co_return envelope_answer(account_guard.failure());
  // From here on a waiting browser sign-in is gone, even if the login below fails.
  auto beginning = begin_new_sign_in(ai, runtime, *slot);
  auto begun = co_await std::move(beginning);
  if (!begun) co_return envelope_answer(begun.failure());
  std::uint64_t generation = begun.value();
  auto exchange = exchange_login(ai.account_client, std::move(checked).value());
  auto answer = co_await std::move(exchange);
  if (!answer) co_return envelope_answer(answer.failure());
  auto approved = check_approved_session(answer.value(), ai.clock->utc_seconds());
  if (!approved) co_return envelope_answer(approved.failure());
  // Unlike the poll, this does not compare generations itself; it passes its number on for the
  // store step to use.
  auto keeping = keep_session(ai, runtime, std::move(approved).value(), generation);
  co_return settings_envelope(co_await std::move(keeping));
}

}  // namespace tellora
