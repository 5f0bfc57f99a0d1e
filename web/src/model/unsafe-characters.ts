// Characters no output can carry (`XML_UNSAFE`: a C0 control but TAB, LF and CR, U+FFFE,
// U+FFFF, an unpaired surrogate). Imported text shows each as U+FFFD and says how many, so the
// document can be saved in every format; a DOCX export of a document that still holds one
// (pasted text can) is refused with its own reason. A title never holds one, nor any other
// control character: the title field, file names and stored documents all pass through
// `safeTitle`.

import { CONTROL_CHARACTER, XML_UNSAFE } from "./text-rules";
import { turkishCount } from "./turkish-count";

/** Why a DOCX export refused the document. */
export const UNSAFE_CHARACTER_REASON =
  "Belgede DOCX’e kayıpsız aktarılamayan bir Unicode denetim karakteri var.";

/** The DOCX worker's reply code for that refusal, the one reason that leaves the worker. */
export const UNSAFE_CHARACTER_CODE = "unsafe_character";

/** A DOCX export refused for a character no output can carry. */
export class UnsafeCharacterError extends Error {
  override readonly name = "UnsafeCharacterError";
  constructor() {
    super(UNSAFE_CHARACTER_REASON);
  }
}

/** True for that refusal, also one made by another copy of this module (a worker's chunk). */
export function isUnsafeCharacterError(error: unknown): error is UnsafeCharacterError {
  return error instanceof Error && error.name === "UnsafeCharacterError";
}

const UNSAFE = new RegExp(XML_UNSAFE, "gu");

/** The text with each character no output can carry replaced by U+FFFD, and their number. */
export function replacedUnsafeCharacters(text: string): { text: string; replaced: number } {
  let replaced = 0;
  const safe = text.replace(UNSAFE, () => {
    replaced++;
    return "\ufffd";
  });
  return { text: safe, replaced };
}

/** Where imported text came from, as its warning names it. */
export type ImportedTextSource = "pdf" | "file";

/** The warning for characters no output can carry, each shown as U+FFFD. */
export function replacedCharactersWarning(count: number, source: ImportedTextSource): string {
  const where = source === "pdf" ? "PDF’deki" : "Dosyadaki";
  return `${where} ${turkishCount(count)} denetim karakteri belgeye alınamadı; yerlerinde “\ufffd” gösteriliyor.`;
}

/** Imported text made safe, with the warning when anything was replaced. */
export function safeImportedText(
  text: string,
  source: ImportedTextSource,
): { text: string; warnings: string[] } {
  const safe = replacedUnsafeCharacters(text);
  const warnings = safe.replaced > 0 ? [replacedCharactersWarning(safe.replaced, source)] : [];
  return { text: safe.text, warnings };
}

/** Most UTF-16 units of a document title. */
export const MAX_TITLE_UNITS = 200;

// A title is one line the user reads: a tab, a line break, DEL or a C1 control (one a name
// from another system can hold) would hide in it, in the list and in the window's name.
const TITLE_UNSAFE = new RegExp(`${CONTROL_CHARACTER.source}|${XML_UNSAFE.source}`, "gu");

/**
 * A title every output can carry: cut to 200 UTF-16 units without halving a pair, each
 * control character and each character no output can carry shown as U+FFFD. The title has
 * no warning of its own: it is one line the user sees and edits.
 */
export function safeTitle(title: string): string {
  let cut = title.slice(0, MAX_TITLE_UNITS);
  if (cut.length < title.length && /[\ud800-\udbff]$/.test(cut)) cut = cut.slice(0, -1);
  return cut.replace(TITLE_UNSAFE, "\ufffd");
}
