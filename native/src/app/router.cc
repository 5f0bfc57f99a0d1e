#include "app/router.h"

#include <algorithm>
#include <functional>
#include <map>
#include <variant>

#include "ai/ai_backend.h"
#include "app/close_protocol.h"
#include "app/command_arguments.h"
#include "blogger/blogger.h"
#include "conversions/docx_commands.h"
#include "documents/bounded_json.h"
#include "documents/document_commands.h"
#include "outputs/instagram_image.h"
#include "outputs/print_commands.h"
#include "platform/gtk_print_surface.h"
#include "platform/url.h"
#include "updates/updates.h"

namespace tellora {
namespace {

using platform::Application;
using platform::CallingWindow;
using platform::Invocation;
using platform::Task;
using Answer = Result<nlohmann::ordered_json>;

// A command's body once its arguments are read: runs on a worker (task commands) or at
// once on the UI thread (immediate commands).
using TaskBody = std::function<Task<Answer>(Application&, const CallingWindow&)>;
using ImmediateBody = std::function<Answer(Application&, const CallingWindow&)>;
using Body = std::variant<TaskBody, ImmediateBody>;

// Reads the arguments of a call; answers the body, or nothing after an argument error.
using Route = std::function<Body(CommandArguments&)>;

constexpr std::string_view kNotAvailable = "Bu işlem bu sürümde henüz kullanılamıyor.";

void settle(platform::Responder& responder, const Answer& answer) {
  if (answer) {
    responder.resolve(answer.value());
  } else {
    responder.reject(answer.error());
  }
}

Task<void> run_task(Application& app, std::shared_ptr<const CallingWindow> window,
                    std::shared_ptr<platform::Responder> responder, TaskBody body) {
  Answer answer = fail(kNotAvailable);
  try {
    answer = co_await body(app, *window);
  } catch (const std::exception&) {
    answer = fail("Komut tamamlanamadı.");
  }
  settle(*responder, answer);
}

Answer guarded(const CallingWindow& window, const std::function<Answer()>& body) {
  if (auto refusal = ensure_trusted_window(window)) return fail(*refusal);
  return body();
}

Task<Answer> answer_now(Answer answer) { co_return answer; }

// Commands whose part of the program is not built yet: the guard, then a plain refusal.
Body unavailable_task() {
  return TaskBody([](Application&, const CallingWindow& window) {
    return answer_now(guarded(window, [] { return Answer(fail(kNotAvailable)); }));
  });
}

Route reads(std::initializer_list<std::pair<std::string_view, char>> keys, Body body) {
  return [keys = std::vector(keys), body](CommandArguments& args) {
    for (auto [key, type] : keys) {
      if (type == 's') args.string(key);
      if (type == 'b') args.boolean(key);
      if (type == 'v') args.value(key);
    }
    return body;
  };
}

const Backend& backend_of(Application& app) { return app.states().get<Backend>(); }

using WorkspaceCommand = Task<CommandAnswer> (*)(const Backend&, platform::Runtime&,
                                                 const CallingWindow&);

Route workspace_command(WorkspaceCommand command) {
  return [command](CommandArguments&) -> Body {
    return TaskBody([command](Application& app, const CallingWindow& window) {
      return command(backend_of(app), app.runtime(), window);
    });
  };
}

Route store_workspace_command() {
  return [](CommandArguments& args) -> Body {
    return TaskBody(
        [contents = args.string("contents")](Application& app, const CallingWindow& window) {
          return store_workspace(backend_of(app), app.runtime(), window, contents);
        });
  };
}

Route open_document_command() {
  return [](CommandArguments&) -> Body {
    return TaskBody([](Application& app, const CallingWindow& window) {
      return open_document(backend_of(app), app.runtime(), app.dialogs(), window);
    });
  };
}

Route bind_document_command() {
  return [](CommandArguments& args) -> Body {
    auto token = args.string("token");
    auto document_id = args.string("documentId");
    return TaskBody([token, document_id](Application& app, const CallingWindow& window) {
      return bind_document(backend_of(app), app.runtime(), window, token, document_id);
    });
  };
}

Route save_document_command() {
  return [](CommandArguments& args) -> Body {
    auto contents = args.string("contents");
    auto format = args.string("format");
    auto suggested_name = args.string("suggestedName");
    auto document_id = args.string("documentId");
    bool save_as = args.boolean("saveAs");
    return TaskBody([=](Application& app, const CallingWindow& window) {
      return save_document(backend_of(app), app.runtime(), app.dialogs(), window, contents, format,
                           suggested_name, document_id, save_as);
    });
  };
}

Route save_docx_command() {
  return [](CommandArguments& args) -> Body {
    // Shared, not copied: the array of up to 8,000,000 numbers is large.
    auto bytes = std::make_shared<nlohmann::json>(args.value("bytes"));
    auto suggested_name = args.string("suggestedName");
    auto document_id = args.string("documentId");
    return TaskBody([=](Application& app, const CallingWindow& window) {
      return save_docx(backend_of(app), app.runtime(), app.dialogs(), window, std::move(*bytes),
                       suggested_name, document_id);
    });
  };
}

Route close_command(bool ready) {
  return [ready](CommandArguments& args) -> Body {
    std::uint64_t epoch = args.unsigned_integer("epoch");
    return TaskBody([ready, epoch](Application& app, const CallingWindow& window) {
      return ready ? close_ready(close_host(app), window, epoch)
                   : close_failed(close_host(app), window, epoch);
    });
  };
}

Route output_print_command() {
  return [](CommandArguments& args) -> Body {
    auto html = args.string("html");
    auto suggested_name = args.nullable_string("suggestedName");
    return TaskBody([=](Application& app, const CallingWindow& window) {
      return output_print_document(backend_of(app), app.runtime(), app.dialogs(),
                                   platform::gtk_print_surface(app), steady_print_clock(), window,
                                   html, suggested_name);
    });
  };
}

Route save_instagram_command() {
  return [](CommandArguments& args) -> Body {
    auto bytes = args.value("bytes");
    auto suggested_name = args.string("suggestedName");
    return TaskBody([=](Application& app, const CallingWindow& window) {
      return save_instagram_image(backend_of(app), app.runtime(), app.dialogs(), window, bytes,
                                  suggested_name);
    });
  };
}

Route print_supported() {
  return [](CommandArguments&) -> Body {
    return ImmediateBody([](Application&, const CallingWindow& window) {
      return guarded(window, [] { return Answer(true); });
    });
  };
}

Route get_update_state() {
  return [](CommandArguments&) -> Body {
    return ImmediateBody([](Application& app, const CallingWindow& window) {
      return guarded(window, [&app] {
        return Answer(app.states().get<UpdateBackend>().snapshot().to_json());
      });
    });
  };
}

// Unconfigured updates keep the preference as it is and answer the current state.
Route set_automatic_updates() {
  return [](CommandArguments& args) -> Body {
    args.boolean("enabled");
    return ImmediateBody([](Application& app, const CallingWindow& window) {
      return guarded(window, [&app] {
        return Answer(app.states().get<UpdateBackend>().snapshot().to_json());
      });
    });
  };
}

Route blogger_cancel_connect() {
  return [](CommandArguments&) -> Body {
    return ImmediateBody([](Application& app, const CallingWindow& window) {
      return guarded(window, [&app] {
        advance_blogger_cancel(app.states().get<BloggerBackend>());
        return Answer(nullptr);
      });
    });
  };
}

// Help cancellations answer null whatever the id; nothing of help runs yet to cancel.
Route cancel_lookup() {
  return [](CommandArguments& args) -> Body {
    args.string("id");
    return ImmediateBody([](Application&, const CallingWindow& window) {
      return guarded(window, [] { return Answer(nullptr); });
    });
  };
}

const std::map<std::string_view, Route>& routes() {
  static const std::map<std::string_view, Route> table = {
      {"load_workspace", workspace_command(load_workspace)},
      {"store_workspace", store_workspace_command()},
      {"block_workspace", workspace_command(block_workspace)},
      {"open_document", open_document_command()},
      {"bind_document", bind_document_command()},
      {"save_document", save_document_command()},
      {"close_ready", close_command(true)},
      {"close_failed", close_command(false)},
      {"cancel_ai", reads({{"requestId", 's'}}, unavailable_task())},
      {"get_settings", reads({}, unavailable_task())},
      {"save_profile", reads({{"profile", 'v'}}, unavailable_task())},
      {"save_connection", reads({{"draft", 'v'}}, unavailable_task())},
      {"remove_connection", reads({{"id", 's'}}, unavailable_task())},
      {"open_kredo_pricing", reads({}, unavailable_task())},
      {"sign_out_corvellan", reads({}, unavailable_task())},
      {"start_corvellan_sign_in", reads({}, unavailable_task())},
      {"poll_corvellan_sign_in", reads({}, unavailable_task())},
      {"cancel_corvellan_sign_in", reads({}, unavailable_task())},
      {"sign_in_corvellan_with_password", reads({{"credentials", 'v'}}, unavailable_task())},
      {"generate", reads({{"request", 'v'}}, unavailable_task())},
      {"list_models", reads({{"connectionId", 's'}}, unavailable_task())},
      {"print_supported", print_supported()},
      {"output_print_document", output_print_command()},
      {"save_docx", save_docx_command()},
      {"save_instagram_image", save_instagram_command()},
      {"ask_help", reads({{"request", 'v'}}, unavailable_task())},
      {"lookup_reference", reads({{"request", 'v'}}, unavailable_task())},
      {"cancel_help", cancel_lookup()},
      {"cancel_reference", cancel_lookup()},
      {"open_reference", reads({{"request", 'v'}}, unavailable_task())},
      {"open_reference_license", reads({}, unavailable_task())},
      {"news_categories", reads({}, unavailable_task())},
      {"news_articles", reads({{"query", 'v'}}, unavailable_task())},
      {"news_open_source", reads({{"id", 's'}}, unavailable_task())},
      {"blogger_status", reads({}, unavailable_task())},
      {"blogger_connect", reads({}, unavailable_task())},
      {"blogger_cancel_connect", blogger_cancel_connect()},
      {"blogger_disconnect", reads({}, unavailable_task())},
      {"blogger_list_blogs", reads({}, unavailable_task())},
      {"blogger_submit", reads({{"post", 'v'}, {"publish", 'b'}}, unavailable_task())},
      {"blogger_open_post", reads({{"blogId", 's'}, {"postId", 's'}}, unavailable_task())},
      {"get_update_state", get_update_state()},
      {"set_automatic_updates", set_automatic_updates()},
      {"check_for_updates", reads({}, unavailable_task())},
      {"request_update_install", reads({}, unavailable_task())},
  };
  return table;
}

}  // namespace

std::optional<std::string> ensure_trusted_window(const CallingWindow& window) {
  if (window.label() != "main") return std::string(kUntrustedWindow);
  auto address = window.current_url();
  if (!address) return std::string(kUntrustedWindow);
  bool own = std::any_of(std::begin(kAppOrigins), std::end(kAppOrigins),
                         [&](std::string_view origin) { return *address == origin; });
  if (!own) return std::string(kUntrustedWindow);
  return std::nullopt;
}

std::optional<nlohmann::json> read_command_json(std::string_view text) {
  auto read = parse_bounded_json(text, JsonLimits{256'000'000, 128, 16'000'000});
  if (!read) return std::nullopt;
  return std::move(read).value();
}

bool invoke_router(Application& app, Invocation& invocation) {
  if (invocation.command.size() < 8 || invocation.command.size() > 31) return false;
  auto route = routes().find(invocation.command);
  if (route == routes().end()) return false;

  CommandArguments args(invocation.command, invocation.args);
  Body body = route->second(args);
  if (args.error()) {
    invocation.responder->reject(*args.error());
    return true;
  }
  if (auto* immediate = std::get_if<ImmediateBody>(&body)) {
    settle(*invocation.responder, (*immediate)(app, *invocation.window));
  } else {
    app.runtime().spawn(run_task(app, invocation.window, invocation.responder,
                                 std::get<TaskBody>(std::move(body))));
  }
  return true;
}

Result<> open_in_browser(platform::BrowserLauncher& launcher, std::string_view address) {
  auto url = platform::parse_url(address);
  bool acceptable = url && url->scheme == "https" && !url->host.empty() && url->username.empty() &&
                    url->password.empty() && url->href() == address;
  if (!acceptable || !launcher.open(std::string(address))) return fail(kBrowserFailedMessage);
  return {};
}

}  // namespace tellora
