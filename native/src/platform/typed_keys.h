// Keys typed into a web view wait in WebKit's queue until the page has taken each one before
// them, which on a loaded machine takes seconds. A step that must see the page with all of
// them (a close asks the page to store its text, then locks it) waits for them first.
#pragma once

#include <functional>

namespace tellora::platform {

class WebWindow;

// Runs `then` on the UI thread once every key `window` received so far has reached its page:
// a key the page leaves alone follows them through the queue, and WebKit hands it back. At
// once when the page is gone or hangs, and after ten seconds at the latest.
// Dropped, not run, when the window is destroyed meanwhile. UI thread only.
void after_typed_keys(const WebWindow& window, std::function<void()> then);

}  // namespace tellora::platform
