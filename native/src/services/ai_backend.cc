/*
 * Admits, cancels and winds down AI, settings and account work. Each `begin_*` function tests the
 * closing mark and takes its slot under one gate lock, then returns a guard whose destructor gives
 * the slot back. Outgoing API operations are tracked apart, under the registry's lock, and leave
 * it when their `ApiOperation` is dropped. A close runs `mark_ai_closing`, then
 * `ai_idle_for_close` until the slots are free, or `resume_ai_after_close_abort` if it is given
 * up.
 */
#include "services/ai_backend.h"

#include <algorithm>

namespace tellora {

namespace {

void lower_running(AiGate& gate) {
  // The counter is unsigned: lowering it at 0 would wrap to a huge number, and `ai_idle_for_close`
  // would not report idle again.
  if (gate.running_operations > 0) --gate.running_operations;
}

}  // namespace

ApiOperation::~ApiOperation() {
  // Null after a move. Without this test the moved-from temporary in `register_api_operation`
  // would act on the registry too, while its lock is still held.
  if (!registry_) return;
  auto operations = registry_->operations.lock();
  if (!operations) return;
  (*operations)->entries.erase(id_);
  // Cleared by its own operation only: when plain operation 6 ends, generation 5 stays active.
  if ((*operations)->active_generation == id_) (*operations)->active_generation.reset();
}

GateGuard::~GateGuard() {
  // Null in a moved-from guard, so a slot is released once, and the temporary that `begin_*`
  // returns from does not lock the gate a second time.
  if (!gate_) return;
  auto gate = gate_->lock();
  if (!gate) return;
  switch (kind_) {
    case Kind::Settings:
      lower_running(**gate);
      break;
    case Kind::Account:
      (*gate)->account_operation = false;
      lower_running(**gate);
      break;
    case Kind::SignIn:
      (*gate)->sign_in_exchange.reset();
      lower_running(**gate);
      break;
    case Kind::Request:
      // Compares the flag's identity, not the id, so a guard cannot clear a later request that
      // reuses the same id.
      if ((*gate)->current_request && (*gate)->current_request->cancel == cancel_) {
        (*gate)->current_request.reset();
      }
      break;
  }
}

// Takes no slot, so the answer holds only for the moment: a close may begin right after it.
Result<> check_ai_open(const AiBackend& ai) {
  auto gate = ai.gate->lock();
  if (!gate) return fail(kAiUnavailableMessage);
  if ((*gate)->closing_epoch) return fail(kAiClosingMessage);
  return {};
}

Result<GateGuard> begin_settings_operation(const AiBackend& ai) {
  auto gate = ai.gate->lock();
  if (!gate) return fail(kAiUnavailableMessage);
  if ((*gate)->closing_epoch) return fail(kAiClosingMessage);
  // Counted under the lock that tested the mark, so a close either refuses this operation or sees
  // it in the count. Settings operations may overlap each other and an AI request.
  ++(*gate)->running_operations;
  return GateGuard(ai.gate, GateGuard::Kind::Settings);
}

Result<GateGuard> begin_account_operation(const AiBackend& ai) {
  auto gate = ai.gate->lock();
  if (!gate) return fail(kAiUnavailableMessage);
  if ((*gate)->closing_epoch) return fail(kAiClosingMessage);
  // Running settings operations do not block this: with one of them counted, the account operation
  // raises the count to 2.
  if ((*gate)->current_request || (*gate)->account_operation) return fail(kAiRequestBusyMessage);
  (*gate)->account_operation = true;
  ++(*gate)->running_operations;
  return GateGuard(ai.gate, GateGuard::Kind::Account);
}

Result<GateGuard> begin_sign_in_exchange(const AiBackend& ai) {
  auto gate = ai.gate->lock();
  if (!gate) return fail(kAiUnavailableMessage);
  if ((*gate)->closing_epoch) return fail(kAiClosingMessage);
  platform::CancelSource cancel;
  (*gate)->sign_in_exchange = cancel;
  ++(*gate)->running_operations;
  return GateGuard(ai.gate, GateGuard::Kind::SignIn, nullptr, std::move(cancel));
}

// Dropping the signal leaves `running_operations` as it is, so a close can no longer cancel the
// exchange but still waits for its guard.
void sign_in_answer_began(PoisonableMutex<AiGate>& gate) {
  auto locked = gate.lock();
  if (!locked || !(*locked)->sign_in_exchange) return;
  // A close that came first has ended the request already; otherwise none may end it now.
  if (!(*locked)->sign_in_exchange->cancelled()) (*locked)->sign_in_exchange.reset();
}

// Does not raise `running_operations`; `current_request` itself marks the slot as taken, and
// `ai_idle_for_close` tests it separately.
Result<GateGuard> begin_ai_request(const AiBackend& ai, std::string_view request_id) {
  auto gate = ai.gate->lock();
  if (!gate) return fail(kAiUnavailableMessage);
  if ((*gate)->closing_epoch) return fail(kAiClosingMessage);
  if ((*gate)->current_request || (*gate)->account_operation) return fail(kAiOrAccountBusyMessage);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto& early = (*gate)->early_cancels;
  // An early cancel is used up by the first request with its id. That request still takes the
  // slot, so its caller has to look at the flag.
  if (auto found = std::find(early.begin(), early.end(), request_id); found != early.end()) {
    early.erase(found);
    flag->store(true);
  }
  (*gate)->current_request = CurrentRequest{std::string(request_id), flag};
  return GateGuard(ai.gate, GateGuard::Kind::Request, flag);
}

Result<std::uint64_t> news_session_generation(const AiBackend& ai) {
  auto gate = ai.gate->lock();
  if (!gate) return fail(kAiUnavailableMessage);
  if ((*gate)->closing_epoch || (*gate)->account_operation) return fail(kSessionChangingMessage);
  return ai.session_generation->load();
}

// Only signals: slots and entries stay taken until their owners drop them. The gate lock ends with
// the first `if`, before the registry is locked.
void invalidate_ai_work(const AiBackend& ai) {
  if (auto gate = ai.gate->lock(); gate && (*gate)->current_request) {
    (*gate)->current_request->cancel->store(true);
  }
  // Raised before the signals fire, so work woken by one already reads the new number.
  ai.registry->settings_generation.fetch_add(1);
  if (auto operations = ai.registry->operations.lock()) {
    for (auto& [id, entry] : (*operations)->entries) entry.cancel.cancel();
  }
}

void mark_ai_closing(const AiBackend& ai, std::uint64_t epoch,
                     std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (auto gate = ai.gate->lock()) {
    (*gate)->closing_epoch = epoch;
    (*gate)->closing_deadline = deadline;
    // Under the same lock as the mark: a poll either sees the close or is cancelled by it.
    if ((*gate)->sign_in_exchange) (*gate)->sign_in_exchange->cancel();
  }
  // Outside the `if`, so it also happens with a poisoned gate. The gate must be unlocked by now,
  // because `invalidate_ai_work` locks it again.
  ai.session_generation->fetch_add(1);
  invalidate_ai_work(ai);
}

std::optional<std::chrono::steady_clock::time_point> closing_deadline(const AiBackend& ai) {
  auto gate = ai.gate->lock();
  // The mark is tested first because an aborted close asks only for `closing_epoch` to be cleared,
  // so an old deadline may remain.
  if (!gate || !(*gate)->closing_epoch) return std::nullopt;
  return (*gate)->closing_deadline;
}

// Work cancelled by the close stays cancelled, and the raised generations keep their new numbers.
void resume_ai_after_close_abort(const AiBackend& ai, std::uint64_t epoch) {
  clear_close_mark(*ai.gate, &AiGate::closing_epoch, epoch);
}

void cancel_ai_request(const AiBackend& ai, std::string_view request_id) {
  bool matched = false;
  if (auto gate = ai.gate->lock();
      gate && (*gate)->current_request && (*gate)->current_request->id == request_id) {
    (*gate)->current_request->cancel->store(true);
    matched = true;
  }
  // The registry call must stand first: with `matched` on the left, a hit at the gate would skip
  // cancelling the API operation of the same request.
  if (cancel_api_operation(*ai.registry, request_id) || matched) return;
  // Nothing carries the id yet: its generation may not have reached the gate. Remember it
  // so that the generation starts cancelled.
  auto gate = ai.gate->lock();
  if (!gate) return;
  // The gate was unlocked during the registry search, so the generation may have taken it
  // meanwhile; an id stored now would come too late for it.
  if ((*gate)->current_request && (*gate)->current_request->id == request_id) {
    (*gate)->current_request->cancel->store(true);
    return;
  }
  auto& early = (*gate)->early_cancels;
  if (std::find(early.begin(), early.end(), request_id) != early.end()) return;
  // With 32 ids waiting, a 33rd pushes out the oldest, whose generation would then start
  // uncancelled.
  if (early.size() >= kMaxEarlyCancels) early.pop_front();
  early.emplace_back(request_id);
}

// Three answers besides failure: if the gate carries epoch 7 and one settings operation runs,
// asking for 7 gives false, and true once it ends; asking for 6 gives the empty optional.
Result<std::optional<bool>> ai_idle_for_close(const AiBackend& ai, std::uint64_t epoch) {
  auto gate = ai.gate->lock();
  if (!gate) return fail(kAiUnavailableMessage);
  if ((*gate)->closing_epoch != epoch) return std::optional<bool>();
  return std::optional<bool>(!(*gate)->current_request && (*gate)->running_operations == 0);
}

Result<ApiOperation> register_api_operation(const std::shared_ptr<ApiOperationRegistry>& registry,
                                            std::optional<std::string> request_id) {
  auto operations = registry->operations.lock();
  if (!operations) return fail(kApiConnectionMessage);
  // A request id marks a generation, and one may be registered at a time. Operations without an id
  // are bound only by the total limit below.
  if (request_id && (*operations)->active_generation) return fail(kGenerationRegisteredMessage);
  if ((*operations)->entries.size() >= kMaxApiOperations) return fail(kTooManyOperationsMessage);
  std::uint64_t id = registry->next_operation_id.fetch_add(1);
  platform::CancelSource cancel;
  bool generation = request_id.has_value();
  (*operations)->entries.emplace(id, ApiOperationRegistry::Entry{std::move(request_id), cancel});
  if (generation) (*operations)->active_generation = id;
  return ApiOperation(registry, id, cancel);
}

bool cancel_api_operation(ApiOperationRegistry& registry, std::string_view request_id) {
  auto operations = registry.operations.lock();
  if (!operations) return false;
  bool matched = false;
  for (auto& [id, entry] : (*operations)->entries) {
    if (entry.request_id && *entry.request_id == request_id) {
      // The entry stays in the map, so a cancelled operation counts towards the limit until its
      // `ApiOperation` is dropped.
      entry.cancel.cancel();
      matched = true;
    }
  }
  return matched;
}

Result<std::shared_ptr<platform::HttpClient>> require_ai_client(
    const ApiOperationRegistry& registry) {
  // Needs no lock, as `client` is const and set at construction.
  if (!registry.client) return fail(kAiClientUnavailableMessage);
  return registry.client;
}

}  // namespace tellora
