/*
 * Runs the page's help and reference commands as coroutines. Each task refuses an untrusted window
 * first, then checks the members of the request, and only then uses the backend. Questions and
 * lookups go through `run_help_request`, whose reply is parsed and wrapped; the two opening tasks
 * end in a browser step that answers true or false. The id a request runs under is also what
 * `cancel_help_command` takes to stop it.
 */
#include "help/help_commands.h"

#include "base/blocking_step.h"
#include "commands/json_fields.h"
#include "commands/open_in_browser.h"
#include "commands/route_table.h"
#include "commands/text_measures.h"
#include "help/help_exchange.h"
#include "help/help_text.h"
#include "help/reference_results.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using platform::Task;

bool valid_request_id(const std::string* id) {
  return id != nullptr && is_identifier(*id, kMaxHelpIdBytes, true);
}

// Runs a browser step; a step that does not complete answers false.
Task<Result<OrderedJson>> open_page(platform::Runtime& runtime,
                                    std::shared_ptr<platform::BrowserLauncher> browser,
                                    std::string address) {
  // The lambda holds its own copies of the launcher pointer and the address, so the blocking step
  // does not refer back to this coroutine's frame.
  auto opening = run_blocking(runtime, [browser, address] {
    return static_cast<bool>(open_in_browser(*browser, address));
  });
  auto opened = co_await std::move(opening);
  // `opened` is tested first because `value()` holds a bool only when the step completed.
  co_return OrderedJson(opened && opened.value());
}

}  // namespace

Task<Result<OrderedJson>> ask_help(std::shared_ptr<HelpBackend> help,
                                   const platform::CallingWindow& window, Json request) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  const std::string* id = string_member(request, "requestId");
  if (!valid_request_id(id)) co_return wrap_help_result(fail(kBadHelpRequestMessage));
  // A missing question and a malformed one get the same message.
  const std::string* question = string_member(request, "question");
  auto checked = question ? check_help_question(*question) : fail(kBadQuestionMessage);
  if (!checked) co_return wrap_help_result(fail(checked.error()));
  // `run_help_request` asks for the client again, but only after registering the id. Asking here
  // reports a client error ahead of a registration error, and before a request is built.
  if (auto client = help_client_or_error(*help, HelpKind::Question); !client) {
    co_return wrap_help_result(fail(client.error()));
  }
  // The run takes the backend by reference; the shared pointer `help` in this frame keeps it alive
  // across the wait.
  auto running =
      run_help_request(*help, HelpKind::Question, *id, build_help_request(*help, checked.value()));
  auto reply = co_await std::move(running);
  if (!reply) co_return wrap_help_result(fail(reply.error()));
  co_return wrap_help_result(parse_help_answer(reply.value()));
}

Task<Result<OrderedJson>> lookup_reference(std::shared_ptr<HelpBackend> help,
                                           const platform::CallingWindow& window, Json request) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  const std::string* id = string_member(request, "requestId");
  if (!valid_request_id(id)) co_return wrap_help_result(fail(kBadLookupMessage));
  const std::string* kind_text = string_member(request, "kind");
  // A missing kind and an unknown one both end as an empty optional and share one message.
  auto kind = kind_text ? parse_lookup_kind(*kind_text) : std::nullopt;
  if (!kind) co_return wrap_help_result(fail(kBadLookupMessage));
  const std::string* query = string_member(request, "query");
  // The collapsed form is used both for the search and for the echo in the results: "  tea   leaf
  // " is searched and returned as "tea leaf".
  auto collapsed = query ? check_reference_query(*query) : fail(kBadQueryMessage);
  if (!collapsed) co_return wrap_help_result(fail(collapsed.error()));
  if (auto client = help_client_or_error(*help, HelpKind::Lookup); !client) {
    co_return wrap_help_result(fail(client.error()));
  }
  auto search = build_reference_search(*help, *kind, collapsed.value());
  if (!search) co_return wrap_help_result(fail(search.error()));
  auto running = run_help_request(*help, HelpKind::Lookup, *id, std::move(search).value());
  auto reply = co_await std::move(running);
  if (!reply) co_return wrap_help_result(fail(reply.error()));
  co_return wrap_help_result(parse_reference_results(reply.value(), *kind, collapsed.value()));
}

// Takes the id as it came, without the `valid_request_id` check that the request commands make.
Result<OrderedJson> cancel_help_command(HelpBackend& help, HelpKind kind, std::string_view id) {
  cancel_help_request(help, kind, id);
  return OrderedJson(nullptr);
}

Task<Result<OrderedJson>> open_reference(std::shared_ptr<HelpBackend> help,
                                         platform::Runtime& runtime,
                                         const platform::CallingWindow& window, Json request) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  const std::string* kind_text = string_member(request, "kind");
  auto kind = kind_text ? parse_lookup_kind(*kind_text) : std::nullopt;
  const std::string* title = string_member(request, "title");
  // The request carries only a kind and a title, and the address is built from them here, so the
  // page cannot name an address of its own.
  auto address = kind && title ? reference_article_url(*kind, *title) : std::nullopt;
  // A bad kind or title answers false, the same as a browser that did not start, and not an error
  // message.
  if (!address) co_return OrderedJson(false);
  co_return co_await open_page(runtime, help->browser(), std::move(*address));
}

Task<Result<OrderedJson>> open_reference_license(std::shared_ptr<HelpBackend> help,
                                                 platform::Runtime& runtime,
                                                 const platform::CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  co_return co_await open_page(runtime, help->browser(), std::string(kReferenceLicenseAddress));
}

}  // namespace tellora
