// The page's only road to the native side. `createVantorDesktopAPI` wraps the shell's
// invoke and listen in one guarded call per operation family, checks every argument before
// it is sent and every answer after it arrives, fans the native events out to page
// callbacks and runs the page's half of the close handshake. Everything here runs on the
// page's single script thread; commands and events interleave only at awaits, which is why
// every await is followed by a check that the bridge, the close state and the binary ticket
// are still what they were.

import {
  exportDocument,
  importDocument,
  isNativeDocumentName,
  MAX_WORKSPACE_BYTES,
  REQUEST_IDENTIFIER,
  utf8ByteLength,
  validateDocument,
  validateWorkspace,
  type Document,
  type ImportEnvironment,
  type Workspace,
} from "../model/document-codec";
import { validateExportPreset, type ExportPreset } from "../model/export-presets";
import { isPlainObject } from "../model/text-rules";
import {
  AI_UNREACHABLE,
  BLOGGER_ERROR,
  boundedText,
  BUSY_ERROR,
  CLOSED_ERROR,
  CLOSING_ERROR,
  DOCX_OPEN_ERROR,
  documentWarnings,
  FILE_ERROR,
  HELP_CANCEL_ERROR,
  INSTAGRAM_ERROR,
  INVALID_AI_INPUT,
  INVALID_SAVE,
  isCloseEpoch,
  isDocxPackage,
  isOpenedFileName,
  isSelectionToken,
  isTextFileName,
  LICENSE_OPEN_ERROR,
  MAX_DOCX_ARGUMENT_BYTES,
  MAX_LARGE_TEXT_BYTES,
  MENU_ACTIONS,
  need,
  NEWS_ERROR,
  NOT_AVAILABLE,
  openedFileKind,
  PDF_OPEN_ERROR,
  PDF_SAVE_ERROR,
  PRINT_ERROR,
  READ_ERROR,
  REFERENCE_CANCEL_ERROR,
  REFERENCE_OPEN_ERROR,
  savedFile,
  selectedBinaryBytes,
  SETUP_ERROR,
  suggestedFileName,
  UPDATE_ERROR,
  updateState,
  WRITE_ERROR,
  type MenuAction,
  type SaveOutcome,
  type UpdateState,
} from "./bridge-checks";
import { renderRichClipboard, renderStandaloneHtml } from "../model/html-export";
import { instagramImageTitle, instagramJpeg } from "../model/instagram-jpeg";
import { renderPrintDocument } from "../model/print-document";
import { createDocxExporter } from "./docx-export";
import { copyRichClipboard } from "./rich-clipboard";

/** The shell's page-side API as the bridge uses it. */
export interface Transport {
  /** Runs a native command; rejects with the native message or any other value. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a native event; the callback gets the payload alone. */
  listen(event: string, callback: (payload: unknown) => void): Promise<() => unknown>;
}

/** The conversion-worker client the bridge hands PDF and DOCX bytes to. */
export interface DocxExporter {
  importPdf(bytes: Uint8Array): Promise<unknown>;
  importDocx(bytes: Uint8Array, name: string): Promise<unknown>;
  exportDocx(document: Document, options?: { preset?: string }): Promise<unknown>;
  cancel(): unknown;
  dispose(): unknown;
}

/** Options of the bridge. */
export interface BridgeOptions {
  /** The answer of `print_supported`; false when that call failed. */
  printAvailable: boolean;
  /** The conversion client; one is made when none is given. */
  docxExporter?: DocxExporter;
}

/** A document made from an opened file, with the converter's warnings. */
export interface OpenedDocument {
  document: Document;
  warnings: string[];
}

/** The outcome of a save; a DOCX export adds the converter's warnings. */
export interface DocumentSaveOutcome extends SaveOutcome {
  warnings?: string[];
}

/** Formats `saveDocument` accepts. */
export type SaveFormat = "tellora" | "txt" | "docx" | "pdf" | "html";

/** The news calls of the bridge. */
export interface NewsCalls {
  categories(): Promise<unknown>;
  list(query: unknown): Promise<unknown>;
  openSource(id: unknown): Promise<unknown>;
}

/** The Blogger calls of the bridge. */
export interface BloggerCalls {
  status(): Promise<unknown>;
  connect(): Promise<unknown>;
  cancelConnect(): Promise<unknown>;
  disconnect(): Promise<unknown>;
  listBlogs(): Promise<unknown>;
  submit(post: unknown, publish: unknown): Promise<unknown>;
  openPost(blogId: unknown, postId: unknown): Promise<unknown>;
}

/** The object published as `window.tellora`. */
export interface DesktopBridge {
  onMenuAction(callback: (action: MenuAction) => void): () => void;
  onBeforeClose(callback: () => unknown): () => void;
  onCloseAborted(callback: () => void): () => void;
  onUpdateState(callback: (state: UpdateState) => void): () => void;
  loadWorkspace(): Promise<Workspace | null>;
  saveWorkspace(workspace: unknown): Promise<void>;
  openDocument(): Promise<OpenedDocument | null>;
  saveDocument(
    document: unknown,
    format: SaveFormat,
    saveAs?: boolean,
    preset?: string,
  ): Promise<DocumentSaveOutcome>;
  printDocument(document: unknown): Promise<{ canceled: boolean }>;
  copyDocumentHtml(document: unknown): Promise<void>;
  saveInstagramImage(image: unknown, title: unknown): Promise<SaveOutcome>;
  getUpdateState(): Promise<UpdateState>;
  checkForUpdates(): Promise<UpdateState>;
  setAutomaticUpdates(enabled: boolean): Promise<UpdateState>;
  installUpdate(): Promise<void>;
  getSettings(): Promise<unknown>;
  signInCorvellanWithPassword(credentials: unknown): Promise<unknown>;
  startCorvellanSignIn(): Promise<unknown>;
  pollCorvellanSignIn(): Promise<unknown>;
  cancelCorvellanSignIn(): Promise<unknown>;
  signOutCorvellan(): Promise<unknown>;
  openKredoPricing(): Promise<unknown>;
  saveProfile(profile: unknown): Promise<unknown>;
  saveConnection(draft: unknown): Promise<unknown>;
  removeConnection(id: unknown): Promise<unknown>;
  getModels(connectionId: unknown): Promise<unknown>;
  generate(request: unknown): Promise<unknown>;
  cancelAI(requestId: unknown): Promise<unknown>;
  askHelp(request: unknown): Promise<unknown>;
  cancelHelp(id: unknown): Promise<void>;
  lookupReference(request: unknown): Promise<unknown>;
  cancelReference(id: unknown): Promise<void>;
  openReference(request: unknown): Promise<boolean>;
  openReferenceLicense(): Promise<boolean>;
  readonly news: NewsCalls;
  readonly blogger: BloggerCalls;
}

declare global {
  interface Window {
    /** The desktop bridge, published once by the entry module. */
    readonly tellora: DesktopBridge;
  }
}

const SAVE_FORMATS: readonly string[] = ["tellora", "txt", "docx", "pdf", "html"];

type Callbacks<T> = Set<(value: T) => unknown>;

/** Runs every callback, so that one failing subscriber does not keep the others waiting. */
function notify<T>(callbacks: Callbacks<T>, value: T): void {
  for (const callback of [...callbacks]) {
    try {
      callback(value);
    } catch (error) {
      console.error(error);
    }
  }
}

/** The state and methods of one bridge; `createVantorDesktopAPI` publishes a frozen view. */
class Bridge {
  private disposed = false;
  private workspaceBlocked = false;
  private lastCloseEpoch = 0;
  private activeCloseEpoch: number | null = null;
  private binaryGeneration = 0;
  private binaryPending = false;
  private readonly unsubscribers: Array<() => unknown> = [];
  private readonly menuCallbacks: Callbacks<MenuAction> = new Set();
  private readonly beforeCloseCallbacks: Callbacks<void> = new Set();
  private readonly closeAbortedCallbacks: Callbacks<void> = new Set();
  private readonly updateCallbacks: Callbacks<UpdateState> = new Set();

  constructor(
    private readonly transport: Transport,
    private readonly environment: ImportEnvironment,
    private readonly printAvailable: boolean,
    private readonly exporter: DocxExporter,
  ) {}

  // Frame ----------------------------------------------------------------------------

  /** Runs a command; a closed bridge and every rejection fail with fixed texts. */
  async invokeCommand(
    command: string,
    args: Record<string, unknown>,
    failure: string,
  ): Promise<unknown> {
    if (this.disposed) throw new Error(CLOSED_ERROR);
    try {
      return await this.transport.invoke(command, args);
    } catch {
      throw new Error(failure);
    }
  }

  subscribe<T>(callbacks: Callbacks<T>, callback: (value: T) => unknown): () => void {
    if (this.disposed) return () => undefined;
    callbacks.add(callback);
    return () => {
      callbacks.delete(callback);
    };
  }

  cancelBinaryOperation(): void {
    this.binaryGeneration++;
    try {
      void Promise.resolve(this.exporter.cancel()).catch(() => undefined);
    } catch {
      // a failing cancel leaves the ticket raised, which already drops the late result
    }
  }

  private get closing(): boolean {
    return this.activeCloseEpoch !== null;
  }

  /** True while nothing made a result of the operation with this ticket stale. */
  private isCurrent(ticket: number): boolean {
    return !this.disposed && !this.closing && this.binaryGeneration === ticket;
  }

  /** Claims the single binary slot and answers its ticket. */
  private claimBinary(): number {
    this.binaryPending = true;
    return ++this.binaryGeneration;
  }

  async listenAll(): Promise<void> {
    const events: Array<[string, (payload: unknown) => void]> = [
      ["tellora:update-state", (payload) => this.onUpdateStateEvent(payload)],
      ["tellora:menu", (payload) => this.onMenuEvent(payload)],
      ["tellora:before-close", (payload) => this.onBeforeCloseEvent(payload)],
      ["tellora:close-aborted", () => this.onCloseAbortedEvent()],
    ];
    for (const [event, handler] of events) {
      this.unsubscribers.push(await this.transport.listen(event, handler));
    }
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.activeCloseEpoch = null;
    this.cancelBinaryOperation();
    const steps = [
      () => this.exporter.dispose(),
      ...this.unsubscribers.splice(0),
      () => this.menuCallbacks.clear(),
      () => this.beforeCloseCallbacks.clear(),
      () => this.closeAbortedCallbacks.clear(),
      () => this.updateCallbacks.clear(),
    ];
    for (const step of steps) {
      try {
        void Promise.resolve(step()).catch(() => undefined);
      } catch {
        // disposal goes on whatever one step does
      }
    }
  }

  // Events ---------------------------------------------------------------------------

  private onUpdateStateEvent(payload: unknown): void {
    if (this.disposed) return;
    let state: UpdateState;
    try {
      state = updateState(payload);
    } catch {
      return;
    }
    notify(this.updateCallbacks, state);
  }

  private onMenuEvent(payload: unknown): void {
    if (typeof payload !== "string" || !(MENU_ACTIONS as readonly string[]).includes(payload)) {
      return;
    }
    notify(this.menuCallbacks, payload as MenuAction);
  }

  private onCloseAbortedEvent(): void {
    if (this.disposed) return;
    this.activeCloseEpoch = null;
    notify(this.closeAbortedCallbacks, undefined);
  }

  private onBeforeCloseEvent(payload: unknown): void {
    if (this.disposed || !isCloseEpoch(payload) || payload <= this.lastCloseEpoch) return;
    this.lastCloseEpoch = payload;
    this.activeCloseEpoch = payload;
    this.cancelBinaryOperation();
    void this.closeHandshake(payload);
  }

  /** Lets every before-close subscriber finish, then confirms the epoch or gives it up. */
  private async closeHandshake(epoch: number): Promise<void> {
    const abandoned = () => this.disposed || this.activeCloseEpoch !== epoch;
    try {
      const callbacks = [...this.beforeCloseCallbacks];
      need(callbacks.length > 0, WRITE_ERROR);
      for (const callback of callbacks) await callback();
      if (abandoned()) return;
      await this.invokeCommand("close_ready", { epoch }, WRITE_ERROR);
    } catch {
      if (abandoned()) return;
      await this.invokeCommand("close_failed", { epoch }, WRITE_ERROR).catch(() => undefined);
    }
  }

  // Workspace ------------------------------------------------------------------------

  async loadWorkspace(): Promise<Workspace | null> {
    if (this.disposed) throw new Error(CLOSED_ERROR);
    try {
      const answer = await this.invokeCommand("load_workspace", {}, READ_ERROR);
      if (answer === null) return null;
      need(typeof answer === "string" && utf8ByteLength(answer) <= MAX_WORKSPACE_BYTES, READ_ERROR);
      return validateWorkspace(JSON.parse(answer));
    } catch {
      // The native store is blocked too, so no later store overwrites the unread file.
      this.workspaceBlocked = true;
      await Promise.resolve()
        .then(() => this.transport.invoke("block_workspace", {}))
        .catch(() => undefined);
      throw new Error(READ_ERROR);
    }
  }

  async saveWorkspace(workspace: unknown): Promise<void> {
    need(!this.workspaceBlocked, READ_ERROR);
    const contents = JSON.stringify(validateWorkspace(workspace));
    await this.invokeCommand("store_workspace", { contents }, WRITE_ERROR);
  }

  // Opening --------------------------------------------------------------------------

  async openDocument(): Promise<OpenedDocument | null> {
    need(!this.closing && !this.binaryPending, FILE_ERROR);
    const generation = this.binaryGeneration;
    const answer = await this.invokeCommand("open_document", {}, FILE_ERROR);
    need(this.isCurrent(generation), FILE_ERROR);
    if (answer === null) return null;
    need(isPlainObject(answer) && isOpenedFileName(answer.name), FILE_ERROR);
    const kind = openedFileKind(answer.name);
    if (kind === "text") return this.openText(answer, answer.name, generation);
    return this.openBinary(answer, answer.name, kind);
  }

  private async openText(
    answer: Record<string, unknown>,
    name: string,
    generation: number,
  ): Promise<OpenedDocument> {
    need(!Object.hasOwn(answer, "bytes"), FILE_ERROR);
    const contents = boundedText(answer.contents);
    need(isNativeDocumentName(name) || isTextFileName(name), FILE_ERROR);
    const hasToken = Object.hasOwn(answer, "token");
    need(!hasToken || (isNativeDocumentName(name) && isSelectionToken(answer.token)), FILE_ERROR);
    let document: Document;
    try {
      document = importDocument(contents, name, this.environment);
    } catch {
      throw new Error(FILE_ERROR);
    }
    if (hasToken) {
      const args = { token: answer.token, documentId: document.id };
      await this.invokeCommand("bind_document", args, FILE_ERROR);
      need(this.isCurrent(generation), FILE_ERROR);
    }
    return { document, warnings: [] };
  }

  private async openBinary(
    answer: Record<string, unknown>,
    name: string,
    kind: "pdf" | "docx",
  ): Promise<OpenedDocument> {
    const failure = kind === "pdf" ? PDF_OPEN_ERROR : DOCX_OPEN_ERROR;
    need(!Object.hasOwn(answer, "contents") && !Object.hasOwn(answer, "token"), failure);
    const bytes = selectedBinaryBytes(answer.bytes, kind);
    const ticket = this.claimBinary();
    try {
      const converted =
        kind === "pdf"
          ? await this.exporter.importPdf(bytes)
          : await this.exporter.importDocx(bytes, name);
      need(this.isCurrent(ticket) && isPlainObject(converted), failure);
      const warnings = documentWarnings(converted.warnings, failure);
      return { document: this.convertedDocument(converted, name, kind), warnings };
    } catch (error) {
      // The converter's own PDF message says more than the generic one, while it still counts.
      if (kind === "pdf" && isPdfImportError(error) && this.isCurrent(ticket)) throw error;
      throw new Error(failure);
    } finally {
      this.binaryPending = false;
    }
  }

  private convertedDocument(
    converted: Record<string, unknown>,
    name: string,
    kind: "pdf" | "docx",
  ): Document {
    if (kind === "docx") return validateDocument(converted.document);
    need(typeof converted.text === "string", PDF_OPEN_ERROR);
    return importDocument(converted.text, name.replace(/\.pdf$/i, ".txt"), this.environment);
  }

  // Saving ---------------------------------------------------------------------------

  async saveDocument(
    value: unknown,
    format: unknown,
    saveAs: unknown = false,
    presetId?: unknown,
  ): Promise<DocumentSaveOutcome> {
    need(typeof saveAs === "boolean", INVALID_SAVE);
    need(typeof format === "string" && SAVE_FORMATS.includes(format), NOT_AVAILABLE);
    const document = validateDocument(value);
    const preset = validateExportPreset(presetId, format);
    const suggestedName = suggestedFileName(document.title, preset);
    if (format === "pdf") return this.outputPrint(document, suggestedName);
    if (format === "docx") return this.saveDocx(document, suggestedName, preset);
    const contents =
      format === "html"
        ? renderStandaloneHtml(document)
        : exportDocument(document, format as "tellora" | "txt", preset?.id);
    const args = { contents, format, suggestedName, documentId: document.id, saveAs };
    return savedFile(await this.invokeCommand("save_document", args, WRITE_ERROR));
  }

  private async saveDocx(
    document: Document,
    suggestedName: string,
    preset: ExportPreset | undefined,
  ): Promise<DocumentSaveOutcome> {
    need(!this.disposed && !this.closing, CLOSING_ERROR);
    need(!this.binaryPending, BUSY_ERROR);
    const ticket = this.claimBinary();
    try {
      let exported: unknown;
      try {
        exported = await this.exporter.exportDocx(document, preset && { preset: preset.id });
      } catch {
        throw new Error(WRITE_ERROR);
      }
      need(this.isCurrent(ticket) && isPlainObject(exported), WRITE_ERROR);
      const { bytes } = exported;
      need(bytes instanceof Uint8Array && isDocxPackage(bytes), WRITE_ERROR);
      const warnings = documentWarnings(exported.warnings, WRITE_ERROR);
      const args = { bytes: Array.from(bytes), suggestedName, documentId: document.id };
      need(utf8ByteLength(JSON.stringify(args)) <= MAX_DOCX_ARGUMENT_BYTES, WRITE_ERROR);
      need(this.isCurrent(ticket), WRITE_ERROR);
      const outcome = savedFile(await this.invokeCommand("save_docx", args, WRITE_ERROR));
      need(this.isCurrent(ticket), WRITE_ERROR);
      return outcome.canceled ? { canceled: true } : { ...outcome, warnings };
    } finally {
      this.binaryPending = false;
    }
  }

  /**
   * Prints (no suggested name) or saves a PDF through the native print path. It holds the
   * binary slot like the other binary calls: were it only to read the counter, a DOCX or
   * Instagram call started meanwhile would move it and a written PDF would be reported failed.
   */
  private async outputPrint(
    document: Document,
    suggestedName: string | null,
  ): Promise<SaveOutcome> {
    const failure = suggestedName === null ? PRINT_ERROR : PDF_SAVE_ERROR;
    need(this.printAvailable, NOT_AVAILABLE);
    need(!this.disposed && !this.closing && !this.binaryPending, failure);
    const html = renderPrintDocument(document); // its own messages say what is wrong
    need(utf8ByteLength(html) <= MAX_LARGE_TEXT_BYTES, failure);
    const ticket = this.claimBinary();
    try {
      const args = { html, suggestedName };
      const answer = await this.invokeCommand("output_print_document", args, failure);
      const outcome = savedFile(answer);
      need(this.isCurrent(ticket), failure);
      need(suggestedName === null || outcome.canceled || outcome.path !== undefined, failure);
      return outcome;
    } finally {
      this.binaryPending = false;
    }
  }

  async printDocument(value: unknown): Promise<{ canceled: boolean }> {
    const outcome = await this.outputPrint(validateDocument(value), null);
    return { canceled: outcome.canceled };
  }

  async copyDocumentHtml(value: unknown): Promise<void> {
    need(!this.disposed && !this.closing, CLOSING_ERROR);
    await copyRichClipboard(renderRichClipboard(validateDocument(value)));
  }

  async saveInstagramImage(image: unknown, title: unknown): Promise<SaveOutcome> {
    const bytes = instagramJpeg(image);
    const suggestedName = instagramImageTitle(title);
    need(!this.disposed && !this.closing && !this.binaryPending, INSTAGRAM_ERROR);
    const ticket = this.claimBinary();
    try {
      const args = { bytes: Array.from(bytes), suggestedName };
      const answer = await this.invokeCommand("save_instagram_image", args, INSTAGRAM_ERROR);
      const outcome = savedFile(answer);
      need(this.isCurrent(ticket), INSTAGRAM_ERROR);
      need(outcome.canceled || outcome.path !== undefined, INSTAGRAM_ERROR);
      return outcome.canceled ? { canceled: true } : outcome;
    } finally {
      this.binaryPending = false;
    }
  }

  // Updates and help -----------------------------------------------------------------

  async updateCall(command: string, args: Record<string, unknown> = {}): Promise<UpdateState> {
    return updateState(await this.invokeCommand(command, args, UPDATE_ERROR));
  }

  async setAutomaticUpdates(enabled: unknown): Promise<UpdateState> {
    need(typeof enabled === "boolean", UPDATE_ERROR);
    return this.updateCall("set_automatic_updates", { enabled });
  }

  async installUpdate(): Promise<void> {
    await this.invokeCommand("request_update_install", {}, UPDATE_ERROR);
  }

  async cancelRequest(command: string, id: unknown, failure: string): Promise<void> {
    need(typeof id === "string" && REQUEST_IDENTIFIER.test(id), INVALID_AI_INPUT);
    await this.invokeCommand(command, { id }, failure);
  }

  async openPage(command: string, args: Record<string, unknown>, failure: string) {
    return (await this.invokeCommand(command, args, failure)) === true;
  }

  // Calls whose checks are not part of the program yet ------------------------------

  /** AI, settings and account calls: refused before anything is sent. */
  async aiCall(): Promise<never> {
    need(!this.disposed, CLOSED_ERROR);
    throw new Error(AI_UNREACHABLE);
  }

  /** News calls: refused before anything is sent. */
  async newsCall(): Promise<never> {
    throw new Error(NEWS_ERROR);
  }

  /** Blogger calls: refused before anything is sent. */
  async bloggerCall(): Promise<never> {
    throw new Error(BLOGGER_ERROR);
  }

  // Publication ----------------------------------------------------------------------

  /** The frozen object the page sees; it holds no reference to the private state. */
  api(): DesktopBridge {
    const ai = () => this.aiCall();
    const news = () => this.newsCall();
    const blogger = () => this.bloggerCall();
    return Object.freeze({
      onMenuAction: (callback) => this.subscribe(this.menuCallbacks, callback),
      onBeforeClose: (callback) => this.subscribe(this.beforeCloseCallbacks, callback),
      onCloseAborted: (callback) => this.subscribe(this.closeAbortedCallbacks, callback),
      onUpdateState: (callback) => this.subscribe(this.updateCallbacks, callback),
      loadWorkspace: () => this.loadWorkspace(),
      saveWorkspace: (workspace) => this.saveWorkspace(workspace),
      openDocument: () => this.openDocument(),
      saveDocument: (document, format, saveAs, preset) =>
        this.saveDocument(document, format, saveAs, preset),
      printDocument: (document) => this.printDocument(document),
      copyDocumentHtml: (document) => this.copyDocumentHtml(document),
      saveInstagramImage: (image, title) => this.saveInstagramImage(image, title),
      getUpdateState: () => this.updateCall("get_update_state"),
      checkForUpdates: () => this.updateCall("check_for_updates"),
      setAutomaticUpdates: (enabled) => this.setAutomaticUpdates(enabled),
      installUpdate: () => this.installUpdate(),
      getSettings: ai,
      signInCorvellanWithPassword: ai,
      startCorvellanSignIn: ai,
      pollCorvellanSignIn: ai,
      cancelCorvellanSignIn: ai,
      signOutCorvellan: ai,
      openKredoPricing: ai,
      saveProfile: ai,
      saveConnection: ai,
      removeConnection: ai,
      getModels: ai,
      generate: ai,
      cancelAI: ai,
      askHelp: ai,
      cancelHelp: (id) => this.cancelRequest("cancel_help", id, HELP_CANCEL_ERROR),
      lookupReference: ai,
      cancelReference: (id) => this.cancelRequest("cancel_reference", id, REFERENCE_CANCEL_ERROR),
      openReference: (request) =>
        this.openPage("open_reference", { request }, REFERENCE_OPEN_ERROR),
      openReferenceLicense: () => this.openPage("open_reference_license", {}, LICENSE_OPEN_ERROR),
      news: Object.freeze({ categories: news, list: news, openSource: news }),
      blogger: Object.freeze({
        status: blogger,
        connect: blogger,
        cancelConnect: blogger,
        disconnect: blogger,
        listBlogs: blogger,
        submit: blogger,
        openPost: blogger,
      }),
    } satisfies DesktopBridge);
  }
}

/** True for the converter's own PDF import error, which names what is wrong with the file. */
function isPdfImportError(error: unknown): error is Error {
  const codes = [
    "invalid_pdf",
    "password_required",
    "no_extractable_text",
    "limit_exceeded",
    "extraction_failed",
  ];
  return (
    error instanceof Error &&
    error.name === "PdfImportError" &&
    codes.includes((error as Error & { code?: unknown }).code as string)
  );
}

/**
 * Builds the desktop bridge: subscribes to the four native events (a failure disposes it and
 * fails with "Belge penceresi hazırlanamadı.") and answers the frozen page object with the
 * function that ends the bridge.
 */
export async function createVantorDesktopAPI(
  transport: Transport,
  environment: ImportEnvironment,
  options: BridgeOptions,
): Promise<{ api: DesktopBridge; dispose: () => void }> {
  const exporter = options.docxExporter ?? createDocxExporter();
  const bridge = new Bridge(transport, environment, options.printAvailable === true, exporter);
  try {
    await bridge.listenAll();
  } catch {
    bridge.dispose();
    throw new Error(SETUP_ERROR);
  }
  return { api: bridge.api(), dispose: () => bridge.dispose() };
}
