// The page's main program. It owns the workspace as the page sees it (up to 100 documents and
// the active one): loads it at start-up, saves it automatically after every change, shows the
// document list and the status line, runs the user's file commands one at a time, maps the
// native menu to actions and takes the page's part in closing the window. Everything runs
// on the page's single script thread; the flags below are checked after every await.

import type Quill from "quill";
import Delta from "quill-delta";
import {
  emptyAttribution,
  reconcileAttribution,
  type Attribution,
  type StoredRequest,
} from "../../model/attribution";
import type { Document, ImportEnvironment, TextOp, Workspace } from "../../model/document-codec";
import { disclosureText } from "../../model/disclosure";
import { EXPORT_PRESETS, getExportPreset } from "../../model/export-presets";
import { documentText } from "../../model/text-rules";
import { InstagramCardPanel, instagramExcerpt } from "../outputs/instagram-card";
import { isTextLanguage } from "../../model/languages";
import { rememberNewsSource } from "../../model/news-provenance";
import type { MenuAction } from "../../shell/bridge-checks";
import type { DesktopBridge, SaveFormat } from "../../shell/desktop-bridge";
import {
  isSnapshotCurrent,
  newsInsertion,
  normalizeLineEnds,
  planCorrection,
  planInsertion,
  planNewsSummary,
  rangeCredits,
  takeTextSnapshot,
  type ConnectionList,
  type ContributionCredits,
  type LiveText,
  type PlannedChange,
  type PlannedInsertion,
  type TextSnapshot,
} from "../editor/ai-insertion";
import { ArticleDialog } from "../attribution/article-dialog";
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
import { lockControls } from "./control-lock";
import { DeclarationDialog } from "../attribution/declaration-dialog";
import { element, option } from "./dom";
import {
  countLabels,
  documentName,
  fileNameOf,
  freshDocument,
  MAX_TITLE_LENGTH,
} from "../editor/document-display";
import { loadDocumentProjection } from "../editor/document-compatibility";
import { renderDocumentList, updateActiveEntry } from "../editor/document-list";
import { createEditor } from "../editor/editor-setup";
import { FindBar } from "../editor/find-bar";
import { OutputView } from "./output-view";
import { SaveStatus, showError, showMessage, wireMessageBar } from "./page-status";
import { planCaretInsertion } from "../editor/proofread-plan";
import { PageRuler } from "../editor/ruler";
import { shortcutLabel } from "./shortcuts";
import { refusedChange } from "../editor/text-guard";
import { SAVED_TEXT, WorkspaceSaver } from "../editor/workspace-saver";

/** Most documents of the workspace. */
export const MAX_DOCUMENTS = 100;
/** Shown when a 101st document would be made or opened. */
export const DOCUMENT_LIMIT =
  "Bu ilk sürümde en fazla 100 belge saklanabilir. Mevcut belgelerinden birini kullanabilirsin.";
/** Status after a failed start-up. */
export const START_FAILED_STATUS = "Açılamadı";
/** Shown when the native side gave up a close and the page stays open. */
export const CLOSE_ABORTED = "Kapatma veya güncelleme tamamlanamadı. Belgen açık kaldı.";
/** Asked when the latest changes could not be stored during a close. */
export const CLOSE_WITHOUT_STORING =
  "Son değişiklikler bu bilgisayara kaydedilemedi; pencere yine de kapatılsın mı?";

const NO_ACTIVE_DOCUMENT = "Açık belge bulunamadı.";
const PRODUCT = "Tellora";

/** A panel that must finish its work before the window closes. */
export interface ClosingPanel {
  prepareClose(): Promise<void>;
  resumeAfterCloseFailure?(): void;
}

/** Milliseconds within which the editor's history merges changes into one step. */
export const HISTORY_DELAY = 800;

/** What tests and later panels reach of the running application. */
export interface ApplicationHandle {
  /** Settles when start-up has finished, whether or not it succeeded. */
  readonly initialization: Promise<void>;
  readonly editor: Quill;
  /** The active document; fails when there is none. */
  activeDocument(): Document;
  /** Stores the workspace as it is now, after every store queued before. */
  flushWorkspace(): Promise<void>;
  /** Replaces the settings view whose connections AI results are checked against. */
  setSettings(settings: ConnectionList): void;
  /** The text an AI request works on; null while nothing may change. */
  getTextSnapshot(wholeDocument: boolean, operation: string): TextSnapshot | null;
  /** Whether a snapshot still stands as it was taken. */
  isCurrent(snapshot: TextSnapshot): boolean;
  /** Applies an AI result at its snapshot: true, false when refused, or "unchanged". */
  apply(
    snapshot: TextSnapshot,
    result: AiResult,
    request: StoredRequest,
    article?: unknown,
  ): boolean | "unchanged";
  /** Inserts text as a recorded AI contribution in one undo step. */
  insertAI(
    insertion: PlannedInsertion,
    result: AiResult,
    request: StoredRequest,
    credits?: ContributionCredits,
    article?: unknown,
  ): boolean;
  /** Applies a proofreading answer at its snapshot. */
  applyProofread(
    snapshot: TextSnapshot,
    result: AiResult,
    request: StoredRequest,
  ): boolean | "unchanged";
  /** Inserts a news article's summary at the remembered news destination. */
  insertNews(article: { summary?: unknown }): boolean;
}

const defaultEnvironment: ImportEnvironment = {
  newId: () => crypto.randomUUID(),
  now: () => new Date().toISOString(),
};

function textOf(delta: Delta): string {
  return delta.ops.map((op) => (typeof op.insert === "string" ? op.insert : "")).join("");
}

class Application implements ApplicationHandle {
  readonly editor: Quill;
  readonly initialization: Promise<void>;
  private workspace: Workspace | null = null;
  private ready = false;
  private closing = false;
  private loadingDocument = false;
  private compatibilityBlocked = false;
  private commandBusy = false;
  private selectedRange: { index: number; length: number } | null = null;
  /** The attribution an AI change brings along while it is being applied. */
  private transactionAttribution: Attribution | null = null;
  /** The attribution an undo or redo brings back, while it is replayed. */
  private replaySnapshot: Attribution | null = null;
  private currentSettings: ConnectionList = { connections: [] };
  /** The pending redraw of the attribution view, if any. */
  private attributionFrame: number | null = null;
  /** The selection change that came while a redraw was pending. */
  private focusAfterRender: { range: { index: number; length: number } | null } | null = null;
  /** Where a news article would be inserted. */
  private newsDestination: TextSnapshot | null = null;
  /** Gives the page back after a close that did not happen; null outside a close. */
  private restoreAfterClose: (() => void) | null = null;
  /** The settings, AI, help and reference panels join here once they exist. */
  private readonly closingPanels: ClosingPanel[] = [];
  private readonly saver: WorkspaceSaver;
  private readonly status: SaveStatus;
  private readonly outputView: OutputView;
  private readonly articleDialog: ArticleDialog;
  private readonly findBar: FindBar;
  private readonly instagramCard: InstagramCardPanel | null;
  private readonly attributionHistory: AttributionHistory;
  private readonly attributionView: AttributionView;
  private readonly declarations: DeclarationDialog;

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly environment: ImportEnvironment,
  ) {
    addShortcutTooltips();
    this.editor = createEditor();
    const page = element("page-scroll").querySelector<HTMLElement>(".page");
    if (page === null) throw new Error("Eksik arayüz öğesi: page");
    new PageRuler(element("page-ruler"), page, this.editor.root);
    this.attributionHistory = attachAttributionHistory(this.editor.history, {
      delay: HISTORY_DELAY,
      get: () => (this.ready ? this.activeDocument().attribution : null),
      setPending: (snapshot) => {
        this.replaySnapshot = snapshot;
      },
    });
    this.status = new SaveStatus(() => this.compatibilityBlocked);
    this.saver = new WorkspaceSaver({
      isReady: () => this.ready,
      snapshot: () => structuredClone(this.currentWorkspace()),
      store: (workspace) => this.bridge.saveWorkspace(workspace),
      status: (text, state) => this.status.set(text, state),
      failed: showError,
    });
    copyElsevierGuidance();
    this.outputView = new OutputView(this.editor, () =>
      this.ready && !this.compatibilityBlocked ? this.activeDocument() : null,
    );
    this.declarations = new DeclarationDialog({
      editor: this.editor,
      document: () => this.documentOrNull(),
      canEdit: () => this.canEdit() && !this.aiBusy(),
      revision: () => this.saver.revision,
      selection: () => this.selectedRange,
      newId: () => this.environment.newId(),
      now: () => this.environment.now(),
      apply: (next) => this.replaceAttribution(next),
      showMessage: (message) => showMessage(message),
      showError,
      hideTools: () => this.attributionView.hide(),
    });
    const renewalHost = this.renewalHost();
    this.attributionView = new AttributionView(this.editor, {
      document: () => this.documentOrNull(),
      isClosing: () => this.closing || this.compatibilityBlocked,
      isBusy: () => this.aiBusy(),
      outputView: (mode) => this.outputView.select(mode),
      // The reference panel opens on the text once it exists.
      lookup: () => {},
      changed: (next) => this.replaceAttribution(next),
      regenerate: (id) => renewContribution(renewalHost, id),
      revert: (id) => revertContribution(renewalHost, id),
      editDeclaration: (id) => this.declarations.open(id),
      removeDeclaration: (id) => this.declarations.remove(id),
    });
    this.articleDialog = new ArticleDialog({
      activeDocument: () => this.activeDocument(),
      revision: () => this.saver.revision,
      isBusy: () => this.commandBusy,
      run: (task) => this.runCommand(task),
      flush: () => this.flushWorkspace(),
      save: (document) => this.saveDocumentSnapshot(document, "docx", true, "elsevier-ai"),
    });
    this.instagramCard = this.buildInstagramCard();
    this.findBar = new FindBar({
      editor: this.editor,
      isReady: () => this.ready,
      canChange: () => this.canEdit(),
      showError,
      showInfo: (message) => showMessage(message),
      refreshHistoryButtons: () => this.updateHistoryButtons(),
    });
    this.wireEditor();
    this.wireFields();
    this.wireCommands();
    this.wireClose();
    this.initialization = this.initialize();
  }

  // Workspace -------------------------------------------------------------------------

  private currentWorkspace(): Workspace {
    if (this.workspace === null) throw new Error(NO_ACTIVE_DOCUMENT);
    return this.workspace;
  }

  private documentOrNull(): Document | null {
    return this.ready ? this.activeDocument() : null;
  }

  /** The active document; fails when there is none. */
  activeDocument(): Document {
    const workspace = this.currentWorkspace();
    const found = workspace.documents.find((item) => item.id === workspace.activeId);
    if (found === undefined) throw new Error(NO_ACTIVE_DOCUMENT);
    return found;
  }

  private async initialize(): Promise<void> {
    try {
      const stored = await this.bridge.loadWorkspace();
      let mustStore = false;
      if (stored !== null && stored.documents.length > 0) {
        if (!stored.documents.some((item) => item.id === stored.activeId)) {
          stored.activeId = stored.documents[0]!.id;
          mustStore = true;
        }
        this.workspace = stored;
      } else {
        const welcome = freshDocument(this.environment, true);
        this.workspace = { version: 1, activeId: welcome.id, documents: [welcome] };
        mustStore = true;
      }
      this.ready = true;
      this.displayActiveDocument();
      this.selectDesktopSection("gazetto");
      document.body.classList.remove("is-loading");
      this.status.set(SAVED_TEXT);
      if (mustStore) {
        this.scheduleSave();
        await this.flushWorkspace();
      }
    } catch (error) {
      this.status.set(START_FAILED_STATUS, "error");
      showError(error);
    }
    // The settings panel initialises here once it exists; its failure does not undo start-up.
  }

  /** Counts a change of the workspace and stores it 250 ms after the last one. */
  scheduleSave(): void {
    this.outputView.refresh();
    this.saver.schedule();
  }

  /** Stores the workspace now, after every store already queued. */
  flushWorkspace(): Promise<void> {
    return this.saver.flush();
  }

  // Showing a document ----------------------------------------------------------------

  /** Puts the active document into the editor, read-only when the editor cannot hold it. */
  displayActiveDocument(): void {
    const active = this.activeDocument();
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
    element<HTMLButtonElement>("ai-declaration-button").disabled = true;
    element("ai-declaration-context").hidden = true;
    this.loadingDocument = false;
    this.editor.enable(!this.closing && !this.compatibilityBlocked);
    this.renderDocumentList();
    this.updateTitles();
    this.updateCounts();
    this.updateHistoryButtons();
    this.refreshFindMatches();
    element("page-scroll").scrollTop = 0;
    this.status.render();
    this.outputView.refresh();
    this.attributionView.render();
    if (addAttribution) this.scheduleSave();
  }

  /** Disables the fields around the editor while closing or read-only. */
  private applyLocks(): void {
    const locked = this.closing || this.compatibilityBlocked;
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

  private renderDocumentList(): void {
    const workspace = this.currentWorkspace();
    renderDocumentList(workspace.documents, workspace.activeId, (id) => {
      void this.runCommand(() => this.switchDocument(id));
    });
  }

  private updateTitles(): void {
    const name = documentName(this.activeDocument());
    element("window-document").textContent = name;
    document.title = `${name} — ${PRODUCT}`;
  }

  private updateCounts(text = this.editor.getText()): void {
    const counts = countLabels(text);
    element("word-count").textContent = counts.words;
    element("character-count").textContent = counts.characters;
  }

  /** Undo and redo are off while closing, read-only or with nothing to undo or redo. */
  updateHistoryButtons(): void {
    const locked = this.closing || this.compatibilityBlocked;
    const { undo, redo } = this.editor.history.stack;
    element<HTMLButtonElement>("undo").disabled = locked || undo.length === 0;
    element<HTMLButtonElement>("redo").disabled = locked || redo.length === 0;
  }

  /** Recomputes the find bar's matches without selecting one. */
  private refreshFindMatches(): void {
    this.findBar.refresh();
  }

  /** Without a news panel the editor is the only section. */
  private selectDesktopSection(_section: "tellora" | "gazetto"): void {}

  // Editing ---------------------------------------------------------------------------

  private canEdit(): boolean {
    return this.ready && !this.loadingDocument && !this.closing && !this.compatibilityBlocked;
  }

  private wireEditor(): void {
    this.editor.on("text-change", (change: Delta, oldContents: Delta) =>
      this.onTextChange(change, oldContents),
    );
    this.editor.on("selection-change", (range: { index: number; length: number } | null) => {
      if (range) this.selectedRange = range;
      const selected = this.selectedRange !== null && this.selectedRange.length > 0;
      element<HTMLButtonElement>("ai-declaration-button").disabled = !selected;
      // A selection that follows a text change waits for the view to be redrawn first.
      if (this.attributionFrame === null) this.attributionView.focusSelection(range);
      else this.focusAfterRender = { range };
    });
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
    const active = this.activeDocument();
    const text = this.editor.getText();
    if (this.transactionAttribution !== null) {
      active.attribution = this.transactionAttribution;
    } else if (active.attribution !== undefined || this.replaySnapshot !== null) {
      const moved = reconcileAttribution(
        active.attribution ?? emptyAttribution(),
        textOf(oldContents),
        text,
        change,
      );
      active.attribution =
        this.replaySnapshot === null ? moved : restoreAttribution(this.replaySnapshot, moved);
    }
    this.attributionHistory.afterChange();
    active.delta = { ops: contents.ops as TextOp[] };
    active.updatedAt = this.environment.now();
    this.updateCounts(text);
    this.scheduleSave();
    this.refreshFindMatches();
    requestAnimationFrame(() => this.updateHistoryButtons());
    updateActiveEntry(active);
    this.scheduleAttributionRender();
  }

  /**
   * Redraws the attribution view once per frame: drawing after every keystroke would hold up
   * the keys still queued behind it, and a close arriving meanwhile would lose them.
   */
  private scheduleAttributionRender(): void {
    if (this.attributionFrame !== null) return;
    this.attributionFrame = requestAnimationFrame(() => {
      this.attributionFrame = null;
      this.attributionView.render();
      const pending = this.focusAfterRender;
      this.focusAfterRender = null;
      if (pending !== null) this.attributionView.focusSelection(pending.range);
    });
  }

  /** Stores an attribution made outside the undo history (view settings, declarations). */
  private replaceAttribution(next: Attribution): void {
    if (!this.canEdit()) return;
    const active = this.activeDocument();
    active.attribution = next;
    active.updatedAt = this.environment.now();
    this.scheduleSave();
    this.attributionView.render();
  }

  private renewalHost(): RenewalHost {
    return {
      editor: this.editor,
      document: () => this.documentOrNull(),
      canChange: () => this.canEdit(),
      isBusy: () => this.aiBusy(),
      showMessage: (message, isError) => showMessage(message, isError),
      refreshHistoryButtons: () => this.updateHistoryButtons(),
      revision: () => this.saver.revision,
      connections: () => this.currentSettings.connections,
      // The AI panel runs the stored request again once it exists.
      regenerate: () => {},
      insert: (renewed) =>
        this.insertAI(
          { ...renewed, caret: renewed.index + renewed.text.length },
          renewed.result,
          renewed.request,
          renewed.credits,
        ),
    };
  }

  // AI and news results ---------------------------------------------------------------

  /** True while the AI panel runs a request; there is no AI panel yet. */
  private aiBusy(): boolean {
    return false;
  }

  setSettings(settings: ConnectionList): void {
    this.currentSettings = structuredClone(settings);
  }

  private liveText(): LiveText | null {
    if (!this.canEdit()) return null;
    return {
      documentId: this.activeDocument().id,
      revision: this.saver.revision,
      text: this.editor.getText(),
    };
  }

  getTextSnapshot(wholeDocument: boolean, operation: string): TextSnapshot | null {
    const live = this.liveText();
    if (live === null) return null;
    const selection = this.editor.getSelection();
    if (selection !== null) this.selectedRange = selection;
    const language = this.activeDocument().language ?? "auto";
    return takeTextSnapshot(
      { ...live, selection: this.selectedRange, language },
      wholeDocument,
      operation,
    );
  }

  isCurrent(snapshot: TextSnapshot): boolean {
    return isSnapshotCurrent(snapshot, this.liveText());
  }

  apply(
    snapshot: TextSnapshot,
    result: AiResult,
    request: StoredRequest,
    article?: unknown,
  ): boolean | "unchanged" {
    if (!this.isCurrent(snapshot)) return false;
    if (request.operation === "proofread") return this.applyProofread(snapshot, result, request);
    const text = this.editor.getText();
    if (article !== undefined) {
      let planned: PlannedInsertion | null;
      try {
        planned = newsInsertion(text, snapshot.insertionIndex, result.text, article);
      } catch (error) {
        showError(error);
        return false;
      }
      return planned !== null && this.insertAI(planned, result, request, undefined, article);
    }
    const planned = planCaretInsertion(text, snapshot.insertionIndex, result.text);
    if (planned === null) return false;
    const credits =
      request.operation === "translate"
        ? rangeCredits(
            this.activeDocument().attribution ?? emptyAttribution(),
            text,
            snapshot.range,
          )
        : undefined;
    const change = new Delta().retain(planned.index).insert(planned.text);
    const caret = planned.index + planned.text.length;
    return this.insertAI({ ...planned, change, caret }, result, request, credits);
  }

  private connectionOf(result: AiResult) {
    return this.currentSettings.connections.find((entry) => entry.id === result.connectionId);
  }

  insertAI(
    insertion: PlannedInsertion,
    result: AiResult,
    request: StoredRequest,
    credits?: ContributionCredits,
    article?: unknown,
  ): boolean {
    const connection = this.connectionOf(result);
    if (connection === undefined) return false;
    return this.commitPlanned(() => {
      const active = this.activeDocument();
      return planInsertion({
        ops: this.editor.getContents().ops,
        attribution: active.attribution ?? emptyAttribution(),
        insertion,
        result,
        request,
        provider: connection.provider,
        id: this.environment.newId(),
        ...(credits === undefined ? {} : { credits }),
      });
    }, article);
  }

  applyProofread(
    snapshot: TextSnapshot,
    result: AiResult,
    request: StoredRequest,
  ): boolean | "unchanged" {
    if (!this.isCurrent(snapshot)) return false;
    const connection = this.connectionOf(result);
    if (connection === undefined) return false;
    let planned: PlannedChange | "unchanged";
    try {
      planned = planCorrection({
        ops: this.editor.getContents().ops,
        attribution: this.activeDocument().attribution ?? emptyAttribution(),
        range: snapshot.range,
        corrected: result.text,
        result,
        request,
        provider: connection.provider,
        id: this.environment.newId(),
      });
    } catch (error) {
      showError(error);
      return false;
    }
    if (planned === "unchanged") return "unchanged";
    return this.commitPlanned(() => planned);
  }

  insertNews(article: { summary?: unknown }): boolean {
    const destination = this.newsDestination;
    if (destination === null || !this.isCurrent(destination) || this.aiBusy()) return false;
    const summary = typeof article.summary === "string" ? article.summary : "";
    let planned: PlannedChange;
    try {
      const insertion = newsInsertion(
        this.editor.getText(),
        destination.insertionIndex,
        normalizeLineEnds(summary.trim()),
        article,
      );
      if (insertion === null) return false;
      planned = planNewsSummary(
        this.editor.getContents().ops,
        this.activeDocument().attribution ?? emptyAttribution(),
        insertion,
      );
    } catch (error) {
      this.selectDesktopSection("tellora");
      showError(error);
      return false;
    }
    this.selectDesktopSection("tellora");
    return this.commitPlanned(() => planned, article);
  }

  /** Plans and commits an AI change; a failure is shown and answers false. */
  private commitPlanned(plan: () => PlannedChange, article?: unknown): boolean {
    try {
      const planned = plan();
      return this.commitAIChange(planned.change, planned.caret, planned.attribution, article);
    } catch (error) {
      showError(error);
      return false;
    }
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
    const active = this.activeDocument();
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
    this.editor.setSelection(caret, 0, "silent");
    this.editor.focus();
    this.updateHistoryButtons();
    return true;
  }

  private wireFields(): void {
    const title = element<HTMLInputElement>("document-title");
    title.addEventListener("input", () => {
      if (!this.canEdit()) return;
      const active = this.activeDocument();
      active.title = title.value.slice(0, MAX_TITLE_LENGTH);
      active.updatedAt = this.environment.now();
      updateActiveEntry(active);
      this.updateTitles();
      this.scheduleSave();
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
      const active = this.activeDocument();
      active.language = value;
      active.updatedAt = this.environment.now();
      this.setTextLanguage(value);
      this.scheduleSave();
    });
    for (const action of ["undo", "redo"] as const) {
      element(action).addEventListener("click", () => {
        if (!this.ready || this.closing || this.compatibilityBlocked) return;
        this.editor.history[action]();
        this.editor.focus();
        this.updateHistoryButtons();
      });
    }
  }

  // Commands --------------------------------------------------------------------------

  /** Runs one user command at a time; a second one meanwhile is dropped, not queued. */
  async runCommand(command: () => Promise<unknown>): Promise<void> {
    if (!this.ready || this.closing || this.commandBusy) return;
    this.commandBusy = true;
    try {
      await command();
    } catch (error) {
      showError(error);
    } finally {
      this.commandBusy = false;
    }
  }

  private wireCommands(): void {
    const buttons: [string, () => Promise<unknown>][] = [
      ["new-document", () => this.newDocument()],
      ["open-document", () => this.openDocument()],
      ["save-document", () => this.saveDocument()],
      ["print-document", () => this.printDocument()],
    ];
    for (const [id, command] of buttons) {
      element(id).addEventListener("click", () => void this.runCommand(command));
    }
    this.wireExportMenu();
    wireMessageBar();
    // The profile, AI and help buttons open their panels once those exist; the AI button
    // already keeps the editor's selection.
    element("ai-toggle").addEventListener("mousedown", (event) => event.preventDefault());
    this.bridge.onMenuAction((action) => this.onMenuAction(action));
  }

  private onMenuAction(action: MenuAction): void {
    // "updates" opens the settings panel's update section once that panel exists.
    if (action === "updates") return;
    this.selectDesktopSection("tellora");
    const commands: Record<Exclude<MenuAction, "updates">, () => Promise<unknown>> = {
      new: () => this.newDocument(),
      open: () => this.openDocument(),
      save: () => this.saveDocument(),
      "save-as": () => this.saveDocument("tellora", true),
      "export-text": () => this.saveDocument("txt", true),
      "export-pdf": () => this.saveDocument("pdf", true),
      print: () => this.printDocument(),
      find: async () => this.findBar.open(),
    };
    void this.runCommand(commands[action]);
  }

  private hasRoomForDocument(): boolean {
    if (this.currentWorkspace().documents.length < MAX_DOCUMENTS) return true;
    showMessage(DOCUMENT_LIMIT, true);
    return false;
  }

  private async newDocument(): Promise<void> {
    if (!this.hasRoomForDocument()) return;
    await this.flushWorkspace();
    const created = freshDocument(this.environment);
    const workspace = this.currentWorkspace();
    workspace.documents.unshift(created);
    workspace.activeId = created.id;
    this.displayActiveDocument();
    this.scheduleSave();
    this.editor.focus();
  }

  private async openDocument(): Promise<void> {
    if (!this.hasRoomForDocument()) return;
    await this.flushWorkspace();
    const opened = await this.bridge.openDocument();
    if (opened === null) return;
    const workspace = this.currentWorkspace();
    const { document: incoming, warnings } = opened;
    const index = workspace.documents.findIndex((item) => item.id === incoming.id);
    if (index >= 0) workspace.documents[index] = incoming;
    else workspace.documents.unshift(incoming);
    workspace.activeId = incoming.id;
    this.displayActiveDocument();
    this.scheduleSave();
    if (warnings.length > 0) {
      showMessage(warnings.slice(0, 2).join(" "), false, warnings.join("\n"));
    }
  }

  private async switchDocument(id: string): Promise<void> {
    const workspace = this.currentWorkspace();
    if (workspace.activeId === id) return;
    await this.flushWorkspace();
    workspace.activeId = id;
    this.displayActiveDocument();
    this.scheduleSave();
  }

  /** Flushes, then saves a copy of the active document in a format. */
  async saveDocument(format: SaveFormat = "tellora", saveAs = false, preset?: string) {
    await this.flushWorkspace();
    return this.saveDocumentSnapshot(
      structuredClone(this.activeDocument()),
      format,
      saveAs,
      preset,
    );
  }

  /** Saves a document through the bridge; answers false when the dialog was cancelled. */
  async saveDocumentSnapshot(
    snapshot: Document,
    format: SaveFormat,
    saveAs: boolean,
    preset?: string,
  ): Promise<boolean> {
    const outcome = await this.bridge.saveDocument(snapshot, format, saveAs, preset);
    if (outcome.canceled) return false;
    let message =
      outcome.path === undefined
        ? "Dosya kaydedildi."
        : `${fileNameOf(outcome.path)} dosyası kaydedildi.`;
    const warnings = outcome.warnings ?? [];
    if (warnings.length > 0) message += ` ${warnings[0]}`;
    showMessage(message, false, warnings.join("\n"));
    return true;
  }

  private async printDocument(): Promise<void> {
    await this.flushWorkspace();
    await this.bridge.printDocument(structuredClone(this.activeDocument()));
  }

  private wireExportMenu(): void {
    const menu = element<HTMLSelectElement>("export-format");
    for (const preset of EXPORT_PRESETS) {
      const group = preset.format === "docx" ? "article-export-options" : "social-export-options";
      element(group).append(option(preset.id, preset.label));
    }
    menu.addEventListener("change", () => {
      const value = menu.value;
      menu.value = "";
      const command = this.exportCommand(value);
      if (command !== null) void this.runCommand(command);
    });
  }

  private exportCommand(value: string): (() => Promise<unknown>) | null {
    if (value === "elsevier-ai") return () => this.articleDialog.open();
    if (value === "html-copy") {
      return async () => {
        await this.bridge.copyDocumentHtml(structuredClone(this.activeDocument()));
        showMessage("Biçimli metin panoya kopyalandı.");
      };
    }
    const preset = getExportPreset(value);
    if (preset !== undefined) return () => this.saveDocument(preset.format, true, preset.id);
    if (value === "docx" || value === "pdf" || value === "txt" || value === "html") {
      return () => this.saveDocument(value, true);
    }
    if (value === "instagram-image" && this.instagramCard !== null) {
      const card = this.instagramCard;
      return () => this.openInstagramCard(card);
    }
    // The Blogger panel answers its entry once it exists; until then that entry stays hidden.
    return null;
  }

  /** The Instagram card, when the bridge can save its image; its export entry shows then. */
  private buildInstagramCard(): InstagramCardPanel | null {
    if (typeof this.bridge.saveInstagramImage !== "function") return null;
    element("instagram-image-export-option").hidden = false;
    return new InstagramCardPanel((bytes, title) => this.bridge.saveInstagramImage(bytes, title));
  }

  /** Opens the card on the selected text, or the whole text, with the credit of its excerpt. */
  private async openInstagramCard(card: InstagramCardPanel): Promise<void> {
    await this.flushWorkspace();
    const active = this.activeDocument();
    const text = documentText(active);
    const range = this.editor.getSelection() ?? this.selectedRange;
    let context = text;
    let start = 0;
    if (range !== null && range.length > 0) {
      const selected = text.slice(range.index, range.index + range.length);
      if (selected.trim() !== "") {
        context = selected;
        start = range.index;
      }
    }
    const excerpt = instagramExcerpt(context);
    const from = start + context.length - context.trimStart().length;
    const credit = disclosureText(active.attribution ?? emptyAttribution(), text, active.origin, {
      start: from,
      end: from + excerpt.length,
    });
    card.open({
      title: active.title,
      text: excerpt,
      shortened: excerpt !== context.trim(),
      credit,
    });
  }

  // Closing ---------------------------------------------------------------------------

  private wireClose(): void {
    this.bridge.onBeforeClose(() => this.prepareClose());
    this.bridge.onCloseAborted(() => {
      this.restoreAfterClose?.();
      showMessage(CLOSE_ABORTED);
    });
  }

  /**
   * The page's part of a close: stop everything, let the panels finish and store every
   * revision. A failure gives the page back and fails, so that the bridge answers
   * close_failed. When only the store fails, the user may close anyway: a store that
   * refuses every write would otherwise keep the window open for good.
   */
  private async prepareClose(): Promise<void> {
    this.closing = true;
    this.editor.enable(false);
    const restoreControls = lockControls();
    this.restoreAfterClose = () => {
      this.restoreAfterClose = null;
      this.closing = false;
      if (this.ready && !this.compatibilityBlocked) this.editor.enable(true);
      restoreControls();
      for (const panel of this.closingPanels) panel.resumeAfterCloseFailure?.();
      this.updateHistoryButtons();
    };
    try {
      await Promise.all(this.closingPanels.map((panel) => panel.prepareClose()));
    } catch (error) {
      this.abandonClose(error);
    }
    try {
      await this.saver.flushAll();
    } catch (error) {
      if (window.confirm(CLOSE_WITHOUT_STORING)) return;
      this.abandonClose(error);
    }
  }

  private abandonClose(error: unknown): never {
    this.restoreAfterClose?.();
    showError(error);
    throw error;
  }
}

function addShortcutTooltips(): void {
  for (const item of document.querySelectorAll<HTMLElement>("[data-shortcut]")) {
    item.title = `${item.title} · ${shortcutLabel(item.dataset.shortcut ?? "")}`;
  }
}

function copyElsevierGuidance(): void {
  const template = element<HTMLTemplateElement>("elsevier-guidance-template");
  for (const slot of document.querySelectorAll("[data-elsevier-guidance]")) {
    slot.replaceChildren(template.content.cloneNode(true));
  }
}

/** Sets the page up around the published bridge and starts loading the workspace. */
export function setUpApplication(
  bridge: DesktopBridge,
  environment: ImportEnvironment = defaultEnvironment,
): ApplicationHandle {
  return new Application(bridge, environment);
}
