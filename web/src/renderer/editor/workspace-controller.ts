// The workspace as the page sees it: up to 100 documents and the active one, loaded at
// start-up, stored 250 ms after every change or within 2 s of steady typing (the saver's
// revisions are the tickets that AI snapshots and dialogs compare against), and the user's
// file commands, run one at a time. Page thread only; every command checks `ready` and the
// close state first.

import type { Document, ImportEnvironment, Workspace } from "../../model/document-codec";
import { EXPORT_PRESETS, getExportPreset } from "../../model/export-presets";
import type { MenuAction } from "../../shell/bridge/checks";
import type { DesktopBridge, OpenedDocument, SaveFormat } from "../../shell/desktop-bridge";
import { option, element } from "../app/dom";
import { hideMessage, showError, showMessage, type SaveStatus } from "../app/page-status";
import { ArticleDialog } from "../attribution/article-dialog";
import { fileNameOf, freshDocument } from "./document-display";
import { wireExportMenu } from "./export-menu";
import { renderDocumentList } from "./document-list";
import type { StartingWorkspace } from "./starting-workspace";
import { SAVED_TEXT, WorkspaceSaver } from "./workspace-saver";

/** Most documents of the workspace. */
export const MAX_DOCUMENTS = 100;
/** Shown when a 101st document would be made or opened. */
export const DOCUMENT_LIMIT =
  "Bu ilk sürümde en fazla 100 belge saklanabilir. Mevcut belgelerinden birini kullanabilirsin.";
/** Status after a failed start-up. */
export const START_FAILED_STATUS = "Açılamadı";

const NO_ACTIVE_DOCUMENT = "Açık belge bulunamadı.";

/** What the workspace needs of the editor and the coordinator. */
export interface WorkspaceHost {
  readonly bridge: DesktopBridge;
  readonly environment: ImportEnvironment;
  readonly status: SaveStatus;
  /** True while a window close is in progress. */
  isClosing(): boolean;
  /** Puts the active document into the editor. */
  display(): void;
  /** Refreshes what depends on the document after a change (the output view). */
  changed(): void;
  focusEditor(): void;
  /** Gives the keys to the text at the user's caret, without moving the view. */
  focusText(): void;
}

/** The documents, the autosave and the file commands. */
export class WorkspaceController {
  private workspace: Workspace | null = null;
  private ready = false;
  private commandBusy = false;
  /**
   * The notice of the last open, while the message bar may still show it: the warnings of the
   * document it opened, or why it failed (no document). It goes when another document is shown
   * or another open begins, so it never stands above a document it is not about.
   */
  private openNotice: { text: string; documentId: string | null } | null = null;
  readonly saver: WorkspaceSaver;
  private readonly articleDialog: ArticleDialog;

  constructor(private readonly host: WorkspaceHost) {
    this.saver = new WorkspaceSaver({
      isReady: () => this.ready,
      store: () => host.bridge.saveWorkspace(this.current()),
      status: (text, state) => host.status.set(text, state),
      failed: showError,
    });
    this.articleDialog = new ArticleDialog({
      activeDocument: () => this.activeDocument(),
      revision: () => this.saver.revision,
      isBusy: () => this.commandBusy,
      run: (task) => this.runCommand(task),
      flush: () => this.flushForOutput(),
      save: (document) => this.saveDocumentSnapshot(document, "docx", true, "elsevier-ai"),
    });
  }

  /** True once the workspace is loaded and shown. */
  get isReady(): boolean {
    return this.ready;
  }

  /** The workspace revision, raised by every change. */
  get revision(): number {
    return this.saver.revision;
  }

  private current(): Workspace {
    if (this.workspace === null) throw new Error(NO_ACTIVE_DOCUMENT);
    return this.workspace;
  }

  /** The active document; fails when there is none. */
  activeDocument(): Document {
    const workspace = this.current();
    const found = workspace.documents.find((item) => item.id === workspace.activeId);
    if (found === undefined) throw new Error(NO_ACTIVE_DOCUMENT);
    return found;
  }

  /**
   * Takes the workspace `starting` reads (see `openStartingWorkspace`) and shows it, then
   * waits for its first store when it needed one. `shown` runs once the document is in the
   * editor. A failed load is shown with the status "Açılamadı" and the page stays in its
   * loading state; a failed first store is shown the same way over the shown document.
   */
  async initialize(starting: Promise<StartingWorkspace>, shown: () => void): Promise<void> {
    try {
      const { workspace, firstStore } = await starting;
      this.workspace = workspace;
      this.ready = true;
      // Counted before the document is shown, which may change the workspace again.
      const storing = firstStore === null ? null : this.saver.adopt(firstStore);
      this.showActive();
      shown();
      document.body.classList.remove("is-loading");
      if (storing === null) this.host.status.set(SAVED_TEXT);
      else await storing;
    } catch (error) {
      this.host.status.set(START_FAILED_STATUS, "error");
      showError(error);
    }
  }

  /** Counts a change of the workspace; stores it 250 ms after the last one, 2 s at the most. */
  scheduleSave(): void {
    this.host.changed();
    this.saver.schedule();
  }

  /** Stores the workspace now, after every store already queued. */
  flushWorkspace(): Promise<void> {
    return this.saver.flush();
  }

  /**
   * Flushes before a save, export or print. When the store fails (its status then reads
   * "Kaydedilemedi") the output goes on from the document in memory: writing a file is the
   * user's way out of a store that is full or refuses every write.
   */
  async flushForOutput(): Promise<void> {
    await this.flushWorkspace().catch(() => undefined);
  }

  /** Draws the document list with the active document marked. */
  renderDocumentList(): void {
    const workspace = this.current();
    renderDocumentList(workspace.documents, workspace.activeId, (id, byPointer) => {
      void this.runCommand(async () => {
        await this.switchDocument(id);
        // A document pressed with the pointer is chosen to write in.
        if (byPointer) this.host.focusText();
      });
    });
  }

  // Commands --------------------------------------------------------------------------

  /** Whether a user command may start now: ready, not closing and no other command running. */
  get canRunCommand(): boolean {
    return this.ready && !this.host.isClosing() && !this.commandBusy;
  }

  /** Runs one user command at a time; a second one meanwhile is dropped, not queued. */
  async runCommand(command: () => Promise<unknown>): Promise<void> {
    if (!this.canRunCommand) return;
    this.commandBusy = true;
    try {
      await command();
    } catch (error) {
      showError(error);
    } finally {
      this.commandBusy = false;
    }
  }

  /** Wires the file buttons and the export menu. */
  wire(exportAction: (value: string) => (() => Promise<unknown>) | undefined): void {
    const buttons: [string, () => Promise<unknown>][] = [
      ["new-document", () => this.newDocument()],
      ["open-document", () => this.openDocument()],
      ["save-document", () => this.saveDocument()],
      ["print-document", () => this.printDocument()],
    ];
    for (const [id, command] of buttons) {
      element(id).addEventListener("click", () => void this.runCommand(command));
    }
    const menu = element<HTMLSelectElement>("export-format");
    for (const preset of EXPORT_PRESETS) {
      const group = preset.format === "docx" ? "article-export-options" : "social-export-options";
      element(group).append(option(preset.id, preset.label));
    }
    wireExportMenu(menu, (value) => {
      const command = this.exportCommand(value) ?? exportAction(value);
      if (command !== undefined) void this.runCommand(command);
    });
  }

  /** The file command of a native menu action; "find" and "updates" are not file commands. */
  menuCommand(action: MenuAction): (() => Promise<unknown>) | undefined {
    const commands: Partial<Record<MenuAction, () => Promise<unknown>>> = {
      new: () => this.newDocument(),
      open: () => this.openDocument(),
      save: () => this.saveDocument(),
      "save-as": () => this.saveDocument("tellora", true),
      "export-text": () => this.saveDocument("txt", true),
      "export-pdf": () => this.saveDocument("pdf", true),
      print: () => this.printDocument(),
    };
    return commands[action];
  }

  private exportCommand(value: string): (() => Promise<unknown>) | undefined {
    if (value === "elsevier-ai") return () => this.articleDialog.open();
    if (value === "html-copy") {
      return async () => {
        await this.host.bridge.copyDocumentHtml(structuredClone(this.activeDocument()));
        showMessage("Biçimli metin panoya kopyalandı.");
      };
    }
    const preset = getExportPreset(value);
    if (preset !== undefined) return () => this.saveDocument(preset.format, true, preset.id);
    if (value === "docx" || value === "pdf" || value === "txt" || value === "html") {
      return () => this.saveDocument(value, true);
    }
    return undefined;
  }

  private hasRoomForDocument(): boolean {
    if (this.current().documents.length < MAX_DOCUMENTS) return true;
    showMessage(DOCUMENT_LIMIT, true);
    return false;
  }

  private async newDocument(): Promise<void> {
    if (!this.hasRoomForDocument()) return;
    await this.flushWorkspace();
    const created = freshDocument(this.host.environment);
    const workspace = this.current();
    workspace.documents.unshift(created);
    workspace.activeId = created.id;
    this.showActive();
    this.scheduleSave();
    this.host.focusEditor();
  }

  private async openDocument(): Promise<void> {
    this.dropOpenNotice();
    if (!this.hasRoomForDocument()) return;
    let opened: OpenedDocument | null;
    try {
      await this.flushWorkspace();
      opened = await this.host.bridge.openDocument();
    } catch (error) {
      this.openNotice = { text: showError(error), documentId: null };
      return;
    }
    if (opened === null) return;
    const workspace = this.current();
    const { document: incoming, warnings } = opened;
    const index = workspace.documents.findIndex((item) => item.id === incoming.id);
    if (index >= 0) workspace.documents[index] = incoming;
    else workspace.documents.unshift(incoming);
    workspace.activeId = incoming.id;
    this.showActive();
    this.scheduleSave();
    if (warnings.length > 0) {
      const text = warnings.slice(0, 2).join(" ");
      showMessage(text, false, warnings.join("\n"));
      this.openNotice = { text, documentId: incoming.id };
    }
  }

  /** Shows the active document; the notice of an open about another one goes. */
  private showActive(): void {
    if (this.openNotice?.documentId !== this.current().activeId) this.dropOpenNotice();
    this.host.display();
  }

  /** Hides the notice of the last open, unless something else has taken the bar since. */
  private dropOpenNotice(): void {
    if (this.openNotice !== null) hideMessage(this.openNotice.text);
    this.openNotice = null;
  }

  private async switchDocument(id: string): Promise<void> {
    const workspace = this.current();
    if (workspace.activeId === id) return;
    await this.flushWorkspace();
    workspace.activeId = id;
    this.showActive();
    this.scheduleSave();
  }

  /** Flushes, then saves a copy of the active document in a format. */
  async saveDocument(format: SaveFormat = "tellora", saveAs = false, preset?: string) {
    await this.flushForOutput();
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
    const outcome = await this.host.bridge.saveDocument(snapshot, format, saveAs, preset);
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
    await this.flushForOutput();
    await this.host.bridge.printDocument(structuredClone(this.activeDocument()));
  }
}
