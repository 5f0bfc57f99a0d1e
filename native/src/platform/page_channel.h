// The command channel of a window's page, on the shell's side: the relay script injected
// into an isolated world of the top frame, the script-message handler that receives the
// page's calls, the permission check, the event subscription commands (listen, unlisten)
// and the answers, sent back on the UI thread. The wire form is command_channel.h's.
//
// One channel serves every window it is attached to; it must outlive them. Calls arrive and
// are checked on the UI thread; their responders may be settled from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config/permissions.h"
#include "platform/command_channel.h"
#include "platform/invocation.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tellora::platform {

class WebWindow;

class PageChannel {
 public:
  // Handles one call that passed the permission check; answers false for a name that is
  // none of the program's.
  using CommandHandler = std::function<bool(Invocation&)>;

  // `rules` must outlive the channel. `read_json` reads calls (nlohmann's strict parser
  // when unset).
  PageChannel(std::string relay_script, const config::CommandRules& rules, JsonReader read_json,
              CommandHandler command);

  // Adds the relay and the message handler to `content`, the content manager of the view
  // of `window`; the page's calls then come here with `window` as the caller.
  void attach(WebKitUserContentManager* content, std::shared_ptr<WebWindow> window);

  // Answers one call text from `window`; `responder` is made for the call's id once read.
  void handle(const std::shared_ptr<WebWindow>& window, std::string_view text,
              const std::function<std::shared_ptr<Responder>(std::int64_t id)>& responder);

 private:
  std::string relay_script_;
  const config::CommandRules& rules_;
  JsonReader read_json_;
  CommandHandler command_;
};

}  // namespace tellora::platform
