// Stand-ins for the output renderers, which the desktop bridge calls for printing, HTML,
// clipboard, PDF and Instagram output. Until those exist, each fails with the text its operation shows for any failure, so that the bridge's
// own checks, tickets and close rules already run around them. Replace each export by the
// real one; the bridge imports nothing else from here.

import type { Document } from "../model/document-codec";
import { COPY_ERROR, INSTAGRAM_ERROR, WRITE_ERROR } from "./bridge-checks";

/** The printable HTML of a document. */
export function renderPrintDocument(_document: Document): string {
  throw new Error(WRITE_ERROR);
}

/** The standalone HTML file text of a document. */
export function renderStandaloneHtml(_document: Document): string {
  throw new Error(WRITE_ERROR);
}

/** The HTML fragment and plain text of a formatted clipboard copy. */
export function renderRichClipboard(_document: Document): { html: string; text: string } {
  throw new Error(COPY_ERROR);
}

/** Puts a rendering on the clipboard. */
export async function copyRichClipboard(_copy: { html: string; text: string }): Promise<void> {
  throw new Error(COPY_ERROR);
}

/** The JPEG bytes of an Instagram image, checked. */
export function instagramJpeg(_image: unknown): Uint8Array {
  throw new Error(INSTAGRAM_ERROR);
}

/** The suggested file name of an Instagram image. */
export function instagramImageTitle(_title: unknown): string {
  throw new Error(INSTAGRAM_ERROR);
}
