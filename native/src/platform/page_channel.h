// The command channel of a window's page, on the shell's side: the relay script injected
// into an isolated world of the top frame, the script-message handler that receives the
// page's calls, the permission check, the event subscription commands (listen, unlisten)
// and the answers, sent back on the UI thread. The wire form is command_channel.h's.
//
// One channel serves every window it is attached to; it must outlive them and the calls
// still queued. The UI thread only takes a call's text, with the calling window and the
// address its page shows; reading the call, the permission check and the command handler
// run on the channel's work queue, one call at a time in arrival order, and judge that
// address without asking the UI thread again. Responders may be settled from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/permissions.h"
#include "platform/command_channel.h"
#include "platform/invocation.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tellora::platform {

class WebWindow;
class WindowCall;

class PageChannel {
 public:
  // Handles one call that passed the permission check, on the work queue; answers false for
  // a name that is none of the program's.
  using CommandHandler = std::function<bool(Invocation&)>;
  // Runs work off the UI thread, one piece at a time in the order given.
  using WorkQueue = std::function<void(std::function<void()> work)>;

  // `rules` must outlive the channel. `read_json` reads calls (nlohmann's strict parser
  // when unset).
  PageChannel(std::string relay_script, const config::CommandRules& rules, JsonReader read_json,
              CommandHandler command, WorkQueue queue);

  // Adds the relay and the message handler to `content`, the content manager of the view
  // of `window`; the page's calls then come here with `window` as the caller.
  void attach(WebKitUserContentManager* content, std::shared_ptr<WebWindow> window);

  using ResponderFor = std::function<std::shared_ptr<Responder>(std::int64_t id)>;

  // Answers one call text from `window`, whose page showed `address` when the call arrived,
  // on the UI thread: queues its reading. The permission check and the command's window
  // guard judge that address, so neither waits for the UI thread. `responder` is made, on
  // the queue, for the call's id once read; it must be safe there.
  void handle(std::shared_ptr<WebWindow> window, std::optional<std::string> address,
              std::string text, ResponderFor responder);

 private:
  // On the queue: reads the call, checks it against what the UI thread saw of the window.
  void answer(const std::shared_ptr<const WindowCall>& caller, std::string_view text,
              const ResponderFor& responder_for);

  std::string relay_script_;
  const config::CommandRules& rules_;
  JsonReader read_json_;
  CommandHandler command_;
  WorkQueue queue_;
};

}  // namespace tellora::platform
