// The outputs family of the bridge: printing and PDF output through the native print path,
// DOCX export through the conversion worker, standalone HTML, the rich clipboard copy and
// the Instagram image. The renderers are the output modules; this family keeps the checks,
// tickets and close rules around them.

import { validateDocument, type Document } from "../../model/document-codec";
import type { ExportPreset } from "../../model/export-presets";
import { isPlainObject, utf8ByteLength } from "../../model/text-rules";
import { renderRichClipboard, renderStandaloneHtml } from "../../model/html-export";
import { instagramImageTitle, instagramJpeg } from "../../model/instagram-jpeg";
import { renderPrintDocument } from "../../model/print-document";
import { isUnsafeCharacterError } from "../../model/unsafe-characters";
import { copyRichClipboard } from "../rich-clipboard";
import {
  BUSY_ERROR,
  CLOSING_ERROR,
  documentWarnings,
  INSTAGRAM_ERROR,
  isDocxPackage,
  MAX_DOCX_ARGUMENT_BYTES,
  MAX_LARGE_TEXT_BYTES,
  need,
  NOT_AVAILABLE,
  PDF_SAVE_ERROR,
  PRINT_ERROR,
  savedFile,
  WRITE_ERROR,
  type SaveOutcome,
} from "./checks";
import type { BridgeFamily, BridgeFrame } from "./frame";

/** The outcome of a save; a DOCX export adds the converter's warnings. */
export interface DocumentSaveOutcome extends SaveOutcome {
  warnings?: string[];
}

/** The output calls of `window.tellora`. */
export interface OutputCalls {
  /** Prints a document through the native print dialog. */
  printDocument(document: Document): Promise<{ canceled: boolean }>;
  /** Puts the formatted text of a document on the clipboard. */
  copyDocumentHtml(document: Document): Promise<void>;
  /** Saves an Instagram image (its JPEG bytes) under a name made from the title. */
  saveInstagramImage(image: Uint8Array, title: string): Promise<SaveOutcome>;
}

/** What the documents family's save asks of the outputs. */
export interface DocumentOutputs {
  /** The standalone HTML file text of a document. */
  standaloneHtml(document: Document): string;
  /** Saves a PDF through the native print path. */
  savePdf(document: Document, suggestedName: string): Promise<SaveOutcome>;
  /** Exports a DOCX file through the converter and `save_docx`. */
  saveDocx(
    document: Document,
    suggestedName: string,
    preset: ExportPreset | undefined,
  ): Promise<DocumentSaveOutcome>;
}

/** The outputs family over a frame; `printAvailable` reads the answer of `print_supported`. */
export function outputsFamily(
  frame: BridgeFrame,
  printAvailable: () => boolean,
): BridgeFamily<OutputCalls> & { forDocuments: DocumentOutputs } {
  /**
   * Prints (no suggested name) or saves a PDF through the native print path. It holds the
   * binary slot like the other binary calls: were it only to read the ticket, a DOCX or
   * Instagram call started meanwhile would move it and a written PDF would be reported failed.
   */
  async function outputPrint(
    document: Document,
    suggestedName: string | null,
  ): Promise<SaveOutcome> {
    const failure = suggestedName === null ? PRINT_ERROR : PDF_SAVE_ERROR;
    need(printAvailable(), NOT_AVAILABLE);
    need(!frame.closed && !frame.closing && !frame.binaryPending, failure);
    const html = renderPrintDocument(document); // its own messages say what is wrong
    need(utf8ByteLength(html) <= MAX_LARGE_TEXT_BYTES, failure);
    const ticket = frame.claimBinary();
    try {
      const args = { html, suggestedName };
      const answer = await frame.invokeCommand("output_print_document", args, failure);
      const outcome = savedFile(answer);
      need(frame.isCurrent(ticket), failure);
      need(suggestedName === null || outcome.canceled || outcome.path !== undefined, failure);
      return outcome;
    } finally {
      frame.releaseBinary();
    }
  }

  async function saveDocx(
    document: Document,
    suggestedName: string,
    preset: ExportPreset | undefined,
  ): Promise<DocumentSaveOutcome> {
    need(!frame.closed && !frame.closing, CLOSING_ERROR);
    need(!frame.binaryPending, BUSY_ERROR);
    const ticket = frame.claimBinary();
    try {
      let exported: unknown;
      try {
        exported = await frame.converter.exportDocx(document, preset && { preset: preset.id });
      } catch (error) {
        // A character the user can remove says more than the generic failure, while it counts.
        if (isUnsafeCharacterError(error) && frame.isCurrent(ticket)) throw error;
        throw new Error(WRITE_ERROR);
      }
      need(frame.isCurrent(ticket) && isPlainObject(exported), WRITE_ERROR);
      const { bytes } = exported;
      need(bytes instanceof Uint8Array && isDocxPackage(bytes), WRITE_ERROR);
      const warnings = documentWarnings(exported.warnings, WRITE_ERROR);
      const args = { bytes: Array.from(bytes), suggestedName, documentId: document.id };
      need(utf8ByteLength(JSON.stringify(args)) <= MAX_DOCX_ARGUMENT_BYTES, WRITE_ERROR);
      need(frame.isCurrent(ticket), WRITE_ERROR);
      const outcome = savedFile(await frame.invokeCommand("save_docx", args, WRITE_ERROR));
      need(frame.isCurrent(ticket), WRITE_ERROR);
      return outcome.canceled ? { canceled: true } : { ...outcome, warnings };
    } finally {
      frame.releaseBinary();
    }
  }

  async function saveInstagramImage(image: unknown, title: unknown): Promise<SaveOutcome> {
    const bytes = instagramJpeg(image);
    const suggestedName = instagramImageTitle(title);
    need(!frame.closed && !frame.closing && !frame.binaryPending, INSTAGRAM_ERROR);
    const ticket = frame.claimBinary();
    try {
      const args = { bytes: Array.from(bytes), suggestedName };
      const answer = await frame.invokeCommand("save_instagram_image", args, INSTAGRAM_ERROR);
      const outcome = savedFile(answer);
      need(frame.isCurrent(ticket), INSTAGRAM_ERROR);
      need(outcome.canceled || outcome.path !== undefined, INSTAGRAM_ERROR);
      return outcome.canceled ? { canceled: true } : outcome;
    } finally {
      frame.releaseBinary();
    }
  }

  return {
    name: "outputs",
    offered: true,
    calls: {
      printDocument: async (value) => {
        const outcome = await outputPrint(validateDocument(value), null);
        return { canceled: outcome.canceled };
      },
      copyDocumentHtml: async (value) => {
        need(!frame.closed && !frame.closing, CLOSING_ERROR);
        await copyRichClipboard(renderRichClipboard(validateDocument(value)));
      },
      saveInstagramImage,
    },
    forDocuments: {
      standaloneHtml: renderStandaloneHtml,
      savePdf: (document, suggestedName) => outputPrint(document, suggestedName),
      saveDocx,
    },
  };
}
