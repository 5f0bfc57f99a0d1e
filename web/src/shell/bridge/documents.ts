// The documents family of the bridge: the native menu, the workspace, opening and saving
// documents, and the page's half of the close handshake. PDF and DOCX files go to the
// conversion worker on the frame's binary ticket; PDF, DOCX and HTML saves go through the
// outputs family.

import {
  exportDocument,
  importDocument,
  isDocumentFileName,
  isNativeDocumentName,
  MAX_WORKSPACE_BYTES,
  serializeWorkspace,
  utf8ByteLength,
  validateDocument,
  validateWorkspace,
  type Document,
  type ImportEnvironment,
  type Workspace,
} from "../../model/document-codec";
import { validateExportPreset } from "../../model/export-presets";
import { isPdfImportError } from "../../model/pdf-import";
import { isPlainObject } from "../../model/text-rules";
import { safeImportedText } from "../../model/unsafe-characters";
import {
  boundedText,
  CLOSED_ERROR,
  DOCX_OPEN_ERROR,
  documentWarnings,
  FILE_ERROR,
  INVALID_SAVE,
  isCloseEpoch,
  isOpenedFileName,
  isSelectionToken,
  isTextFileName,
  MENU_ACTIONS,
  need,
  NOT_AVAILABLE,
  NOT_UTF8_ERROR,
  openedFileKind,
  PDF_OPEN_ERROR,
  READ_ERROR,
  savedFile,
  selectedBinaryBytes,
  suggestedFileName,
  WRITE_ERROR,
  type MenuAction,
} from "./checks";
import { Callbacks, type BridgeFamily, type BridgeFrame } from "./frame";
import type { DocumentOutputs, DocumentSaveOutcome } from "./outputs";

/** A document made from an opened file, with the converter's warnings. */
export interface OpenedDocument {
  document: Document;
  warnings: string[];
}

/** Formats `saveDocument` accepts. */
export type SaveFormat = "tellora" | "txt" | "docx" | "pdf" | "html";

const SAVE_FORMATS: readonly string[] = ["tellora", "txt", "docx", "pdf", "html"];

/** The documents and close calls of `window.tellora`. */
export interface DocumentCalls {
  onMenuAction(callback: (action: MenuAction) => void): () => void;
  /** The page's part of a close; a failure makes the bridge answer `close_failed`. */
  onBeforeClose(callback: () => unknown): () => void;
  onCloseAborted(callback: () => void): () => void;
  loadWorkspace(): Promise<Workspace | null>;
  /** Checks and serialises the workspace at the call, so the caller may change it at once. */
  saveWorkspace(workspace: Workspace): Promise<void>;
  openDocument(): Promise<OpenedDocument | null>;
  saveDocument(
    document: Document,
    format: SaveFormat,
    saveAs?: boolean,
    preset?: string,
  ): Promise<DocumentSaveOutcome>;
}

/** The documents family over a frame, saving its binary formats through `outputs`. */
export function documentsFamily(
  frame: BridgeFrame,
  environment: ImportEnvironment,
  outputs: DocumentOutputs,
): BridgeFamily<DocumentCalls> {
  let workspaceBlocked = false;
  const menuCallbacks = new Callbacks<MenuAction>();
  const beforeCloseCallbacks = new Callbacks<void>();
  const closeAbortedCallbacks = new Callbacks<void>();
  frame.onDispose(() => menuCallbacks.clear());
  frame.onDispose(() => beforeCloseCallbacks.clear());
  frame.onDispose(() => closeAbortedCallbacks.clear());

  // Close ----------------------------------------------------------------------------

  function onBeforeCloseEvent(payload: unknown): void {
    if (!isCloseEpoch(payload) || !frame.beginClose(payload)) return;
    void closeHandshake(payload);
  }

  /** Lets every before-close subscriber finish, then confirms the epoch or gives it up. */
  async function closeHandshake(epoch: number): Promise<void> {
    try {
      const callbacks = beforeCloseCallbacks.list();
      need(callbacks.length > 0, WRITE_ERROR);
      for (const callback of callbacks) await callback();
      if (!frame.isActiveClose(epoch)) return;
      await frame.invokeCommand("close_ready", { epoch }, WRITE_ERROR);
    } catch {
      if (!frame.isActiveClose(epoch)) return;
      await frame.invokeCommand("close_failed", { epoch }, WRITE_ERROR).catch(() => undefined);
    }
  }

  function onCloseAbortedEvent(): void {
    if (frame.closed) return;
    frame.endClose();
    closeAbortedCallbacks.notify(undefined);
  }

  function onMenuEvent(payload: unknown): void {
    if (typeof payload !== "string" || !(MENU_ACTIONS as readonly string[]).includes(payload)) {
      return;
    }
    menuCallbacks.notify(payload as MenuAction);
  }

  // Workspace ------------------------------------------------------------------------

  async function loadWorkspace(): Promise<Workspace | null> {
    need(!frame.closed, CLOSED_ERROR);
    try {
      const answer = await frame.invokeCommand("load_workspace", {}, READ_ERROR);
      if (answer === null) return null;
      need(typeof answer === "string" && utf8ByteLength(answer) <= MAX_WORKSPACE_BYTES, READ_ERROR);
      return validateWorkspace(JSON.parse(answer));
    } catch {
      // The native store is blocked too, so no later store overwrites the unread file.
      workspaceBlocked = true;
      await frame.invokeRaw("block_workspace", {}).catch(() => undefined);
      throw new Error(READ_ERROR);
    }
  }

  async function saveWorkspace(workspace: unknown): Promise<void> {
    need(!workspaceBlocked, READ_ERROR);
    // Taken before the first await: the saver hands over the live workspace, not a copy.
    const contents = serializeWorkspace(workspace);
    await frame.invokeCommand("store_workspace", { contents }, WRITE_ERROR);
  }

  // Opening --------------------------------------------------------------------------

  async function openDocument(): Promise<OpenedDocument | null> {
    need(!frame.closing && !frame.binaryPending, FILE_ERROR);
    const ticket = frame.ticket;
    // Why a text file cannot be read is the one refusal the user can act on (save it as UTF-8).
    const answer = await frame.invokeCommand("open_document", {}, FILE_ERROR, [NOT_UTF8_ERROR]);
    need(frame.isCurrent(ticket), FILE_ERROR);
    if (answer === null) return null;
    need(isPlainObject(answer) && isOpenedFileName(answer.name), FILE_ERROR);
    const kind = openedFileKind(answer.name);
    if (kind === "text") return openText(answer, answer.name, ticket);
    return openBinary(answer, answer.name, kind);
  }

  async function openText(
    answer: Record<string, unknown>,
    name: string,
    ticket: number,
  ): Promise<OpenedDocument> {
    need(!Object.hasOwn(answer, "bytes"), FILE_ERROR);
    const contents = boundedText(answer.contents);
    need(isNativeDocumentName(name) || isTextFileName(name), FILE_ERROR);
    const hasToken = Object.hasOwn(answer, "token");
    need(!hasToken || (isNativeDocumentName(name) && isSelectionToken(answer.token)), FILE_ERROR);
    // Plain text may hold characters no output can carry, as terminal colour codes.
    const { text, warnings } = isDocumentFileName(name)
      ? { text: contents, warnings: [] }
      : safeImportedText(contents, "file");
    let document: Document;
    try {
      document = importDocument(text, name, environment);
    } catch {
      throw new Error(FILE_ERROR);
    }
    if (hasToken) {
      const args = { token: answer.token, documentId: document.id };
      await frame.invokeCommand("bind_document", args, FILE_ERROR);
      need(frame.isCurrent(ticket), FILE_ERROR);
    }
    return { document, warnings };
  }

  async function openBinary(
    answer: Record<string, unknown>,
    name: string,
    kind: "pdf" | "docx",
  ): Promise<OpenedDocument> {
    const failure = kind === "pdf" ? PDF_OPEN_ERROR : DOCX_OPEN_ERROR;
    need(!Object.hasOwn(answer, "contents") && !Object.hasOwn(answer, "token"), failure);
    const bytes = selectedBinaryBytes(answer.bytes, kind);
    const ticket = frame.claimBinary();
    try {
      const converted =
        kind === "pdf"
          ? await frame.converter.importPdf(bytes)
          : await frame.converter.importDocx(bytes, name);
      need(frame.isCurrent(ticket) && isPlainObject(converted), failure);
      const warnings = documentWarnings(converted.warnings, failure);
      return { document: convertedDocument(converted, name, kind), warnings };
    } catch (error) {
      // The converter's own PDF message says more than the generic one, while it still counts.
      if (kind === "pdf" && isPdfImportError(error) && frame.isCurrent(ticket)) throw error;
      throw new Error(failure);
    } finally {
      frame.releaseBinary();
    }
  }

  function convertedDocument(
    converted: Record<string, unknown>,
    name: string,
    kind: "pdf" | "docx",
  ): Document {
    if (kind === "docx") return validateDocument(converted.document);
    need(typeof converted.text === "string", PDF_OPEN_ERROR);
    return importDocument(converted.text, name.replace(/\.pdf$/i, ".txt"), environment);
  }

  // Saving ---------------------------------------------------------------------------

  async function saveDocument(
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
    if (format === "pdf") return outputs.savePdf(document, suggestedName);
    if (format === "docx") return outputs.saveDocx(document, suggestedName, preset);
    const contents =
      format === "html"
        ? outputs.standaloneHtml(document)
        : exportDocument(document, format as "tellora" | "txt", preset?.id);
    const args = { contents, format, suggestedName, documentId: document.id, saveAs };
    return savedFile(await frame.invokeCommand("save_document", args, WRITE_ERROR));
  }

  return {
    name: "documents",
    offered: true,
    calls: {
      onMenuAction: (callback) => frame.subscribe(menuCallbacks, callback),
      onBeforeClose: (callback) => frame.subscribe(beforeCloseCallbacks, callback),
      onCloseAborted: (callback) => frame.subscribe(closeAbortedCallbacks, callback),
      loadWorkspace,
      saveWorkspace,
      openDocument,
      saveDocument,
    },
    events: [
      ["tellora:menu", onMenuEvent],
      ["tellora:before-close", onBeforeCloseEvent],
      ["tellora:close-aborted", onCloseAbortedEvent],
    ],
  };
}
