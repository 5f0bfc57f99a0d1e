// The panels of other subsystems (settings, AI, news, help, reference, Blogger, Instagram
// card) as the coordinator sees them. A panel registers once at set-up with the parts it
// takes; the coordinator asks the registry, never a panel by name, for menu actions, the
// close, the busy state, the section, lookups and renewals. What one panel offers another
// (a capability) goes through the registry too, so that panels never hold each other.

import type { AccountSummary } from "../../model/ai-types";
import type { StoredRequest } from "../../model/attribution";
import type { Document } from "../../model/document-codec";
import type { SupportSearch } from "../../model/support-context";
import type { MenuAction } from "../../shell/bridge/checks";
import type { FamilyName } from "../../shell/bridge/frame";
import type { DesktopBridge } from "../../shell/desktop-bridge";
import type { NewsArticle } from "../ai/ai-panel-news";
import type { AiResult } from "../attribution/attribution-actions";
import type { TextSnapshot } from "../editor/ai-insertion";
import type { TermTranslation } from "../help/reference-panel";

/** The sections of the window: the editor and the news feed. */
export type DesktopSection = "tellora" | "gazetto";

/** A panel shown as a section of the window in place of the editor (the news panel). */
export interface SectionPanel {
  /** The section shown now. */
  readonly shown: DesktopSection;
  /** Shows the section, or the editor; with a search the news section opens on it. */
  select(section: DesktopSection, search?: SupportSearch): void;
}

/** The AI panel's word translation, as the reference panel uses it. */
export interface TermTranslator {
  translateTerm(term: TermTranslation): Promise<{ requestId: string; model: string; text: string }>;
  cancelTermTranslation(id: string): void;
}

/** Where a news article goes in the text: the editor's `newsDestination`. */
export interface NewsDestination {
  /**
   * Keeps the snapshot, or without one the place of the caret or selection in the text, as
   * the destination; with neither, none is kept.
   */
  remember(snapshot?: TextSnapshot): void;
  /**
   * The destination while it is still current; with none remembered, the end of the active
   * editable document, and after an edit made it stale, the caret the edit left. Null while
   * nothing may change; fails with the reason for another document or a read-only one.
   */
  current(): TextSnapshot | null;
  /** Inserts an article's summary there; false when there is none or a panel is busy. */
  insert(article: NewsArticle): boolean;
}

/**
 * What one panel offers the others, by name. The panel that registered one first answers
 * it; a panel asks at the moment of use, so the order of registration does not matter.
 */
export interface PanelCapabilities {
  /** The AI panel's word translation. */
  termTranslation: TermTranslator;
  /** The AI panel's news support: prepares a support request from an article (`useNewsArticle`). */
  newsSupport: { useNewsArticle(article: NewsArticle, snapshot: TextSnapshot): boolean };
  /** Looks for news about a snapshot's text; the AI panel's news search runs it. */
  newsSearch: (snapshot: TextSnapshot) => void;
  /** The editor's news destination. */
  newsDestination: NewsDestination;
}

/** What the coordinator hands every panel registration. */
export interface PanelHost {
  /** True while a close runs or before the workspace is ready. */
  isClosing(): boolean;
  focusEditor(): void;
  /** Gives the keys to the text at the user's caret, without moving the view. */
  focusText(): void;
  /** The active document's text language, "auto" when unset or not ready. */
  textLanguage(): string;
  /** The active document; fails when there is none. */
  activeDocument(): Document;
  /** Opens the settings panel, when there is one. */
  openSettings(): void;
  /** The maker account of the last settings view, if any. */
  account(): AccountSummary | undefined;
  /** Writes the window's titles again (the section shown changes them). */
  updateTitles(): void;
  /** Draws the editor's output view again, for a return to the editor. */
  refreshOutput(): void;
  /** Stores the workspace as it is now; fails with the store's message. */
  flushWorkspace(): Promise<void>;
}

/**
 * The panels of one bridge family: built and registered only when the bridge offers the
 * family. One entry of the coordinator's list is all that a new panel adds to `app.ts`.
 */
export interface PanelRegistration {
  readonly family: FamilyName;
  register(bridge: DesktopBridge, panels: PanelRegistry, host: PanelHost): void;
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
  /** The maker account's e-mail or expiry changed. */
  accountChanged?(): void;
  /** What it offers other panels; see `PanelCapabilities`. */
  readonly offers?: Partial<PanelCapabilities>;
}

/**
 * The registered panels. Adding a panel adds one entry to the coordinator's list of
 * `PanelRegistration`s; the news panel's is in `renderer/news/news-registration.ts`.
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

  /**
   * Runs every panel's part of a close together and awaits them all, also after one failed,
   * so that the page is not given back while a panel is still in its part; then fails with
   * the first failure.
   */
  async prepareClose(): Promise<void> {
    const settled = await Promise.allSettled(
      this.panels.map(async (panel) => panel.prepareClose?.()),
    );
    const failure = settled.find((result) => result.status === "rejected");
    if (failure !== undefined) throw failure.reason;
  }

  resumeAfterCloseFailure(): void {
    for (const panel of this.panels) panel.resumeAfterCloseFailure?.();
  }

  /** True while any panel is busy. */
  isBusy(): boolean {
    return this.panels.some((panel) => panel.isBusy?.() === true);
  }

  /** Switches the window's section; without a section panel the editor is the only one. */
  selectSection(section: DesktopSection, search?: SupportSearch): void {
    this.first((panel) => panel.section)?.select(section, search);
  }

  /**
   * The name the window shows and the product after it: "Gazetto" while the news section is
   * shown, and the maker's mark wherever the window has sections.
   */
  windowNames(documentName: string): { shown: string; product: string } {
    const section = this.first((panel) => panel.section);
    if (section === undefined) return { shown: documentName, product: "Tellora" };
    return {
      shown: section.shown === "gazetto" ? "Gazetto" : documentName,
      product: "CorVellan",
    };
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

  accountChanged(): void {
    for (const panel of this.panels) panel.accountChanged?.();
  }

  /** What the first panel that offers it offers under this name, if any. */
  capability<Name extends keyof PanelCapabilities>(
    name: Name,
  ): PanelCapabilities[Name] | undefined {
    return this.first((panel) => panel.offers?.[name]);
  }

  private first<T>(part: (panel: Panel) => T | undefined): T | undefined {
    for (const panel of this.panels) {
      const found = part(panel);
      if (found !== undefined) return found;
    }
    return undefined;
  }
}
