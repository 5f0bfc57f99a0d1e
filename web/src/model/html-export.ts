// The two HTML outputs of the active document beyond printing: the standalone web page
// saved as a .html file, and the formatted clipboard copy (an inline-styled fragment with
// its plain-text twin). Both are targets of the one projection.

import type { Document } from "./document-codec";
import { projectDocument } from "./print-document";

/** The standalone page of the HTML export: the exact frame the native save accepts. */
export function renderStandaloneHtml(record: Document): string {
  return projectDocument(record, "html").html;
}

/** The clipboard fragment (a heading with the title, inline styles only) and its plain twin. */
export function renderRichClipboard(record: Document): { html: string; text: string } {
  const { html, text } = projectDocument(record, "clipboard");
  return { html, text };
}
