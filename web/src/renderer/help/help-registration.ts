// Builds the help and reference panels over a bridge that offers the help family and
// registers them with the coordinator: the sidebar button, the editor's lookup, the close,
// a document switch and a language change. The word translation is the AI panel's, when
// one registered it before.

import type { HelpCalls } from "../../shell/bridge/help";
import { element } from "../app/dom";
import type { PanelHost, PanelRegistration, PanelRegistry } from "../app/panel-registry";
import { HelpPanel } from "./help-panel";
import { ReferencePanel, type TermTranslation } from "./reference-panel";

/** The help family's entry in the coordinator's list. */
export const helpPanels: PanelRegistration = {
  family: "help",
  register: (bridge, panels, host) => void registerHelpPanels(bridge, panels, host),
};

/** Builds both panels and registers them; answers them for tests. */
export function registerHelpPanels(
  calls: HelpCalls,
  panels: PanelRegistry,
  host: PanelHost,
): { help: HelpPanel; reference: ReferencePanel } {
  const toggleButton = element("help-toggle");
  const help = new HelpPanel({ calls, isClosing: () => host.isClosing(), toggleButton });
  const translator = panels.capability("termTranslation");
  const reference = new ReferencePanel({
    calls,
    isClosing: () => host.isClosing(),
    openHelp: () => help.toggle(true),
    restoreFocus: () => host.focusEditor(),
    getLanguageContext: () => ({ textLanguage: host.textLanguage(), environmentLanguage: "tr" }),
    ...(translator === undefined
      ? {}
      : {
          translateTerm: (term: TermTranslation) => translator.translateTerm(term),
          cancelTermTranslation: (id: string) => translator.cancelTermTranslation(id),
        }),
  });
  toggleButton.setAttribute("aria-expanded", "false");
  toggleButton.addEventListener("click", () => {
    reference.hide();
    help.toggle();
  });
  panels.register({
    lookup: ({ text }) => {
      if (host.isClosing()) return;
      if (!help.root.hidden) help.toggle(false);
      reference.open(text);
    },
    prepareClose: async () => {
      await Promise.all([help.prepareClose(), reference.prepareClose()]);
    },
    resumeAfterCloseFailure: () => {
      help.resumeAfterCloseFailure();
      reference.resumeAfterCloseFailure();
    },
    documentShown: () => {
      reference.hide();
      reference.refreshLanguageContext();
    },
    languageChanged: () => reference.refreshLanguageContext(),
  });
  return { help, reference };
}
