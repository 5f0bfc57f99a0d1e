/*
 * Takes a command call from its JSON text to its answer: the name is looked up in a table built
 * once, the route reads the arguments and yields a body, and the body runs on the UI thread or as
 * a task. Both paths end in the same settling step, which resolves or rejects the call's
 * responder.
 */
#include "app/router.h"

#include <memory>
#include <stdexcept>

#include "account/account_routes.h"
#include "ai/ai_routes.h"
#include "app/close_routes.h"
#include "blogger/blogger_routes.h"
#include "commands/bounded_json.h"
#include "conversions/conversions_routes.h"
#include "documents/document_routes.h"
#include "help/help_routes.h"
#include "news/news_routes.h"
#include "outputs/outputs_routes.h"
#include "platform/ui_thread.h"
#include "settings/settings_routes.h"
#include "updates/updates_routes.h"

namespace tellora {
namespace {

using platform::Application;
using platform::CallingWindow;
using platform::Invocation;
using platform::Task;

void settle(platform::Responder& responder, const CommandAnswer& answer) {
  if (answer) {
    responder.resolve(answer.value());
  } else {
    responder.reject(answer.error());
  }
}

// The window and responder are held by value, so they stay alive while the body is suspended; the
// application is only referenced and must outlive the task. A std::exception from the body becomes
// a refusal, so the page still gets an answer.
Task<void> run_task(Application& app, std::shared_ptr<const CallingWindow> window,
                    std::shared_ptr<platform::Responder> responder, TaskBody body,
                    AfterAnswer after_answer) {
  CommandAnswer answer = fail("Komut tamamlanamadı.");
  try {
    answer = co_await body(app, *window);
  } catch (const std::exception&) {
    answer = fail("Komut tamamlanamadı.");
  }
  settle(*responder, answer);
  // Runs after the page's call is settled, and for refusals too, so a hook must look at the answer
  // itself.
  if (after_answer) after_answer(app, answer);
}

RouteTable build_route_table() {
  RouteTable table;
  register_document_routes(table);
  register_close_routes(table);
  register_settings_routes(table);
  register_account_routes(table);
  register_ai_routes(table);
  register_outputs_routes(table);
  register_conversions_routes(table);
  register_help_routes(table);
  register_news_routes(table);
  register_blogger_routes(table);
  register_updates_routes(table);
  return table;
}

}  // namespace

const RouteTable& route_table() {
  // A function-local static is initialised once even when several workers make the first call
  // together; after that the table is only read.
  static const RouteTable table = build_route_table();
  return table;
}

std::optional<nlohmann::json> read_command_json(std::string_view text) {
  // A file's bytes come as an array of numbers; read them straight into bytes.
  static const JsonLimits limits{256'000'000, 128, 16'000'000, {"args", "bytes"}};
  auto read = parse_bounded_json(text, limits);
  if (!read) return std::nullopt;
  return std::move(read).value();
}

bool invoke_router(Application& app, Invocation& invocation) {
  // A name outside 8 to 31 characters is turned away before the lookup: "close_ready" has 11 and
  // passes. A command registered with a shorter or longer name could not be reached.
  if (invocation.command.size() < 8 || invocation.command.size() > 31) return false;
  const RouteTable::Entry* entry = route_table().find(invocation.command);
  if (!entry) return false;

  CommandArguments args(invocation.command, invocation.args);
  Body body = entry->route(args);
  // The route has already run here and its body is dropped on an error, so a route must do nothing
  // but read arguments.
  if (args.error()) {
    invocation.responder->reject(*args.error());
    return true;
  }
  // The closure copies the shared window and responder, because it may run after this function has
  // returned and the invocation is gone.
  if (auto* now = std::get_if<ImmediateBody>(&body)) {
    // Calls are read on a worker; immediate bodies keep to the UI thread, where the state
    // they read and change has always been touched.
    auto run = [&app, window = invocation.window, responder = invocation.responder,
                run_body = std::move(*now)] { settle(*responder, run_body(app, *window)); };
    if (platform::on_ui_thread()) {
      run();
    } else {
      platform::dispatch_to_ui(std::move(run));
    }
  } else {
    app.runtime().spawn(run_task(app, invocation.window, invocation.responder,
                                 std::get<TaskBody>(std::move(body)), entry->after_answer));
  }
  // True says only that the command is known; its body may still be running or waiting.
  return true;
}

}  // namespace tellora
