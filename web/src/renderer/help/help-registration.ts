// Builds the help and reference panels over a bridge that offers the help family and
// registers them with the coordinator: the sidebar button, the editor's lookup, the close,
// a document switch and a language change.

import type { HelpCalls } from "../../shell/bridge/help";
import { element } from "../app/dom";
import type { PanelRegistry } from "../app/panel-registry";
import { HelpPanel } from "./help-panel";
import { ReferencePanel, type TermTranslation } from "./reference-panel";

/** What the panels take from the application module. */
export interface HelpHost {
  /** True while a close runs or before the workspace is ready. */
  isClosing(): boolean;
  focusEditor(): void;
  /** The active document's text language, "auto" when unset or not ready. */
  textLanguage(): string;
  /** The AI panel's term translation, when the AI family is offered. */
  translator: {
    translateTerm(
      term: TermTranslation,
    ): Promise<{ requestId: string; model: string; text: string }>;
    cancelTermTranslation(id: string): void;
  } | null;
}

/** Builds both panels and registers them; answers them for tests. */
export function registerHelpPanels(
  calls: HelpCalls,
  panels: PanelRegistry,
  host: HelpHost,
): { help: HelpPanel; reference: ReferencePanel } {
  const toggleButton = element("help-toggle");
  const help = new HelpPanel({ calls, isClosing: () => host.isClosing(), toggleButton });
  const translator = host.translator;
  const reference = new ReferencePanel({
    calls,
    isClosing: () => host.isClosing(),
    openHelp: () => help.toggle(true),
    restoreFocus: () => host.focusEditor(),
    getLanguageContext: () => ({ textLanguage: host.textLanguage(), environmentLanguage: "tr" }),
    ...(translator === null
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
    resumeAfterCloseFailure: () => help.resumeAfterCloseFailure(),
    documentShown: () => {
      reference.hide();
      reference.refreshLanguageContext();
    },
    languageChanged: () => reference.refreshLanguageContext(),
  });
  return { help, reference };
}
