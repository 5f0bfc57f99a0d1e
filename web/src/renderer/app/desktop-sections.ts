// The window's two sections, the news feed and the editor, as tabs: which parts of the page
// each shows, the keys of the tab list, and what a switch asks of the editor and the news
// panel. Built only when there is a news panel; without one the editor is the only section.

import type { SupportSearch } from "../../model/support-context";
import { element } from "./dom";
import type { DesktopSection, SectionPanel } from "./panel-registry";

/** What a switch of sections asks of the rest of the page. */
export interface SectionHost {
  /** True while a close runs or before start-up. */
  isClosing(): boolean;
  /** Keeps the current place in the text as the news destination. */
  rememberDestination(): void;
  /** Opens the news panel, on a search when one is given. */
  openNews(search?: SupportSearch): void;
  updateTitles(): void;
  refreshOutput(): void;
  /** Gives the keys to the text at the user's caret. */
  focusText(): void;
}

const TABS: Record<DesktopSection, string> = { gazetto: "gazetto-tab", tellora: "tellora-tab" };
const EDITOR_PARTS = ["format-bar", "workspace", "file-actions"];
/** The editor's parts that the news section covers rather than takes out (see app.css). */
const COVERED = ["format-bar", "workspace"];
const TAB_STOPS = "button, input, select, textarea, a[href], [tabindex]";
/** A focus moved by a key shows its ring (`focusVisible`, not yet in TypeScript's DOM types). */
const KEYBOARD_FOCUS: FocusOptions & { focusVisible: boolean } = { focusVisible: true };

/** The first control of a part that Tab would reach, if any. */
function firstTabStop(root: HTMLElement): HTMLElement | undefined {
  for (const candidate of root.querySelectorAll<HTMLElement>(TAB_STOPS)) {
    if (candidate.tabIndex >= 0 && !candidate.matches(":disabled, [hidden], [hidden] *"))
      return candidate;
  }
  return undefined;
}

/** True for a key that types a character, not a shortcut or a key that moves or edits. */
function typesCharacter(event: KeyboardEvent): boolean {
  if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return false;
  return [...event.key].length === 1;
}

export class DesktopSections implements SectionPanel {
  /** Null until start-up chose a section: the editor was not shown before. */
  private current: DesktopSection | null = null;

  constructor(private readonly host: SectionHost) {
    element("desktop-product").textContent = "CorVellan";
    const tabs = element("desktop-sections");
    tabs.hidden = false;
    const workspace = element("workspace");
    workspace.setAttribute("role", "tabpanel");
    workspace.setAttribute("aria-labelledby", TABS.tellora);
    for (const section of ["gazetto", "tellora"] as const) {
      element(TABS[section]).addEventListener("click", () => this.select(section));
    }
    // The editor's tab keeps the focus for the tab list's keys, but what the user types there
    // goes on to the text, where they mean to write: given the focus before the key's default
    // action, the text takes the character.
    element(TABS.tellora).addEventListener("keydown", (event) => {
      if (this.current === "tellora" && typesCharacter(event)) this.host.focusText();
    });
    tabs.addEventListener("keydown", (event) => {
      const chosen = this.sectionForKey(event.key);
      if (chosen === undefined) return;
      event.preventDefault();
      this.select(chosen);
      // A key moved the focus: the tab shows its ring even when the pointer chose the last one.
      element(TABS[this.shown]).focus(KEYBOARD_FOCUS);
    });
    // The covered text stays visible under the news section: it must not take the focus.
    for (const id of COVERED) {
      element(id).addEventListener("focusin", (event) => this.keepFocusOut(event));
    }
  }

  get shown(): DesktopSection {
    return this.current ?? "tellora";
  }

  select(section: DesktopSection, search?: SupportSearch): void {
    if (this.host.isClosing()) return;
    const news = section === "gazetto";
    if (news && search === undefined && this.current === "tellora") {
      this.host.rememberDestination();
    }
    this.current = section;
    for (const each of ["gazetto", "tellora"] as const) {
      const tab = element(TABS[each]);
      tab.setAttribute("aria-selected", String(each === section));
      tab.tabIndex = each === section ? 0 : -1;
    }
    for (const id of EDITOR_PARTS) element(id).hidden = news;
    for (const id of COVERED) {
      if (news) element(id).setAttribute("aria-hidden", "true");
      else element(id).removeAttribute("aria-hidden");
    }
    element("gazetto").hidden = !news;
    const focused = document.activeElement;
    if (
      news &&
      focused instanceof HTMLElement &&
      COVERED.some((id) => element(id).contains(focused))
    ) {
      focused.blur();
    }
    this.host.updateTitles();
    if (news) this.host.openNews(search);
    else this.host.refreshOutput();
  }

  /** Sends the focus on from the covered editor: back to the tab, or on into the news. */
  private keepFocusOut(event: FocusEvent): void {
    if (this.current !== "gazetto") return;
    const news = element("gazetto");
    const from = event.relatedTarget;
    const back = from instanceof Node && news.contains(from);
    ((back ? undefined : firstTabStop(news)) ?? element(TABS.gazetto)).focus();
  }

  /** The news tab comes first: Home selects it, End the editor, the arrows the other one. */
  private sectionForKey(key: string): DesktopSection | undefined {
    if (key === "ArrowLeft" || key === "ArrowRight") {
      return this.current === "gazetto" ? "tellora" : "gazetto";
    }
    if (key === "Home") return "gazetto";
    if (key === "End") return "tellora";
    return undefined;
  }
}
