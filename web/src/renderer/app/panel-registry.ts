// The panels of other subsystems (settings, AI, news, help, reference, Blogger, Instagram
// card) as the coordinator sees them. A panel registers once at set-up with the parts it
// takes; the coordinator asks the registry, never a panel by name, for menu actions, the
// close, the busy state, the section, lookups and renewals.

import type { StoredRequest } from "../../model/attribution";
import type { MenuAction } from "../../shell/bridge/checks";
import type { AiResult } from "../attribution/attribution-actions";

/** The sections of the window: the editor and the news feed. */
export type DesktopSection = "tellora" | "gazetto";

/** A panel shown as a section of the window in place of the editor (the news panel). */
export interface SectionPanel {
  /** Shows the section, or the editor; with a search the news section opens on it. */
  select(section: DesktopSection, search?: string): void;
}

/** What a panel takes part in; every part is optional. */
export interface Panel {
  /** Menu actions it answers in place of the editor ("updates": the settings panel). */
  readonly menuActions?: Partial<Record<MenuAction, () => void>>;
  /** Export-menu entries it answers ("instagram-image", "blogger"), run as user commands. */
  readonly exportActions?: Readonly<Record<string, () => Promise<unknown>>>;
  /** Runs after start-up showed the workspace; its failure is shown, start-up still counts. */
  initialize?(): Promise<void>;
  /** Its part of a close; a failure keeps the window open. */
  prepareClose?(): Promise<void>;
  /** Gives the panel back after a close that did not happen. */
  resumeAfterCloseFailure?(): void;
  /** True while it runs a request that an edit would make stale (the AI panel). */
  isBusy?(): boolean;
  /** The window section it shows as. */
  readonly section?: SectionPanel;
  /** Looks up a marked text (the reference panel). */
  lookup?(request: { text: string }): void;
  /** Runs a stored AI request again; `apply` answers whether the result went in. */
  regenerate?(request: StoredRequest, apply: (result: AiResult) => boolean): void;
  /** Another document became active and is shown. */
  documentShown?(): void;
  /** The active document's text language changed. */
  languageChanged?(): void;
}

/**
 * The registered panels. Adding a panel changes the coordinator (`app.ts`) by a few lines,
 * as the settings and AI panels there show; the news panel, say, built only when the bridge
 * offers its family:
 *
 * ```ts
 * if (bridgeOffers(bridge, "news")) {
 *   const news = new NewsPanel(bridge.news, { insert: (a) => editor.results.insertNews(a) });
 *   panels.register({ section: news });
 * }
 * ```
 */
export class PanelRegistry {
  private readonly panels: Panel[] = [];

  /** Adds a panel; set-up registers each panel once. */
  register(panel: Panel): void {
    this.panels.push(panel);
  }

  /** The handler of a menu action that a panel answers, if any. */
  menuAction(action: MenuAction): (() => void) | undefined {
    return this.first((panel) => panel.menuActions?.[action]);
  }

  /** The command of an export-menu entry that a panel answers, if any. */
  exportAction(value: string): (() => Promise<unknown>) | undefined {
    return this.first((panel) =>
      panel.exportActions !== undefined && Object.hasOwn(panel.exportActions, value)
        ? panel.exportActions[value]
        : undefined,
    );
  }

  /** Initialises every panel in turn; each failure goes to `failed` and the others still run. */
  async initialize(failed: (error: unknown) => void): Promise<void> {
    for (const panel of this.panels) {
      try {
        await panel.initialize?.();
      } catch (error) {
        failed(error);
      }
    }
  }

  /** Awaits every panel's part of a close together; fails when one fails. */
  async prepareClose(): Promise<void> {
    await Promise.all(this.panels.map((panel) => panel.prepareClose?.()));
  }

  resumeAfterCloseFailure(): void {
    for (const panel of this.panels) panel.resumeAfterCloseFailure?.();
  }

  /** True while any panel is busy. */
  isBusy(): boolean {
    return this.panels.some((panel) => panel.isBusy?.() === true);
  }

  /** Switches the window's section; without a section panel the editor is the only one. */
  selectSection(section: DesktopSection, search?: string): void {
    this.first((panel) => panel.section)?.select(section, search);
  }

  lookup(request: { text: string }): void {
    this.panels.find((panel) => panel.lookup !== undefined)?.lookup?.(request);
  }

  regenerate(request: StoredRequest, apply: (result: AiResult) => boolean): void {
    this.panels.find((panel) => panel.regenerate !== undefined)?.regenerate?.(request, apply);
  }

  documentShown(): void {
    for (const panel of this.panels) panel.documentShown?.();
  }

  languageChanged(): void {
    for (const panel of this.panels) panel.languageChanged?.();
  }

  private first<T>(part: (panel: Panel) => T | undefined): T | undefined {
    for (const panel of this.panels) {
      const found = part(panel);
      if (found !== undefined) return found;
    }
    return undefined;
  }
}
