// How a document is made new and how the page names, previews and counts it. Pure: no DOM.

import { emptyAttribution } from "../attribution";
import type { Document, ImportEnvironment } from "../document-codec";
import { INTERFACE_LANGUAGE } from "../languages";
import { codePointLength, documentText } from "../text-rules";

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
const COUNT_FORMAT = new Intl.NumberFormat("tr-TR");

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

/** The start of the text on one line, or "Henüz bir şey yazılmadı". */
export function documentPreview(document: Pick<Document, "delta">): string {
  const line = documentText(document).replace(/\s+/g, " ").trim();
  return line === "" ? EMPTY_PREVIEW : line.slice(0, PREVIEW_LENGTH);
}

/** Words and characters of the editor text (its final line end left out), as shown. */
export function countLabels(editorText: string): { words: string; characters: string } {
  const text = editorText.endsWith("\n") ? editorText.slice(0, -1) : editorText;
  const trimmed = text.trim();
  const words = trimmed === "" ? 0 : trimmed.split(/\s+/).length;
  return {
    words: `${COUNT_FORMAT.format(words)} kelime`,
    characters: `${COUNT_FORMAT.format(codePointLength(text))} karakter`,
  };
}

/** The last component of a path. A backslash is an ordinary character in Linux file names. */
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}
