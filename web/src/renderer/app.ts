// The page's main program. It owns the workspace as the page sees it (up to 100 documents and
// the active one): loads it at start-up, saves it automatically after every change, shows the
// document list and the status line, runs the user's file commands one at a time, maps the
// native menu to actions and takes the page's part in closing the window. Everything runs
// on the page's single script thread; the flags below are checked after every await.

import type Quill from "quill";
import type { Delta } from "quill";
import { emptyAttribution, reconcileAttribution, type Attribution } from "../attribution";
import type { Document, ImportEnvironment, TextOp, Workspace } from "../document-codec";
import { EXPORT_PRESETS, getExportPreset } from "../export-presets";
import { isTextLanguage } from "../languages";
import type { MenuAction } from "../shell/bridge-checks";
import type { DesktopBridge, SaveFormat } from "../shell/desktop-bridge";
import { ArticleDialog } from "./article-dialog";
import { lockControls } from "./control-lock";
import { element, option } from "./dom";
import {
  countLabels,
  documentName,
  fileNameOf,
  freshDocument,
  MAX_TITLE_LENGTH,
} from "./document-display";
import { loadDocumentProjection } from "./document-compatibility";
import { renderDocumentList, updateActiveEntry } from "./document-list";
import { createEditor } from "./editor-setup";
import { FindBar } from "./find-bar";
import { OutputView } from "./output-view";
import { SaveStatus, showError, showMessage, wireMessageBar } from "./page-status";
import { PageRuler } from "./ruler";
import { shortcutLabel } from "./shortcuts";
import { refusedChange } from "./text-guard";
import { SAVED_TEXT, WorkspaceSaver } from "./workspace-saver";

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

/** What tests and later panels reach of the running application. */
export interface ApplicationHandle {
  /** Settles when start-up has finished, whether or not it succeeded. */
  readonly initialization: Promise<void>;
  readonly editor: Quill;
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
  /** Gives the page back after a close that did not happen; null outside a close. */
  private restoreAfterClose: (() => void) | null = null;
  /** The settings, AI, help and reference panels join here once they exist. */
  private readonly closingPanels: ClosingPanel[] = [];
  private readonly saver: WorkspaceSaver;
  private readonly status: SaveStatus;
  private readonly outputView: OutputView;
  private readonly articleDialog: ArticleDialog;
  private readonly findBar: FindBar;

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly environment: ImportEnvironment,
  ) {
    addShortcutTooltips();
    this.editor = createEditor();
    const page = element("page-scroll").querySelector<HTMLElement>(".page");
    if (page === null) throw new Error("Eksik arayüz öğesi: page");
    new PageRuler(element("page-ruler"), page, this.editor.root);
    // The attribution history joins the editor's history here once it exists.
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
    // The attribution view is built here once it exists.
    this.articleDialog = new ArticleDialog({
      activeDocument: () => this.activeDocument(),
      revision: () => this.saver.revision,
      isBusy: () => this.commandBusy,
      run: (task) => this.runCommand(task),
      flush: () => this.flushWorkspace(),
      save: (document) => this.saveDocumentSnapshot(document, "docx", true, "elsevier-ai"),
    });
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
    } else if (active.attribution !== undefined) {
      active.attribution = reconcileAttribution(
        active.attribution,
        textOf(oldContents),
        text,
        change,
      );
    }
    active.delta = { ops: contents.ops as TextOp[] };
    active.updatedAt = this.environment.now();
    this.updateCounts(text);
    this.scheduleSave();
    this.refreshFindMatches();
    requestAnimationFrame(() => this.updateHistoryButtons());
    updateActiveEntry(active);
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
    // The Instagram card and Blogger panels answer their entries once they exist; until then
    // those entries stay hidden.
    return null;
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
