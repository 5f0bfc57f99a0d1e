// Builds the Blogger dialog over a bridge that offers the Blogger family and registers it with
// the coordinator: the export entry "Blogger" and the dialog's part in a close.

import type { BloggerCalls } from "../../shell/bridge/blogger";
import { element } from "../app/dom";
import type { PanelHost, PanelRegistration, PanelRegistry } from "../app/panel-registry";
import { BloggerPanel } from "./blogger-panel";

/** The Blogger family's entry in the coordinator's list. */
export const bloggerPanels: PanelRegistration = {
  family: "blogger",
  register: (bridge, panels, host) => void registerBloggerPanel(bridge.blogger, panels, host),
};

/** Builds the dialog, registers it and shows its export entry; answers it for tests. */
export function registerBloggerPanel(
  calls: BloggerCalls,
  panels: PanelRegistry,
  host: PanelHost,
): BloggerPanel {
  const panel = new BloggerPanel(calls, () => host.isClosing());
  panels.register({
    exportActions: {
      // The dialog loads the account's state on its own; the command ends once it is shown.
      blogger: async () => {
        await host.flushWorkspace();
        void panel.open(structuredClone(host.activeDocument()));
      },
    },
    // An operation that ended during the close left every control disabled.
    resumeAfterCloseFailure: () => panel.refresh(),
  });
  element("blogger-export-option").hidden = false;
  return panel;
}
