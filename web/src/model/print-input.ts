// The check of a document before it is projected: only text inserts, stored formats, a
// bounded title, text and attribution; each failure throws one Turkish sentence.

import { emptyAttribution, type Attribution } from "./attribution";
import { isStoredFormatValue } from "./document-formats";
import { isTextLanguage } from "./languages";
import { isPlainObject } from "./text-rules";

/** The most inserts of a projected document. */
export const PRINT_MAX_OPS = 50_000;
/** The most units of a projected document's text. */
export const PRINT_MAX_TEXT = 2_000_000;

/** The messages of a document the projection refuses. */
export const PRINT_ERRORS = {
  title: "Yazdırılacak belge başlığı geçersiz.",
  language: "Yazdırılacak belge dili geçersiz.",
  ops: "Yazdırılacak belge çok yoğun veya geçersiz.",
  embed: "Bu yazdırma sürümü yalnız metin belgelerini destekler.",
  text: "Yazdırılacak belge iki milyon karakter sınırını aşıyor.",
  formats: "Yazdırılacak belgenin biçimleri geçersiz.",
  attribution: "Yazdırılacak kaynak izi geçersiz veya çok büyük.",
  blocks: "Yazdırılacak belge elli bin paragraf sınırını aşıyor.",
} as const;

/** The formats of one insert. */
export type Attributes = Record<string, string | number | boolean>;

/** A checked document: its inserts, its attribution and its whole text. */
export interface CheckedInput {
  ops: Array<{ insert: string; attributes?: Attributes }>;
  state: Attribution;
  text: string;
}

/** Checks a document for projection; throws one Turkish sentence on any failure. */
export function checkInput(record: unknown): CheckedInput {
  if (!isPlainObject(record) || typeof record.title !== "string" || record.title.length > 200) {
    throw new Error(PRINT_ERRORS.title);
  }
  if (record.language !== undefined && !isTextLanguage(record.language)) {
    throw new Error(PRINT_ERRORS.language);
  }
  const delta = record.delta;
  const ops = isPlainObject(delta) ? delta.ops : undefined;
  if (!Array.isArray(ops) || ops.length > PRINT_MAX_OPS) throw new Error(PRINT_ERRORS.ops);
  let total = 0;
  const pieces: string[] = [];
  for (const op of ops as unknown[]) {
    const insert = isPlainObject(op) ? op.insert : undefined;
    if (typeof insert !== "string") throw new Error(PRINT_ERRORS.embed);
    total += insert.length;
    if (total > PRINT_MAX_TEXT) throw new Error(PRINT_ERRORS.text);
    const attributes = (op as Record<string, unknown>).attributes;
    if (
      attributes !== undefined &&
      !(
        isPlainObject(attributes) &&
        Object.entries(attributes).every(([name, value]) => isStoredFormatValue(name, value))
      )
    ) {
      throw new Error(PRINT_ERRORS.formats);
    }
    pieces.push(insert);
  }
  const state = (record.attribution ?? emptyAttribution()) as Attribution;
  if (
    !isPlainObject(state) ||
    !["color", "gray", "footnote"].includes(state.presentation as string) ||
    !Array.isArray(state.contributions) ||
    state.contributions.length > 2000 ||
    !Array.isArray(state.tokens) ||
    state.tokens.length > 100_000
  ) {
    throw new Error(PRINT_ERRORS.attribution);
  }
  return {
    ops: ops as CheckedInput["ops"],
    state,
    text: pieces.join(""),
  };
}
