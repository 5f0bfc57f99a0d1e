// The page's main program. The entry module loads it after `window.tellora` is published and
// waits for this module body, which sets the page up: the editor, the workspace, the file
// commands, the panels and the page's part in closing the window are wired here.

import type { DesktopBridge } from "../shell/desktop-bridge";

/** Sets the page up around the published bridge. */
export function setUpApplication(bridge: DesktopBridge): void {
  void bridge;
}

setUpApplication(window.tellora);
