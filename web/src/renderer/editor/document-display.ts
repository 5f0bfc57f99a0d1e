// How a document is made new and how the page names, previews and counts it. Pure: no DOM.

import { emptyAttribution } from "../../model/attribution";
import type { Document, ImportEnvironment } from "../../model/document-codec";
import { INTERFACE_LANGUAGE } from "../../model/languages";
import { isLowSurrogate } from "../../model/text-rules";
import { turkishCount } from "../../model/turkish-count";

/** Title of the document a new workspace starts with. */
export const WELCOME_TITLE = "İlk sayfa";
/** Name shown for a document without a title. */
export const UNTITLED_NAME = "Başlıksız belge";
/** Preview shown for a document without text. */
export const EMPTY_PREVIEW = "Henüz bir şey yazılmadı";
/** Most UTF-16 units of a title. */
export const MAX_TITLE_LENGTH = 200;

const PREVIEW_LENGTH = 64;
const WELCOME_TEXT =
  "Bir düşünceyi yazıya dökmek, ona biraz daha yakından bakmanın bir yolu.\n\n" +
  "Burada yeni bir metne başlayabilir, bir dosya açabilir ya da bu sayfayı kendi sözcüklerinle değiştirebilirsin.\n";

/** A new empty document, or the welcome document that a new workspace starts with. */
export function freshDocument(environment: ImportEnvironment, welcome = false): Document {
  const now = environment.now();
  return {
    id: environment.newId(),
    title: welcome ? WELCOME_TITLE : "",
    delta: { ops: [{ insert: welcome ? WELCOME_TEXT : "\n" }] },
    createdAt: now,
    updatedAt: now,
    origin: "created",
    language: INTERFACE_LANGUAGE,
    attribution: emptyAttribution(),
  };
}

/** The trimmed title, or "Başlıksız belge". */
export function documentName(document: Pick<Document, "title">): string {
  return document.title.slice(0, MAX_TITLE_LENGTH).trim() || UNTITLED_NAME;
}

/**
 * True for the UTF-16 units that JavaScript's `\s` matches. The preview and the counts run on
 * every keystroke over up to 2,000,000 units, so they scan once instead of building regex
 * copies of the whole text.
 */
function isSpaceUnit(unit: number): boolean {
  if (unit <= 0x20) return unit === 0x20 || (unit >= 0x09 && unit <= 0x0d);
  if (unit < 0xa0) return false;
  return (
    unit === 0xa0 ||
    unit === 0x1680 ||
    (unit >= 0x2000 && unit <= 0x200a) ||
    unit === 0x2028 ||
    unit === 0x2029 ||
    unit === 0x202f ||
    unit === 0x205f ||
    unit === 0x3000 ||
    unit === 0xfeff
  );
}

/**
 * The start of the text on one line (runs of white space as one space, none at either end),
 * at most 64 units, or "Henüz bir şey yazılmadı". Reads only as far as the preview needs.
 */
export function documentPreview(document: Pick<Document, "delta">): string {
  let line = "";
  let spaceBefore = false;
  for (const op of document.delta.ops) {
    const text = op.insert;
    for (let index = 0; index < text.length; index++) {
      if (isSpaceUnit(text.charCodeAt(index))) {
        spaceBefore = line !== "";
        continue;
      }
      if (spaceBefore) {
        line += " ";
        spaceBefore = false;
        if (line.length === PREVIEW_LENGTH) return line;
      }
      line += text[index];
      if (line.length === PREVIEW_LENGTH) return line;
    }
  }
  return line === "" ? EMPTY_PREVIEW : line;
}

/** Words and characters of the editor text (its final line end left out), as shown. */
export function countLabels(editorText: string): { words: string; characters: string } {
  return countPieceLabels([editorText]);
}

/** The same counts over the editor text held in pieces, read in order. */
export function countPieceLabels(pieces: Iterable<string>): { words: string; characters: string } {
  // One scan for both counts: it runs on every keystroke over up to 2,000,000 units.
  let words = 0;
  let characters = 0;
  let inWord = false;
  let afterHigh = false;
  let last = -1;
  for (const piece of pieces) {
    for (let index = 0; index < piece.length; index++) {
      const unit = piece.charCodeAt(index);
      last = unit;
      // A surrogate pair is one character, and never white space.
      if (afterHigh && isLowSurrogate(unit)) {
        afterHigh = false;
        continue;
      }
      afterHigh = unit >= 0xd800 && unit <= 0xdbff;
      characters++;
      const space = isSpaceUnit(unit);
      if (!space && !inWord) words++;
      inWord = !space;
    }
  }
  // The final line end is the editor's own.
  if (last === 0x0a) characters--;
  return {
    words: `${turkishCount(words)} kelime`,
    characters: `${turkishCount(characters)} karakter`,
  };
}

/** The last component of a path. A backslash is an ordinary character in Linux file names. */
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}
