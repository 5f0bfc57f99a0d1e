// The find bar over the editor: its matches, the current match, stepping, and replacing one
// match or all of them as one undo step. The search and the change itself are planned by
// find-replace; this view only reads the editor and applies the plan.

import type Quill from "quill";
import type History from "quill/modules/history";
import type { Op } from "quill-delta";
import { turkishCount } from "../../model/turkish-count";
import { element } from "../app/dom";
import { editorRange } from "../attribution/attribution-paint";
import { findLiteralMatches, planLiteralReplace, type Match } from "./find-replace";
import { centerInView, clearMatch, showMatch } from "./match-highlight";
import { UndoneStepNote } from "./undone-step-note";

/** Shown when the matched text already reads as the replacement. */
export const ALREADY_REPLACED = "Eşleşen metin zaten bu şekilde; değişiklik yapılmadı.";

/** Follows the number of replaced matches. */
export const REPLACED_SUFFIX = " eşleşme değiştirildi. Geri al ile tek adımda geri getirebilirsin.";

/** The count text when a query finds nothing. */
export const NO_RESULTS = "Sonuç yok";

/** What the find bar needs from the application module. */
export interface FindBarHost {
  /** The document's editor. */
  editor: Quill;
  /** True once the workspace is loaded and shown. */
  isReady(): boolean;
  /** True when the document may change now: ready, not closing, not loading, not read-only. */
  canChange(): boolean;
  /** Shows a failure in the message bar. */
  showError(error: unknown): void;
  /** Shows an information message in the message bar. */
  showInfo(message: string): void;
  /** Hides the message bar when it still shows `message`. */
  hideInfo(message: string): void;
  /** Refreshes the undo and redo buttons after a replacement. */
  refreshHistoryButtons(): void;
}

/** The find bar of the page, wired to its elements by id. */
export class FindBar {
  /** The current matches; never stored. */
  findMatches: Match[] = [];
  /** Index into `findMatches`, −1 when there is none. */
  currentMatch = -1;

  private readonly bar = element("find-bar");
  private readonly query = element<HTMLInputElement>("find-query");
  private readonly count = element("find-count");
  private readonly previous = element<HTMLButtonElement>("find-previous");
  private readonly next = element<HTMLButtonElement>("find-next");
  private readonly caseSensitive = element<HTMLInputElement>("find-case-sensitive");
  private readonly replacement = element<HTMLInputElement>("replace-query");
  private readonly replaceOne = element<HTMLButtonElement>("replace-one");
  private readonly replaceAll = element<HTMLButtonElement>("replace-all");
  private readonly pageScroll = element("page-scroll");
  // The last search, so that a replacement's own refresh, after the text-change handler's over
  // the same text, does not fold and scan the whole document again.
  private lastSearch: {
    text: string;
    query: string;
    caseSensitive: boolean;
    matches: Match[];
  } | null = null;
  // The count of the last replacement offers its undo; that offer goes once it was undone.
  private readonly replacedNote: UndoneStepNote;

  constructor(private readonly host: FindBarHost) {
    this.replacedNote = new UndoneStepNote(
      () => this.history().stack.undo,
      (message) => host.hideInfo(message),
    );
    element("find-toggle").addEventListener("click", () => this.toggle());
    element("find-close").addEventListener("click", () => this.close());
    this.next.addEventListener("click", () => this.step(1));
    this.previous.addEventListener("click", () => this.step(-1));
    this.replaceOne.addEventListener("click", () => this.replace(false));
    this.replaceAll.addEventListener("click", () => this.replace(true));
    this.query.addEventListener("input", () => this.refreshAndSelect());
    this.caseSensitive.addEventListener("change", () => this.refreshAndSelect());
    this.query.addEventListener("keydown", (event) =>
      this.onFieldKey(event, (key) => this.step(key.shiftKey ? -1 : 1)),
    );
    this.replacement.addEventListener("keydown", (event) =>
      this.onFieldKey(event, (key) => this.replace(key.ctrlKey || key.metaKey)),
    );
    // Escape closes the bar from any of its controls.
    this.bar.addEventListener("keydown", (event) => {
      if (event.key !== "Escape" || event.isComposing) return;
      event.preventDefault();
      this.close();
    });
    host.editor.on("text-change", () => this.replacedNote.dropIfUndone());
  }

  /** True while the bar is shown. */
  isOpen(): boolean {
    return !this.bar.hidden;
  }

  /** Shows the bar, focuses the query with its text selected and computes the matches. */
  open(): void {
    this.bar.hidden = false;
    this.query.focus();
    this.query.select();
    this.refresh();
  }

  /** Hides the bar and gives the focus back to the editor. */
  close(): void {
    this.bar.hidden = true;
    this.lastSearch = null;
    clearMatch();
    this.host.editor.focus();
  }

  /** Opens a hidden bar, closes a shown one. */
  toggle(): void {
    if (this.isOpen()) this.close();
    else this.open();
  }

  /** Recomputes the matches without selecting one; call after every text change and document shown. */
  refresh(): void {
    // A changed text may have moved the painted match, and the bar now selects none.
    clearMatch();
    if (!this.host.isReady() || !this.isOpen()) return;
    this.findMatches = [];
    if (this.query.value !== "") {
      try {
        this.findMatches = this.search(this.host.editor.getText());
      } catch (error) {
        this.host.showError(error);
      }
    }
    this.currentMatch = this.findMatches.length > 0 ? 0 : -1;
    this.updateControls();
  }

  private search(text: string): Match[] {
    const query = this.query.value;
    const caseSensitive = this.caseSensitive.checked;
    const last = this.lastSearch;
    if (last?.query === query && last.caseSensitive === caseSensitive && last.text === text) {
      return last.matches;
    }
    this.lastSearch = null;
    const matches = findLiteralMatches(text, query, { caseSensitive });
    this.lastSearch = { text, query, caseSensitive, matches };
    return matches;
  }

  /** Sets the count and the enabled state of the buttons from the matches and the host's state. */
  updateControls(): void {
    const total = this.findMatches.length;
    if (this.query.value === "") this.count.textContent = "";
    else if (total > 0) this.count.textContent = `${this.currentMatch + 1} / ${total}`;
    else this.count.textContent = NO_RESULTS;
    this.next.disabled = total === 0;
    this.previous.disabled = total === 0;
    const replaceable = total > 0 && this.host.canChange();
    this.replaceOne.disabled = !replaceable;
    this.replaceAll.disabled = !replaceable;
  }

  /** Steps to the next (1) or previous (−1) match, wrapping round, and selects it. */
  step(direction: 1 | -1): void {
    const total = this.findMatches.length;
    if (total === 0) return;
    const from = this.currentMatch < 0 && direction < 0 ? 0 : this.currentMatch;
    this.currentMatch = (from + direction + total) % total;
    this.selectCurrent();
  }

  /** Replaces the current match, or all matches, as one undo step. */
  replace(all: boolean): void {
    if (!this.host.canChange() || this.findMatches.length === 0) return;
    const editor = this.host.editor;
    let plan;
    try {
      plan = planLiteralReplace(
        editor.getContents().ops,
        this.query.value,
        this.replacement.value,
        {
          caseSensitive: this.caseSensitive.checked,
          matchIndex: all ? undefined : Math.max(0, this.currentMatch),
        },
      );
    } catch (error) {
      this.host.showError(error);
      return;
    }
    if (plan === null) {
      if (!all) this.step(1);
      this.host.showInfo(ALREADY_REPLACED);
      return;
    }
    if (!this.applyAsOneStep(plan.changeOps)) return;
    editor.setSelection(plan.caretIndex, 0);
    editor.focus();
    this.refresh();
    const after = this.findMatches.findIndex((match) => match.index >= plan.caretIndex);
    if (this.findMatches.length > 0) this.currentMatch = Math.max(0, after);
    this.updateControls();
    if (!all) this.selectCurrent();
    this.host.refreshHistoryButtons();
    const message = `${turkishCount(plan.replacedCount)}${REPLACED_SUFFIX}`;
    this.host.showInfo(message);
    this.replacedNote.remember(message);
  }

  private history(): History {
    return this.host.editor.getModule("history") as History;
  }

  // The history is cut on both sides so that the change neither merges into the step typed
  // before it nor takes in the next one; the second cut runs even when applying failed.
  private applyAsOneStep(changeOps: Op[]): boolean {
    const history = this.history();
    history.cutoff();
    try {
      this.host.editor.updateContents(changeOps, "user");
      return true;
    } catch (error) {
      this.host.showError(error);
      return false;
    } finally {
      history.cutoff();
    }
  }

  private refreshAndSelect(): void {
    this.refresh();
    if (this.currentMatch >= 0) this.selectCurrent();
  }

  // Selects without a selection event, so the editor's selection handlers stay out of it.
  // The match is painted too: with the focus back in the bar, the selection is in its field.
  private selectCurrent(): void {
    const match = this.findMatches[this.currentMatch];
    if (match === undefined) return;
    const focused = this.bar.ownerDocument.activeElement;
    const editor = this.host.editor;
    editor.setSelection(match.index, match.length, "silent");
    const range = editorRange(editor, match.index, match.index + match.length);
    if (range !== null) {
      showMatch(range);
      centerInView(this.pageScroll, range);
    }
    if (focused instanceof HTMLElement && this.bar.contains(focused)) focused.focus();
    this.updateControls();
  }

  // Enter runs the field's own action.
  private onFieldKey(event: KeyboardEvent, enter: (event: KeyboardEvent) => void): void {
    if (event.isComposing || event.key !== "Enter") return;
    event.preventDefault();
    enter(event);
  }
}
