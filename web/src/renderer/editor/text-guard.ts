// The check every editor change must pass before it reaches the document: only text, within
// the size limits, links only to web or mail addresses, and format values the document's
// validator stores. Pure: no DOM.

import { storedFormatValueError } from "../../model/document-formats";
import { SAFE_LINK } from "../../model/text-rules";

/** Most editor length (the final line end counted) of a document. */
export const MAX_TEXT_LENGTH = 2_000_000;
/** Most operations of a document's delta. */
export const MAX_EDITOR_OPS = 50_000;

/** Shown when a change would carry a link to another kind of address. */
export const LINK_REFUSED = "Bağlantı adresi https://, http:// veya mailto: ile başlamalı.";
/** Shown when a change would carry anything but text, or too much. */
export const CONTENT_REFUSED =
  "Belge yalnızca metin içerebilir ve 2 milyon karakteri aşamaz. Çok yoğun biçimlendirmeyi de azaltmayı deneyebilirsin.";

/**
 * Shown when a change would carry a format value the document cannot store (a link address
 * over 2,048 units, for one): kept, it would make every later store of the workspace fail.
 */
export const FORMAT_REFUSED = "Biçim değeri çok uzun veya geçersiz.";

/** One operation of the editor's contents, as far as the check reads it. */
export interface ContentOp {
  insert?: unknown;
  attributes?: Record<string, unknown>;
}

/**
 * Why the editor's new contents may not be kept: the link message when a link fails, the
 * format message when another value could not be stored, the content message for anything
 * else, or null when the contents pass.
 */
export function refusedChange(ops: readonly ContentOp[], editorLength: number): string | null {
  let contentFailed = editorLength > MAX_TEXT_LENGTH || ops.length > MAX_EDITOR_OPS;
  let formatFailed = false;
  for (const op of ops) {
    if (typeof op.insert !== "string") contentFailed = true;
    const attributes = op.attributes;
    if (attributes === undefined) continue;
    if (Object.hasOwn(attributes, "link")) {
      const link = attributes.link;
      if (typeof link !== "string" || !SAFE_LINK.test(link)) return LINK_REFUSED;
    }
    for (const name of Object.keys(attributes)) {
      if (storedFormatValueError(name, attributes[name]) !== undefined) formatFailed = true;
    }
  }
  if (formatFailed) return FORMAT_REFUSED;
  return contentFailed ? CONTENT_REFUSED : null;
}
