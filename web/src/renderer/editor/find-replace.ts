// Literal search over the document text and the planning of one change that replaces a
// match or all of them. Pure: no DOM and no editor; the find bar feeds it the editor's text
// and operations and applies the plan it returns.

import Delta, { type AttributeMap, type Op } from "quill-delta";
import {
  FORMAT_SCOPES,
  isDocumentFormatName,
  isEditableFormatValue,
  isStoredFormatValue,
} from "../../model/document-formats";
import { LONE_SURROGATE, hasOnlyKeys, isPlainObject } from "../../model/text-rules";

/** Longest text, query, replacement, document or result, in UTF-16 units. */
export const FIND_REPLACE_MAX_TEXT = 2_000_000;

/** Most matches, and most delta operations of a document, a change or a result. */
export const FIND_REPLACE_MAX_OPS = 50_000;

/** One match in UTF-16 units of the document text. */
export interface Match {
  index: number;
  length: number;
}

/** How to search. */
export interface FindOptions {
  caseSensitive?: boolean;
}

/** How to replace: the search options and, for a single replacement, the match to replace. */
export interface ReplaceOptions extends FindOptions {
  matchIndex?: number;
}

/** One change that replaces matches, keeping the formats around each of them. */
export interface ReplacePlan {
  /** The change as delta operations. */
  changeOps: Op[];
  /** Every match found, including those already equal to the replacement. */
  matches: Match[];
  /** How many matches the change replaces. */
  replacedCount: number;
  /** The position just after the last replacement, in the changed text. */
  caretIndex: number;
}

const TEXT_INVALID = "Metin iki milyon karakter sınırını aşıyor veya geçersiz.";
const TEXT_UNICODE = "Metin geçersiz bir Unicode karakteri içeriyor.";
const FINAL_LINE_END = "Belgenin son yapısal satır sonu eksik.";
const OPTION_INVALID = "Arama seçeneği geçersiz.";
const UNMAPPABLE =
  "Unicode arama konumları güvenle eşleştirilemedi. Büyük/küçük harf duyarlı aramayı kullan.";
const TOO_MANY_MATCHES = "Arama elli bin eşleşme sınırını aşıyor. Daha uzun bir metin ara.";
const OPS_INVALID = "Belgenin işlem yapısı geçersiz veya elli bin sınırını aşıyor.";
const TEXT_ONLY = "Belge yalnızca metin içerebilir.";
const DOCUMENT_TOO_LONG = "Belge iki milyon karakter sınırını aşıyor.";
const FORMATS_INVALID = "Belgenin biçim bilgisi geçersiz.";
const CARRIAGE_RETURN = "Yeni satır için yalnız LF satır sonu kullanılabilir.";
const MATCH_INDEX_INVALID = "Değiştirilecek eşleşme geçersiz.";
const RESULT_TOO_LONG = "Değiştirme belgenin iki milyon karakter sınırını aşıyor.";
const CHANGE_TOO_DENSE = "Değiştirme elli bin işlem sınırını aşıyor.";
const RESULT_TOO_DENSE = "Sonucun biçim yoğunluğu elli bin işlem sınırını aşıyor.";

/** The matches of a literal query in a text that ends with its line end, in order, not overlapping. */
export function findLiteralMatches(text: string, query: string, options?: FindOptions): Match[] {
  checkText(text);
  checkText(query);
  if (!text.endsWith("\n")) throw new Error(FINAL_LINE_END);
  const caseSensitive = readCaseOption(options);
  if (query === "") return [];
  const body = text.slice(0, -1);
  const searched = caseSensitive ? body : foldCase(body);
  const sought = caseSensitive ? query : foldCase(query);
  const records = foldRecords(body, searched);
  const matches: Match[] = [];
  const advance = Math.max(1, sought.length);
  for (let at = searched.indexOf(sought); at >= 0; at = searched.indexOf(sought, at + advance)) {
    const start = mapFolded(records, at);
    const end = mapFolded(records, at + sought.length);
    if (start === undefined || end === undefined) continue;
    if (splitsPair(body, start) || splitsPair(body, end)) continue;
    matches.push({ index: start, length: end - start });
    if (matches.length > FIND_REPLACE_MAX_OPS) throw new Error(TOO_MANY_MATCHES);
  }
  return matches;
}

/** The change that replaces one match (`matchIndex`) or all of them, or null when nothing would change. */
export function planLiteralReplace(
  ops: readonly unknown[],
  query: string,
  replacement: string,
  options?: ReplaceOptions,
): ReplacePlan | null {
  const document = readDocument(ops);
  checkText(replacement);
  if (replacement.includes("\r")) throw new Error(CARRIAGE_RETURN);
  const matches = findLiteralMatches(document.text, query, options);
  const chosen = chooseMatches(matches, options?.matchIndex).filter(
    (match) => document.text.slice(match.index, match.index + match.length) !== replacement,
  );
  if (chosen.length === 0) return null;
  const grown = chosen.reduce((sum, match) => sum + replacement.length - match.length, 0);
  if (document.text.length + grown > FIND_REPLACE_MAX_TEXT) throw new Error(RESULT_TOO_LONG);
  const { change, caretIndex } = buildChange(document, chosen, replacement);
  change.chop();
  if (resultTooDense(document.ops, change)) throw new Error(RESULT_TOO_DENSE);
  return { changeOps: change.ops, matches, replacedCount: chosen.length, caretIndex };
}

// Each op of the change adds at most two ops to the result (itself and the split of the op it
// lands in), so only a change that could pass the limit is composed to count them exactly:
// composing rebuilds the whole document, which a replace-all need not.
function resultTooDense(ops: Op[], change: Delta): boolean {
  if (ops.length + 2 * change.ops.length <= FIND_REPLACE_MAX_OPS) return false;
  return new Delta(ops).compose(change).ops.length > FIND_REPLACE_MAX_OPS;
}

function checkText(value: unknown): asserts value is string {
  if (typeof value !== "string" || value.length > FIND_REPLACE_MAX_TEXT) {
    throw new Error(TEXT_INVALID);
  }
  if (LONE_SURROGATE.test(value)) throw new Error(TEXT_UNICODE);
}

function readCaseOption(options: unknown): boolean {
  if (options === undefined) return false;
  if (!isPlainObject(options)) throw new Error(OPTION_INVALID);
  const value = options.caseSensitive;
  if (value !== undefined && typeof value !== "boolean") throw new Error(OPTION_INVALID);
  return value === true;
}

// Turkish lower-casing ("I" → "ı", "İ" → "i"). Word-final sigma becomes "ς" by context only, so
// a lone "Σ" in a query would never meet the "ς" it folds to at a word's end; both forms are
// searched as "σ" (same length, so positions are unchanged).
function foldCase(text: string): string {
  return text.toLocaleLowerCase("tr").replaceAll("ς", "σ");
}

// A stretch of the body whose folded form has another length (in Turkish only "I" followed by
// combining marks that include a dot above), with the units removed up to and including it.
interface FoldRecord {
  originalStart: number;
  foldedStart: number;
  foldedEnd: number;
  removed: number;
}

const MARKED_SEQUENCE = /\P{M}\p{M}+/gu;

function foldRecords(body: string, folded: string): FoldRecord[] {
  if (folded.length === body.length) return [];
  const records: FoldRecord[] = [];
  let removed = 0;
  for (const found of body.matchAll(MARKED_SEQUENCE)) {
    const sequence = found[0];
    const foldedLength = foldCase(sequence).length;
    if (foldedLength === sequence.length) continue;
    const originalStart = found.index;
    const foldedStart = originalStart - removed;
    removed += sequence.length - foldedLength;
    records.push({ originalStart, foldedStart, foldedEnd: foldedStart + foldedLength, removed });
  }
  if (body.length - removed !== folded.length) throw new Error(UNMAPPABLE);
  return records;
}

/** The body position of a folded position, or undefined strictly inside a changed stretch. */
function mapFolded(records: readonly FoldRecord[], position: number): number | undefined {
  let low = 0;
  let high = records.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (records[middle]!.foldedStart <= position) low = middle + 1;
    else high = middle;
  }
  const record = records[low - 1];
  if (record === undefined) return position;
  if (position === record.foldedStart) return record.originalStart;
  if (position < record.foldedEnd) return undefined;
  return position + record.removed;
}

function splitsPair(text: string, position: number): boolean {
  const before = text.charCodeAt(position - 1);
  const after = text.charCodeAt(position);
  return before >= 0xd800 && before <= 0xdbff && after >= 0xdc00 && after <= 0xdfff;
}

// The checked document: its operations, joined text, and where each operation ends.
interface CheckedDocument {
  ops: Op[];
  text: string;
  ends: number[];
}

function readDocument(ops: unknown): CheckedDocument {
  if (!Array.isArray(ops) || ops.length > FIND_REPLACE_MAX_OPS) throw new Error(OPS_INVALID);
  const ends: number[] = [];
  const parts: string[] = [];
  let length = 0;
  for (const op of ops as unknown[]) {
    if (!isPlainObject(op) || typeof op.insert !== "string") throw new Error(TEXT_ONLY);
    if (!hasOnlyKeys(op, ["insert", "attributes"])) throw new Error(TEXT_ONLY);
    length += op.insert.length;
    if (length > FIND_REPLACE_MAX_TEXT) throw new Error(DOCUMENT_TOO_LONG);
    if (op.attributes !== undefined && !isStoredAttributes(op.attributes)) {
      throw new Error(FORMATS_INVALID);
    }
    ends.push(length);
    parts.push(op.insert);
  }
  return { ops: ops as Op[], text: parts.join(""), ends };
}

function isStoredAttributes(value: unknown): boolean {
  if (!isPlainObject(value)) return false;
  return Object.entries(value).every(([name, entry]) => isStoredFormatValue(name, entry));
}

function chooseMatches(matches: Match[], matchIndex: unknown): Match[] {
  if (matchIndex === undefined) return matches;
  if (!Number.isSafeInteger(matchIndex)) throw new Error(MATCH_INDEX_INVALID);
  const chosen = matches[matchIndex as number];
  if (chosen === undefined) throw new Error(MATCH_INDEX_INVALID);
  return [chosen];
}

function buildChange(
  document: CheckedDocument,
  chosen: readonly Match[],
  replacement: string,
): { change: Delta; caretIndex: number } {
  const change = new ChangeOps();
  const pieces = replacement.split("\n");
  let kept = 0;
  let shift = 0;
  let lineEnd = -1;
  let caretIndex = 0;
  for (const match of chosen) {
    // Matches come in order, so the closing line end is found once per line, not per match.
    if (lineEnd < match.index) lineEnd = document.text.indexOf("\n", match.index);
    const inline = formatsOf(document, match.index, "inline");
    const block = formatsOf(document, lineEnd, "block");
    change.retain(match.index - kept);
    change.delete(match.length);
    pieces.forEach((piece, i) => {
      if (i > 0) change.insert("\n", block);
      change.insert(piece, inline);
    });
    if (change.ops.length > FIND_REPLACE_MAX_OPS) throw new Error(CHANGE_TOO_DENSE);
    kept = match.index + match.length;
    caretIndex = match.index + shift + replacement.length;
    shift += replacement.length - match.length;
  }
  return { change: new Delta(change.ops), caretIndex };
}

// The ops as Delta's push leaves them (nothing empty, neighbours of one kind and formats joined,
// an insert ahead of the delete at its place), built without push's copy of every op and its
// splice, which cost a replace-all of thousands of matches most of its plan in the engine.
// Formats hold only plain values here, so equal formats are equal entry by entry.
class ChangeOps {
  readonly ops: Op[] = [];

  retain(length: number): void {
    if (length <= 0) return;
    const last = this.ops[this.ops.length - 1];
    if (last !== undefined && typeof last.retain === "number") last.retain += length;
    else this.ops.push({ retain: length });
  }

  delete(length: number): void {
    if (length <= 0) return;
    const last = this.ops[this.ops.length - 1];
    if (last !== undefined && typeof last.delete === "number") last.delete += length;
    else this.ops.push({ delete: length });
  }

  insert(text: string, attributes: AttributeMap): void {
    if (text === "") return;
    let at = this.ops.length;
    if (typeof this.ops[at - 1]?.delete === "number") at -= 1;
    const before = this.ops[at - 1];
    if (typeof before?.insert === "string" && sameFormats(before.attributes, attributes)) {
      before.insert += text;
      return;
    }
    const op: Op = { insert: text };
    if (Object.keys(attributes).length > 0) op.attributes = { ...attributes };
    if (at === this.ops.length) this.ops.push(op);
    else this.ops.push(op, this.ops.pop()!);
  }
}

function sameFormats(a: AttributeMap | undefined, b: AttributeMap): boolean {
  const names = Object.keys(b);
  if (Object.keys(a ?? {}).length !== names.length) return false;
  return names.every((name) => a?.[name] === b[name]);
}

/** The editable formats of one scope carried by the operation that holds the character. */
function formatsOf(document: CheckedDocument, position: number, scope: "inline" | "block") {
  const attributes = document.ops[opAt(document.ends, position)]?.attributes ?? {};
  const kept: AttributeMap = {};
  for (const [name, value] of Object.entries(attributes)) {
    if (!isDocumentFormatName(name) || FORMAT_SCOPES[name] !== scope) continue;
    if (isEditableFormatValue(name, value)) kept[name] = value;
  }
  return kept;
}

function opAt(ends: readonly number[], position: number): number {
  let low = 0;
  let high = ends.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (ends[middle]! <= position) low = middle + 1;
    else high = middle;
  }
  return low;
}
