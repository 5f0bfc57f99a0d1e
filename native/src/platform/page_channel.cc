/*
 * Carries script messages from a page's relay script to the command handler and the answers back.
 * The signal handler runs on the UI thread, where it holds the reply and reads the page address,
 * then hands the text to the work queue. There the call is parsed and checked against the command
 * rules, and either goes to the window's event subscriptions, back on the UI thread, or to the
 * command handler. Each path settles a Responder, whose callback returns to the UI thread to send
 * the reply.
 */
#include "platform/page_channel.h"

#include <webkit2/webkit2.h>

#include "platform/page_scheme.h"
#include "platform/startup_trace.h"
#include "platform/ui_thread.h"
#include "platform/web_window.h"

namespace tellora::platform {
namespace {

// What the message handler needs; GLib frees it with the content manager.
struct ChannelLink {
  // A plain pointer, not owned: the channel must outlive the content manager this link is attached
  // to.
  PageChannel* channel;
  std::shared_ptr<WebWindow> window;
};

// The reply and its context, taken on the UI thread before the handler returns. The last
// owner may be on another thread, so the references are dropped on the UI thread.
struct HeldReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};
using ReplyHolder = std::shared_ptr<const HeldReply>;

// Both pointers are only borrowed from the signal's arguments, so each gets its own reference
// here, released by the deleter.
ReplyHolder hold_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  return ReplyHolder(new HeldReply{reply, context}, [](const HeldReply* held) {
    dispatch_to_ui([held] {
      webkit_script_message_reply_unref(held->reply);
      g_object_unref(held->context);
      delete held;
    });
  });
}

// Sends the channel's answer back to the relay, always on the UI thread.
Responder::Send reply_sender(const ReplyHolder& holder, std::int64_t id) {
  // The answer text is built on the thread that settles the call; only the JSC value and the reply
  // wait for the UI thread. The captured holder keeps both usable until then.
  return [holder, id](bool ok, std::string payload) {
    std::string text = ok ? channel_value(id, payload) : channel_error(id, payload);
    dispatch_to_ui([holder, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(holder->context, text.c_str());
      webkit_script_message_reply_return_value(holder->reply, value);
      g_object_unref(value);
    });
  };
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* link = static_cast<ChannelLink*>(data);
  auto holder = hold_reply(reply, jsc_value_get_context(message));
  // The call's id is known only after the text is parsed on the queue, so a factory travels with
  // the text and makes the responder once the id is there.
  auto responder = [holder](std::int64_t id) {
    return std::make_shared<Responder>(reply_sender(holder, id));
  };
  // Without text there is no id to read, so the rejection carries id 0.
  if (!jsc_value_is_string(message)) {
    responder(0)->reject("malformed call");
    return TRUE;
  }
  trace_startup("page-calls");  // the page's entry module has run
  gchar* raw = jsc_value_to_string(message);
  std::string text(raw);
  g_free(raw);
  // The address as the page that sent the call shows it, read here on the UI thread.
  WebKitWebView* view = link->window->view();
  // The string belongs to the view and may change when the page navigates, so it is copied before
  // the call leaves this thread. A window without a view gives no address.
  const gchar* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  auto address = uri ? std::optional<std::string>(uri) : std::nullopt;
  link->channel->handle(link->window, std::move(address), std::move(text), std::move(responder));
  return TRUE;  // every call is answered, later or at once
}

}  // namespace

PageChannel::PageChannel(std::string relay_script, const config::CommandRules& rules,
                         JsonReader read_json, CommandHandler command, WorkQueue queue)
    : relay_script_(std::move(relay_script)),
      rules_(rules),
      read_json_(std::move(read_json)),
      command_(std::move(command)),
      queue_(std::move(queue)) {}

// The handler and the relay script are registered in the same named script world. A handler is
// visible only in its own world, so a script injected into another one could not post to it.
void PageChannel::attach(WebKitUserContentManager* content, std::shared_ptr<WebWindow> window) {
  const std::string world(kBridgeWorld);
  const std::string handler(kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                         world.c_str());
  WebKitUserScript* script = webkit_user_script_new_for_world(
      relay_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto* link = new ChannelLink{this, std::move(window)};
  // Ties the link's life to the content manager, whose signal below receives it as a plain
  // pointer.
  g_object_set_data_full(G_OBJECT(content), "tellora-channel", link,
                         [](gpointer owned) { delete static_cast<ChannelLink*>(owned); });
  // The signal's detail limits the connection to messages posted to this handler name.
  std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), link);
}

void PageChannel::handle(std::shared_ptr<WebWindow> window, std::optional<std::string> address,
                         std::string text, ResponderFor responder_for) {
  // The address is fixed in the call object before queueing, so a navigation while the call waits
  // does not change which page the rules judge. The queued work also captures this channel, which
  // must live until it has run.
  auto call = std::make_shared<const WindowCall>(std::move(window), std::move(address));
  queue_([this, call, text = std::move(text), responder_for = std::move(responder_for)] {
    answer(call, text, responder_for);
  });
}

void PageChannel::answer(const std::shared_ptr<const WindowCall>& caller, std::string_view text,
                         const ResponderFor& responder_for) {
  auto parsed = parse_channel_call(text, read_json_);
  // A fault carries an id of its own, so even a call that cannot be parsed gets an answer.
  if (auto* fault = std::get_if<ChannelFault>(&parsed)) {
    responder_for(fault->id)->reject(fault->reason);
    return;
  }
  auto& call = std::get<ChannelCall>(parsed);
  auto responder = responder_for(call.id);

  auto address = caller->page_address();
  // An address that could not be read counts as not local.
  bool local_page = address && is_own_page(*address);
  // This check comes before listen and unlisten are singled out, so the rules govern those two as
  // well.
  if (!rules_.allows(call.command, caller->label(), local_page)) {
    responder->reject(refused_command_error(call.command));
    return;
  }
  auto event = call.args.find("event");
  // Both subscription commands need a string here, so it is tested once; for other commands the
  // result goes unused.
  bool names_event = event != call.args.end() && event->is_string();
  if (call.command == config::kListenCommand) {
    if (!names_event) return responder->reject("invalid args `event` for command listen");
    // Subscriptions belong to the UI thread.
    return dispatch_to_ui([caller, responder, name = event->get<std::string>()] {
      responder->resolve(nlohmann::json(caller->window().listen(name)));
    });
  }
  if (call.command == config::kUnlistenCommand) {
    auto id = call.args.find("id");
    // The test for a missing id comes before its type is looked at, since the end iterator must
    // not be dereferenced.
    if (!names_event || id == call.args.end() || !id->is_number_integer()) {
      return responder->reject("invalid args for command unlisten");
    }
    return dispatch_to_ui(
        [caller, responder, name = event->get<std::string>(), listener = id->get<int>()] {
          caller->window().unlisten(name, listener);
          responder->resolve(nlohmann::json(nullptr));
        });
  }
  // The arguments are moved but the command name is copied, because the rejection below still
  // needs it.
  Invocation invocation{call.command, std::move(call.args), caller, responder};
  // A missing handler, or one that answers false, counts as an unknown command. A handler that
  // answers true may keep the shared responder and settle later; if it had settled the call and
  // still answered false, this reject would do nothing.
  if (!command_ || !command_(invocation)) responder->reject(unknown_command_error(call.command));
}

}  // namespace tellora::platform
