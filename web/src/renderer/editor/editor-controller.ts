// The editor as the coordinator drives it: puts the active document into Quill (read-only
// when the editor cannot hold it), guards every change, moves the attribution through it or
// takes the one an AI change prepared, keeps the title, language, counts and undo buttons in
// step, and hosts the attribution view, declarations, find bar and output view. Page thread
// only; `canEdit` is checked before anything changes the document.

import type Quill from "quill";
import type Delta from "quill-delta";
import { emptyAttribution, type Attribution, type StoredRequest } from "../../model/attribution";
import { reconcileAttribution } from "../../model/attribution-edits";
import type { Document, ImportEnvironment, TextOp } from "../../model/document-codec";
import { isTextLanguage } from "../../model/languages";
import { rememberNewsSource } from "../../model/news-provenance";
import { insertedText } from "../../model/text-rules";
import { safeTitle } from "../../model/unsafe-characters";
import { element, replaceFieldText } from "../app/dom";
import { OutputView } from "../app/output-view";
import { hideMessage, showError, showMessage, type SaveStatus } from "../app/page-status";
import {
  renewContribution,
  revertContribution,
  type AiResult,
  type RenewalHost,
} from "../attribution/attribution-actions";
import {
  attachAttributionHistory,
  restoreAttribution,
  type AttributionHistory,
} from "../attribution/attribution-history";
import { AttributionView } from "../attribution/attribution-view";
import { DeclarationDialog } from "../attribution/declaration-dialog";
import { AiResults } from "./ai-results";
import { loadDocumentProjection } from "./document-compatibility";
import { countPieceLabels, documentName } from "./document-display";
import { updateActiveEntry } from "./document-list";
import { createEditor } from "./editor-setup";
import { wireChromePresses, wireLinkBoxClose } from "./keyboard-home";
import { wirePageCaret } from "./page-caret";
import { FindBar } from "./find-bar";
import { runningOps, textPieces } from "./running-text";
import { PageRuler } from "./ruler";
import { refusedChange } from "./text-guard";

/** A range of the editor's text. */
export interface EditorRange {
  index: number;
  length: number;
}

/** What the editor needs of the workspace and the panels. */
export interface EditorHost {
  readonly environment: ImportEnvironment;
  readonly status: SaveStatus;
  /** True once the workspace is loaded and shown. */
  isReady(): boolean;
  /** True while a window close is in progress. */
  isClosing(): boolean;
  /** The active document; fails when there is none. */
  activeDocument(): Document;
  /** The workspace revision, raised by every change. */
  revision(): number;
  /** Counts a change of the workspace and stores it soon. */
  scheduleSave(): void;
  /** True while a panel runs a request that an edit would make stale. */
  isBusy(): boolean;
  /** Draws the document list again, for a document that became active. */
  renderDocumentList(): void;
  /** Shows the editor's section of the window. */
  showEditorSection(): void;
  /** The name the window shows for a document's name, and the product after it. */
  windowNames(documentName: string): { shown: string; product: string };
  /** Hands a marked text to the reference lookup. */
  lookup(request: { text: string }): void;
  /** Runs a stored AI request again; `apply` answers whether the result went in. */
  regenerate(request: StoredRequest, apply: (result: AiResult) => boolean): void;
  /** The text, selection, document, attribution or language changed (the AI panel's scope). */
  scopeChanged(): void;
  /** The active document's text language changed. */
  languageChanged(): void;
}

/** The editor and the views around it. */
export class EditorController {
  readonly editor: Quill;
  readonly outputView: OutputView;
  readonly findBar: FindBar;
  /** The road of AI and news results into the document. */
  readonly results: AiResults;
  private loadingDocument = false;
  private compatibilityBlocked = false;
  private selectedRange: EditorRange | null = null;
  /**
   * False from the showing of a document until the user presses a key or the pointer in its
   * text: the selection the page still held in the editor lands at the start of the new text
   * then, and is no caret of the user's.
   */
  private caretPlaced = false;
  /** The attribution an AI change brings along while it is being applied. */
  private transactionAttribution: Attribution | null = null;
  /** The attribution an undo or redo brings back, while it is replayed. */
  private replaySnapshot: Attribution | null = null;
  /** The pending redraw of the attribution view, if any. */
  private attributionFrame: number | null = null;
  /** The selection change that came while a redraw was pending. */
  private focusAfterRender: { range: EditorRange | null } | null = null;
  /** False while "page-scroll" has not scrolled since it was last put at its top. */
  private pageMayHaveScrolled = false;
  private readonly attributionHistory: AttributionHistory;
  private readonly attributionView: AttributionView;
  private readonly declarations: DeclarationDialog;

  constructor(private readonly host: EditorHost) {
    this.editor = createEditor();
    const page = element("page-scroll").querySelector<HTMLElement>(".page");
    if (page === null) throw new Error("Eksik arayüz öğesi: page");
    new PageRuler(element("page-ruler"), page, this.editor.root);
    element("page-scroll").addEventListener("scroll", () => (this.pageMayHaveScrolled = true), {
      passive: true,
    });
    this.attributionHistory = attachAttributionHistory(this.editor.history, {
      get: () => (host.isReady() ? host.activeDocument().attribution : null),
      setPending: (snapshot) => {
        this.replaySnapshot = snapshot;
      },
    });
    copyElsevierGuidance();
    this.outputView = new OutputView(this.editor, () =>
      host.isReady() && !this.compatibilityBlocked ? host.activeDocument() : null,
    );
    this.declarations = new DeclarationDialog({
      editor: this.editor,
      document: () => this.documentOrNull(),
      canEdit: () => this.canEdit() && !host.isBusy(),
      revision: () => host.revision(),
      selection: () => this.selectedRange,
      newId: () => host.environment.newId(),
      now: () => host.environment.now(),
      apply: (next) => this.replaceAttribution(next),
      showMessage: (message) => showMessage(message),
      showError,
      hideTools: () => this.attributionView.hide(),
    });
    const renewalHost = this.renewalHost();
    this.attributionView = new AttributionView(this.editor, {
      document: () => this.documentOrNull(),
      isClosing: () => host.isClosing() || this.compatibilityBlocked,
      isBusy: () => host.isBusy(),
      outputView: (mode) => this.outputView.select(mode),
      lookup: (request) => host.lookup(request),
      changed: (next) => this.replaceAttribution(next),
      regenerate: (id) => renewContribution(renewalHost, id),
      revert: (id) => revertContribution(renewalHost, id),
      editDeclaration: (id) => this.declarations.open(id),
      removeDeclaration: (id) => this.declarations.remove(id),
    });
    this.findBar = new FindBar({
      editor: this.editor,
      isReady: () => host.isReady(),
      canChange: () => this.canEdit(),
      showError,
      showInfo: (message) => showMessage(message),
      hideInfo: (message) => hideMessage(message),
      refreshHistoryButtons: () => this.updateHistoryButtons(),
    });
    this.results = new AiResults({
      editor: this.editor,
      environment: host.environment,
      canEdit: () => this.canEdit(),
      isReadOnly: () => host.isReady() && this.compatibilityBlocked,
      activeDocument: () => host.activeDocument(),
      revision: () => host.revision(),
      isBusy: () => host.isBusy(),
      selection: () => this.selectedRange,
      liveSelection: () => (this.caretPlaced ? this.editor.getSelection() : null),
      setSelection: (range) => {
        this.selectedRange = range;
      },
      showEditorSection: () => host.showEditorSection(),
      commit: (change, caret, attribution, article) =>
        this.commitAIChange(change, caret, attribution, article),
    });
  }

  /** True while the active document is shown read-only. */
  get readOnly(): boolean {
    return this.compatibilityBlocked;
  }

  /** True when the document may change now. */
  canEdit(): boolean {
    return (
      this.host.isReady() &&
      !this.loadingDocument &&
      !this.host.isClosing() &&
      !this.compatibilityBlocked
    );
  }

  /** The editor's selection, or the last one while the editor has no focus. */
  selection(): EditorRange | null {
    return this.editor.getSelection() ?? this.selectedRange;
  }

  documentOrNull(): Document | null {
    return this.host.isReady() ? this.host.activeDocument() : null;
  }

  // Showing a document ----------------------------------------------------------------

  /** Puts the active document into the editor, read-only when the editor cannot hold it. */
  display(): void {
    const active = this.host.activeDocument();
    this.loadingDocument = true;
    this.editor.enable(false);
    this.compatibilityBlocked = true;
    this.compatibilityBlocked = !loadDocumentProjection(this.editor, active.delta);
    const addAttribution = !this.compatibilityBlocked && active.attribution === undefined;
    if (addAttribution) active.attribution = emptyAttribution();
    const title = element<HTMLInputElement>("document-title");
    const language = element<HTMLSelectElement>("document-language");
    title.value = active.title;
    language.value = active.language ?? "auto";
    this.applyLocks();
    element("document-compatibility").hidden = !this.compatibilityBlocked;
    this.setTextLanguage(active.language);
    this.editor.history.clear();
    this.selectedRange = null;
    this.caretPlaced = false;
    element<HTMLButtonElement>("ai-declaration-button").disabled = true;
    element("ai-declaration-context").hidden = true;
    this.loadingDocument = false;
    this.editor.enable(!this.host.isClosing() && !this.compatibilityBlocked);
    this.host.renderDocumentList();
    this.updateTitles();
    this.updateCounts();
    this.updateHistoryButtons();
    this.findBar.refresh();
    // Setting the position lays the page out at once; a page that has not scrolled is at its
    // top already, so the first document is shown and stored before the first layout.
    if (this.pageMayHaveScrolled) {
      this.pageMayHaveScrolled = false;
      element("page-scroll").scrollTop = 0;
    }
    this.host.status.render();
    this.outputView.refresh();
    this.attributionView.render();
    if (addAttribution) this.host.scheduleSave();
    this.host.scopeChanged();
  }

  /** Disables the fields around the editor while closing or read-only. */
  private applyLocks(): void {
    const locked = this.host.isClosing() || this.compatibilityBlocked;
    element<HTMLInputElement>("document-title").disabled = locked;
    element<HTMLSelectElement>("document-language").disabled = locked;
    element("toolbar").toggleAttribute("inert", locked);
    element<HTMLButtonElement>("ai-toggle").disabled = locked;
  }

  private setTextLanguage(language: string | undefined): void {
    const code = language === undefined || language === "auto" ? "" : language;
    this.editor.root.setAttribute("lang", code);
    element("document-title").setAttribute("lang", code);
  }

  /** Writes the name shown in the header and the window title. */
  updateTitles(): void {
    const { shown, product } = this.host.windowNames(documentName(this.host.activeDocument()));
    element("window-document").textContent = shown;
    document.title = `${shown} — ${product}`;
  }

  private updateCounts(): void {
    const counts = countPieceLabels(textPieces(this.editor));
    element("word-count").textContent = counts.words;
    element("character-count").textContent = counts.characters;
  }

  /** Undo and redo are off while closing, read-only or with nothing to undo or redo. */
  updateHistoryButtons(): void {
    const locked = this.host.isClosing() || this.compatibilityBlocked;
    const { undo, redo } = this.editor.history.stack;
    element<HTMLButtonElement>("undo").disabled = locked || undo.length === 0;
    element<HTMLButtonElement>("redo").disabled = locked || redo.length === 0;
  }

  /**
   * Turns the text of a composition under way, which Quill holds back until the composition
   * ends, into a text change. A close calls it before it stops the editor, which would drop
   * that text.
   */
  takeTypedText(): void {
    if (this.editor.composition.isComposing) this.editor.scroll.batchEnd();
  }

  /** Stops the editor for a close. */
  lock(): void {
    this.editor.enable(false);
  }

  /** Gives the editor back after a close that did not happen. */
  unlock(): void {
    if (this.host.isReady() && !this.compatibilityBlocked) this.editor.enable(true);
  }

  /**
   * Gives the keys to the text without moving the view: at the user's caret, or at the end of a
   * text the user has not placed one in yet, as a word processor does.
   */
  focusText(): void {
    if (!this.editor.isEnabled() || this.editor.hasFocus()) return;
    const end = this.editor.getLength() - 1;
    const kept = this.caretPlaced ? this.selectedRange : null;
    const index = Math.min(kept?.index ?? end, end);
    const length = Math.min(kept?.length ?? 0, end - index);
    // The selection's own setter, not the editor's, which would bring the caret into view.
    this.editor.selection.setRange({ index, length }, "api");
  }

  // Editing ---------------------------------------------------------------------------

  /** Wires the editor's events, the title and language fields and the undo buttons. */
  wire(): void {
    this.editor.on("text-change", (change: Delta, oldContents: Delta) =>
      this.onTextChange(change, oldContents),
    );
    wirePageCaret(element("page-scroll"), this.editor, () => (this.caretPlaced = true));
    wireChromePresses(
      CHROME.map((selector) => part(selector)),
      () => !element("workspace").hidden,
      () => this.focusText(),
    );
    wireLinkBoxClose(this.editor);
    const placed = (event: Event) => {
      // A key that names no key is the native side's mark behind the typed keys, not the user's.
      if (!(event instanceof KeyboardEvent) || event.key !== "Unidentified")
        this.caretPlaced = true;
    };
    for (const kind of ["pointerdown", "keydown"]) {
      this.editor.root.addEventListener(kind, placed, { capture: true });
    }
    // The kept caret follows every move of the selection, the silent ones too: a key typed
    // before the pointer's button came up moves the caret only through the typing's silent
    // update, and no "selection-change" follows.
    this.editor.on(
      "editor-change",
      (kind: string, range: unknown, _old: unknown, source: string) => {
        if (kind !== "selection-change" || range === null) return;
        if (source === "api" || this.caretPlaced) this.selectedRange = range as EditorRange;
      },
    );
    this.editor.on("selection-change", (range: EditorRange | null) => {
      const selected = this.selectedRange !== null && this.selectedRange.length > 0;
      element<HTMLButtonElement>("ai-declaration-button").disabled = !selected;
      // A selection that follows a text change waits for the view to be redrawn first.
      if (this.attributionFrame === null) this.attributionView.focusSelection(range);
      else this.focusAfterRender = { range };
      this.host.scopeChanged();
    });
    this.wireFields();
  }

  private onTextChange(change: Delta, oldContents: Delta): void {
    if (!this.canEdit()) return;
    const contents = this.editor.getContents();
    const refusal = refusedChange(contents.ops, this.editor.getLength());
    if (refusal !== null) {
      this.editor.setContents(oldContents, "silent");
      this.editor.history.clear();
      showMessage(refusal, true);
      this.updateHistoryButtons();
      return;
    }
    // The kept caret moves with the text, as Quill moves a live one, for an edit made while
    // the editor has no focus.
    if (this.selectedRange !== null) this.selectedRange = shiftedRange(this.selectedRange, change);
    const active = this.host.activeDocument();
    if (this.transactionAttribution !== null) {
      active.attribution = this.transactionAttribution;
    } else if (active.attribution !== undefined || this.replaySnapshot !== null) {
      const state = active.attribution ?? emptyAttribution();
      // Without tokens nothing moves, and the whole text is not read for it.
      const moved =
        state.tokens.length === 0
          ? state
          : reconcileAttribution(
              state,
              insertedText(oldContents.ops),
              this.editor.getText(),
              change,
            );
      active.attribution =
        this.replaySnapshot === null ? moved : restoreAttribution(this.replaySnapshot, moved);
    }
    this.attributionHistory.afterChange();
    active.delta = { ops: contents.ops as TextOp[] };
    active.updatedAt = this.host.environment.now();
    this.updateCounts();
    this.host.scheduleSave();
    this.findBar.refresh();
    requestAnimationFrame(() => this.updateHistoryButtons());
    updateActiveEntry(active, { delta: { ops: runningOps(this.editor) } });
    this.scheduleAttributionRender();
  }

  /**
   * Redraws the attribution view and the AI panel's scope once per frame: drawing after every
   * keystroke would hold up the keys still queued behind it, and a close arriving meanwhile
   * would lose them.
   */
  private scheduleAttributionRender(): void {
    if (this.attributionFrame !== null) return;
    this.attributionFrame = requestAnimationFrame(() => {
      this.attributionFrame = null;
      this.attributionView.render();
      this.host.scopeChanged();
      const pending = this.focusAfterRender;
      this.focusAfterRender = null;
      if (pending !== null) this.attributionView.focusSelection(pending.range);
    });
  }

  /** Stores an attribution made outside the undo history (view settings, declarations). */
  private replaceAttribution(next: Attribution): void {
    if (!this.canEdit()) return;
    const active = this.host.activeDocument();
    active.attribution = next;
    active.updatedAt = this.host.environment.now();
    this.host.scheduleSave();
    this.attributionView.render();
    this.host.scopeChanged();
  }

  private renewalHost(): RenewalHost {
    return {
      editor: this.editor,
      document: () => this.documentOrNull(),
      canChange: () => this.canEdit(),
      isBusy: () => this.host.isBusy(),
      showMessage: (message, isError) => showMessage(message, isError),
      refreshHistoryButtons: () => this.updateHistoryButtons(),
      revision: () => this.host.revision(),
      connections: () => this.results.connections(),
      regenerate: (request, apply) => this.host.regenerate(request, apply),
      insert: (renewed) =>
        this.results.insertAI(
          { ...renewed, caret: renewed.index + renewed.text.length },
          renewed.result,
          renewed.request,
          renewed.credits,
        ),
    };
  }

  /**
   * Applies a change with its prepared attribution as exactly one undo step; with an article,
   * the article becomes a news source of the document unless the change fails.
   */
  commitAIChange(
    change: Delta,
    caret: number,
    attribution: Attribution,
    article?: unknown,
  ): boolean {
    if (!this.canEdit()) return false;
    const active = this.host.activeDocument();
    const previousSources = active.newsSources;
    if (article !== undefined) {
      const cited = rememberNewsSource(active, article).newsSources;
      if (cited !== undefined) active.newsSources = cited;
    }
    this.transactionAttribution = attribution;
    let applied = false;
    try {
      this.editor.history.cutoff();
      this.editor.updateContents(change, "user");
      // The text guard refuses a change by putting the old contents back, with its own message.
      applied = active.attribution === attribution;
    } finally {
      this.transactionAttribution = null;
      if (!applied) {
        if (previousSources === undefined) delete active.newsSources;
        else active.newsSources = previousSources;
      }
    }
    if (!applied) return false;
    this.editor.history.cutoff();
    // A silent caret raises no selection event: the caret the change left is kept by hand.
    this.selectedRange = { index: caret, length: 0 };
    this.editor.setSelection(caret, 0, "silent");
    this.editor.focus();
    this.updateHistoryButtons();
    this.host.scopeChanged();
    return true;
  }

  private wireFields(): void {
    const title = element<HTMLInputElement>("document-title");
    title.addEventListener("input", () => {
      if (!this.canEdit()) return;
      const active = this.host.activeDocument();
      // Pasted or typed, a control character would hide in the title and block the DOCX export.
      const safe = safeTitle(title.value);
      if (safe !== title.value) replaceFieldText(title, safe);
      active.title = safe;
      active.updatedAt = this.host.environment.now();
      updateActiveEntry(active);
      this.updateTitles();
      this.host.scheduleSave();
    });
    title.addEventListener("keydown", (event) => {
      if (event.key !== "Enter" || event.isComposing) return;
      event.preventDefault();
      this.editor.focus();
    });
    const language = element<HTMLSelectElement>("document-language");
    language.addEventListener("change", () => {
      const value = language.value;
      if (!this.canEdit() || !isTextLanguage(value)) return;
      const active = this.host.activeDocument();
      active.language = value;
      active.updatedAt = this.host.environment.now();
      this.setTextLanguage(value);
      this.host.scheduleSave();
      this.host.scopeChanged();
      this.host.languageChanged();
    });
    for (const action of ["undo", "redo"] as const) {
      element(action).addEventListener("click", () => {
        if (!this.host.isReady() || this.host.isClosing() || this.compatibilityBlocked) return;
        this.editor.history[action]();
        this.editor.focus();
        this.updateHistoryButtons();
      });
    }
  }
}

/** The bare parts of the editor's section around the text. */
const CHROME = ["#desktop-sections", "#format-bar", ".sidebar", ".ruler-strip", ".status-bar"];

function part(selector: string): HTMLElement {
  const found = document.querySelector<HTMLElement>(selector);
  if (found === null) throw new Error(`Eksik arayüz öğesi: ${selector}`);
  return found;
}

/** A range moved through a change of the text. */
function shiftedRange(range: EditorRange, change: Delta): EditorRange {
  const index = change.transformPosition(range.index);
  return { index, length: change.transformPosition(range.index + range.length) - index };
}

function copyElsevierGuidance(): void {
  const template = element<HTMLTemplateElement>("elsevier-guidance-template");
  for (const slot of document.querySelectorAll("[data-elsevier-guidance]")) {
    slot.replaceChildren(template.content.cloneNode(true));
  }
}
