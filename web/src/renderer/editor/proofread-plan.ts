// Turns an AI answer into an edit of the rich-text document without disturbing what the model
// left alone: a proofreading answer becomes a minimal change over word tokens that keeps the
// formats of the surrounding text, and any other answer is spaced so it does not glue to the
// words at the caret. Pure: no DOM, no editor view.

import diff from "fast-diff";
import Delta, { type AttributeMap, type Op } from "quill-delta";
import { AI_ANSWER_MAX_CHARS as MAX_ANSWER } from "../../model/ai-types";
import { WORD_CHARACTER } from "../../model/attribution-units";
import {
  FORMAT_SCOPES,
  isEditableFormatValue,
  type FormatScope,
} from "../../model/document-formats";
import {
  codePointBefore,
  isBlank,
  isPlainObject,
  isSafeWhole,
  LONE_SURROGATE,
} from "../../model/text-rules";

/** A span of the document as the editor gives it. */
export interface TextRange {
  index: number;
  length: number;
}

/** Where an answer goes and the exact text inserted there. */
export interface CaretInsertion {
  index: number;
  text: string;
}

/** Text the model added, at its index in the corrected document. */
export interface ProofreadAddition {
  index: number;
  text: string;
}

/** A proofreading change: the delta without its trailing plain retain, what the model added, and where the caret goes. */
export interface ProofreadPlan {
  changeOps: Op[];
  additions: ProofreadAddition[];
  caretIndex: number;
}

const MAX_SCOPE = 40_000;
const MAX_DOCUMENT_OPS = 50_000;
/** Largest gap (old and new tokens together) handed to the character diff. */
export const MAX_DIFF_GAP = 2_048;
const MAX_DEPTH = 32;
const BLOCK_WIDTH = 8;
const BLOCK_SAMPLES = 9;
const BLOCK_NEAR = 4;
const BLOCK_EXACT = 8;
const MIN_BLOCK = 64;

const INVALID_RANGE = "Düzeltilecek bölüm geçersiz.";
const INVALID_DOCUMENT = "Düzeltilecek belgenin metin yapısı geçersiz.";
const INVALID_SCOPE = "Düzeltilecek bölüm geçersiz veya 40.000 karakter sınırını aşıyor.";
const INVALID_ANSWER = "Model boş veya geçersiz bir düzeltme döndürdü; metnin korundu.";
const TOO_WIDE =
  "Düzeltme çok geniş veya belirsiz bir değişiklik içeriyor. Metni korumak için daha kısa bir bölüm seçip yeniden deneyebilirsin.";

const TOKENS = /[\p{L}\p{M}\p{N}_]+|[^\S\n]+|\n|[^\p{L}\p{M}\p{N}_\s]/gu;
const LETTER_DIGIT_MARK = /^[\p{L}\p{N}\p{M}]$/u;
const GLUING_END = /^[\p{L}\p{N}\p{M}.,!?;:]$/u;
const OPEN_END = /^(?:\s|[([{])$/u;
const PUNCTUATION_START = /^[^\p{L}\p{M}\p{N}_\s]/u;
const WHITE_SPACE = /^\s$/;

// ---------------------------------------------------------------------------------------
// Code points

function isHigh(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

function isLow(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

function splitsPair(text: string, position: number): boolean {
  return isHigh(text.charCodeAt(position - 1)) && isLow(text.charCodeAt(position));
}

/** The code point starting at the position ("" at the end). */
function codePointAt(text: string, position: number): string {
  const point = text.codePointAt(position);
  return point === undefined ? "" : String.fromCodePoint(point);
}

function normalizeLineEnds(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

// ---------------------------------------------------------------------------------------
// Caret insertion and removal

function gluesBefore(text: string, position: number): boolean {
  return GLUING_END.test(codePointBefore(text, position));
}

function startsWord(text: string, position: number): boolean {
  return LETTER_DIGIT_MARK.test(codePointAt(text, position));
}

/**
 * Plans an answer inserted at the caret: null for an index outside the text (0 to length − 1,
 * 0 when empty) or a blank or over-long answer; otherwise the answer with LF line ends and a
 * space before or after wherever it would otherwise run into a neighbouring word.
 */
export function planCaretInsertion(
  text: string,
  index: number,
  generated: string,
): CaretInsertion | null {
  if (!isSafeWhole(index) || index > Math.max(0, text.length - 1)) return null;
  const body = normalizeLineEnds(generated);
  if (isBlank(body) || body.length > MAX_ANSWER) return null;
  const before = gluesBefore(text, index) && startsWord(body, 0) ? " " : "";
  const last = codePointBefore(body, body.length);
  const after = startsWord(text, index) && !OPEN_END.test(last) ? " " : "";
  return { index, text: before + body + after };
}

/**
 * The text left where a contribution start..end is removed: one space when the user edited it
 * and removing it would join a word or sentence end to the next word, else "".
 */
export function removalSeparator(
  text: string,
  start: number,
  end: number,
  edited: boolean,
): string {
  return edited && gluesBefore(text, start) && startsWord(text, end) ? " " : "";
}

// ---------------------------------------------------------------------------------------
// Scope widening

function isWordAt(text: string, position: number): boolean {
  return WORD_CHARACTER.test(codePointAt(text, position));
}

function isWordBefore(text: string, position: number): boolean {
  return WORD_CHARACTER.test(codePointBefore(text, position));
}

/**
 * Widens a range to whole words (letters, marks, digits, "_") without crossing the text's last
 * character (the final line break) or splitting a surrogate pair; widening stops once the range
 * exceeds 40,000 units. Throws for a range outside the text.
 */
export function expandProofreadScope(text: string, range: TextRange): TextRange {
  const { index, length } = range;
  if (!isSafeWhole(index) || !isSafeWhole(length) || index + length > text.length - 1) {
    throw new Error(INVALID_RANGE);
  }
  if (length === 0) return { index, length };
  let start = index;
  let end = index + length;
  if (isWordAt(text, start)) {
    while (isWordBefore(text, start)) {
      start -= codePointBefore(text, start).length;
      if (end - start > MAX_SCOPE) return { index: start, length: end - start };
    }
  }
  if (isWordBefore(text, end)) {
    while (isWordAt(text, end) && end - start <= MAX_SCOPE) {
      const next = end + codePointAt(text, end).length;
      // A pair just before the last character would otherwise carry the end past it.
      if (next > text.length - 1) break;
      end = next;
    }
  }
  return { index: start, length: end - start };
}

// ---------------------------------------------------------------------------------------
// Token diff

type RunKind = -1 | 0 | 1;

interface Run {
  kind: RunKind;
  text: string;
}

interface TokenDiff {
  oldTexts: string[];
  newTexts: string[];
  oldIds: Int32Array;
  newIds: Int32Array;
  runs: Run[];
}

interface Block {
  oldStart: number;
  oldEnd: number;
  newStart: number;
}

function tokenize(text: string): string[] {
  return Array.from(text.matchAll(TOKENS), (match) => match[0]);
}

function emit(state: TokenDiff, kind: RunKind, text: string): void {
  const last = state.runs.at(-1);
  if (last?.kind === kind) last.text += text;
  else state.runs.push({ kind, text });
}

function emitTokens(state: TokenDiff, kind: RunKind, from: number, to: number): void {
  const texts = kind === 1 ? state.newTexts : state.oldTexts;
  if (from < to) emit(state, kind, texts.slice(from, to).join(""));
}

/** Compares the two lists of tokens and returns the runs of equal, removed and inserted text. */
function wordDiff(oldTexts: string[], newTexts: string[]): Run[] {
  const ids = new Map<string, number>();
  const intern = (texts: string[]) =>
    Int32Array.from(texts, (text) => {
      let id = ids.get(text);
      if (id === undefined) ids.set(text, (id = ids.size));
      return id;
    });
  const state: TokenDiff = {
    oldTexts,
    newTexts,
    oldIds: intern(oldTexts),
    newIds: intern(newTexts),
    runs: [],
  };
  visit(state, 0, oldTexts.length, 0, newTexts.length, 0);
  return state.runs;
}

function visit(state: TokenDiff, a: number, b: number, c: number, d: number, depth: number): void {
  const { oldIds, newIds } = state;
  const prefixStart = a;
  while (a < b && c < d && oldIds[a] === newIds[c]) (a++, c++);
  emitTokens(state, 0, prefixStart, a);
  const suffixEnd = b;
  while (b > a && d > c && oldIds[b - 1] === newIds[d - 1]) (b--, d--);
  if (a === b) emitTokens(state, 1, c, d);
  else if (c === d) emitTokens(state, -1, a, b);
  else if (b - a + (d - c) <= MAX_DIFF_GAP) diffByCharacters(state, a, b, c, d);
  else if (depth >= MAX_DEPTH || !visitAnchors(state, a, b, c, d, depth)) {
    const block = depth < MAX_DEPTH ? commonBlock(state, a, b, c, d) : undefined;
    if (block) visitAroundBlock(state, block, a, b, c, d, depth);
    else replaceWhole(state, a, b, c, d);
  }
  emitTokens(state, 0, b, suffixEnd);
}

// Each distinct token becomes one code unit (from 1, far below the surrogates), so fast-diff's
// character diff works on tokens.
function diffByCharacters(state: TokenDiff, a: number, b: number, c: number, d: number): void {
  const codes = new Map<number, number>();
  const texts: string[] = [""];
  const encode = (ids: Int32Array, from: number, to: number, source: string[]) => {
    let encoded = "";
    for (let i = from; i < to; i++) {
      const id = ids[i]!;
      let code = codes.get(id);
      if (code === undefined) {
        code = texts.length;
        codes.set(id, code);
        texts.push(source[i]!);
      }
      encoded += String.fromCharCode(code);
    }
    return encoded;
  };
  const oldCodes = encode(state.oldIds, a, b, state.oldTexts);
  const newCodes = encode(state.newIds, c, d, state.newTexts);
  for (const [kind, part] of diff(oldCodes, newCodes)) {
    let text = "";
    for (let i = 0; i < part.length; i++) text += texts[part.charCodeAt(i)];
    emit(state, kind, text);
  }
}

/** Pairs of tokens that occur once on each side, longest chain with rising new positions. */
function uniqueAnchors(state: TokenDiff, a: number, b: number, c: number, d: number): number[][] {
  const oldCount = new Map<number, number>();
  const newSeen = new Map<number, number>();
  for (let i = a; i < b; i++)
    oldCount.set(state.oldIds[i]!, (oldCount.get(state.oldIds[i]!) ?? 0) + 1);
  for (let j = c; j < d; j++) {
    const id = state.newIds[j]!;
    newSeen.set(id, newSeen.has(id) ? -1 : j);
  }
  const pairs: number[][] = [];
  for (let i = a; i < b; i++) {
    const id = state.oldIds[i]!;
    const j = newSeen.get(id);
    if (oldCount.get(id) === 1 && j !== undefined && j >= 0) pairs.push([i, j]);
  }
  return longestRisingChain(pairs);
}

// Patience method: ends[k] is the pair that ends the best chain of length k + 1 so far.
function longestRisingChain(pairs: number[][]): number[][] {
  const ends: number[] = [];
  const previous = new Int32Array(pairs.length).fill(-1);
  pairs.forEach(([, j], k) => {
    let low = 0;
    let high = ends.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (pairs[ends[middle]!]![1]! < j!) low = middle + 1;
      else high = middle;
    }
    if (low > 0) previous[k] = ends[low - 1]!;
    ends[low] = k;
  });
  const chain: number[][] = [];
  for (let k = ends.at(-1) ?? -1; k >= 0; k = previous[k]!) chain.push(pairs[k]!);
  return chain.reverse();
}

function visitAnchors(
  state: TokenDiff,
  a: number,
  b: number,
  c: number,
  d: number,
  depth: number,
): boolean {
  const anchors = uniqueAnchors(state, a, b, c, d);
  if (anchors.length === 0) return false;
  let i = a;
  let j = c;
  for (const [oldIndex, newIndex] of anchors) {
    visit(state, i, oldIndex!, j, newIndex!, depth + 1);
    emitTokens(state, 0, oldIndex!, oldIndex! + 1);
    i = oldIndex! + 1;
    j = newIndex! + 1;
  }
  visit(state, i, b, j, d, depth + 1);
  return true;
}

function matchesWidth(state: TokenDiff, oldStart: number, newStart: number): boolean {
  for (let k = 0; k < BLOCK_WIDTH; k++) {
    if (state.oldIds[oldStart + k] !== state.newIds[newStart + k]) return false;
  }
  return true;
}

function blockCandidates(state: TokenDiff, seed: number, a: number, c: number, d: number) {
  const aligned = c + seed - a;
  const candidates: number[] = [aligned];
  for (let offset = 1; offset < BLOCK_NEAR; offset++)
    candidates.push(aligned - offset, aligned + offset);
  let exact = 0;
  for (let j = c; j <= d - BLOCK_WIDTH && exact < BLOCK_EXACT; j++) {
    if (matchesWidth(state, seed, j)) (candidates.push(j), exact++);
  }
  return candidates;
}

/** The longest run of at least 64 equal tokens found from a few sampled seeds. */
function commonBlock(
  state: TokenDiff,
  a: number,
  b: number,
  c: number,
  d: number,
): Block | undefined {
  if (b - a < BLOCK_WIDTH || d - c < BLOCK_WIDTH) return undefined;
  const { oldIds, newIds } = state;
  let best: Block | undefined;
  let bestLength = MIN_BLOCK - 1;
  for (let sample = 0; sample < BLOCK_SAMPLES; sample++) {
    const seed = a + Math.floor((sample * (b - a - BLOCK_WIDTH)) / (BLOCK_SAMPLES - 1));
    for (const candidate of blockCandidates(state, seed, a, c, d)) {
      if (candidate < c || candidate > d - BLOCK_WIDTH || !matchesWidth(state, seed, candidate)) {
        continue;
      }
      let oldStart = seed;
      let newStart = candidate;
      while (oldStart > a && newStart > c && oldIds[oldStart - 1] === newIds[newStart - 1]) {
        (oldStart--, newStart--);
      }
      let oldEnd = seed + BLOCK_WIDTH;
      let newEnd = candidate + BLOCK_WIDTH;
      while (oldEnd < b && newEnd < d && oldIds[oldEnd] === newIds[newEnd]) (oldEnd++, newEnd++);
      if (oldEnd - oldStart > bestLength) {
        best = { oldStart, oldEnd, newStart };
        bestLength = oldEnd - oldStart;
      }
    }
  }
  return best;
}

function visitAroundBlock(
  state: TokenDiff,
  block: Block,
  a: number,
  b: number,
  c: number,
  d: number,
  depth: number,
): void {
  const { oldStart, oldEnd, newStart } = block;
  const newEnd = newStart + (oldEnd - oldStart);
  visit(state, a, oldStart, c, newStart, depth + 1);
  emitTokens(state, 0, oldStart, oldEnd);
  visit(state, oldEnd, b, newEnd, d, depth + 1);
}

// Without anchors or a block, words shared by both sides could be matched in many ways; only
// a replacement that shares nothing is safe to place.
function replaceWhole(state: TokenDiff, a: number, b: number, c: number, d: number): void {
  const oldSet = new Set(state.oldIds.subarray(a, b));
  if (state.newIds.subarray(c, d).some((id) => oldSet.has(id))) throw new Error(TOO_WIDE);
  emitTokens(state, -1, a, b);
  emitTokens(state, 1, c, d);
}

// ---------------------------------------------------------------------------------------
// Proofreading plan

interface SourceDocument {
  ops: readonly Op[];
  starts: number[];
  text: string;
}

function readDocument(ops: unknown): SourceDocument {
  if (!Array.isArray(ops) || ops.length > MAX_DOCUMENT_OPS) throw new Error(INVALID_DOCUMENT);
  const starts: number[] = [];
  let text = "";
  for (const op of ops as unknown[]) {
    if (!isPlainObject(op) || typeof op.insert !== "string") throw new Error(INVALID_DOCUMENT);
    starts.push(text.length);
    text += op.insert;
  }
  return { ops: ops as Op[], starts, text };
}

function checkScope(text: string, scope: TextRange): void {
  const valid =
    text.endsWith("\n") &&
    isPlainObject(scope) &&
    isSafeWhole(scope.index) &&
    isSafeWhole(scope.length) &&
    scope.length > 0 &&
    scope.length <= MAX_SCOPE &&
    scope.index + scope.length <= text.length - 1 &&
    !splitsPair(text, scope.index) &&
    !splitsPair(text, scope.index + scope.length);
  if (!valid) throw new Error(INVALID_SCOPE);
}

function readAnswer(corrected: unknown, passage: string): string {
  if (typeof corrected !== "string") throw new Error(INVALID_ANSWER);
  const answer = normalizeLineEnds(corrected);
  if (isBlank(answer) || answer.length > MAX_ANSWER || LONE_SURROGATE.test(answer)) {
    throw new Error(INVALID_ANSWER);
  }
  if (!passage.endsWith("\n") && answer.endsWith("\n") && !answer.endsWith("\n\n")) {
    return answer.slice(0, -1);
  }
  return answer;
}

/** The operation covering the position (the last one starting at or before it). */
function opAt(source: SourceDocument, position: number): Op | undefined {
  let low = 0;
  let high = source.starts.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (source.starts[middle]! <= position) low = middle + 1;
    else high = middle;
  }
  return source.ops[low - 1];
}

function editableFormats(op: Op | undefined, scope: FormatScope): AttributeMap {
  const formats: AttributeMap = {};
  if (!isPlainObject(op?.attributes)) return formats;
  for (const [name, value] of Object.entries(op.attributes)) {
    if (
      isEditableFormatValue(name, value) &&
      FORMAT_SCOPES[name as keyof typeof FORMAT_SCOPES] === scope
    ) {
      formats[name] = value;
    }
  }
  return formats;
}

/** Inserts the text with the inline formats, each line break with the line's formats. */
function insertFormatted(change: Delta, source: SourceDocument, position: number, text: string) {
  const lineBreak = source.text.indexOf("\n", position);
  const inline = editableFormats(opAt(source, position), "inline");
  const line = editableFormats(
    opAt(source, lineBreak < 0 ? source.text.length - 1 : lineBreak),
    "block",
  );
  for (const piece of text.split(/(\n)/)) {
    if (piece !== "") change.insert(piece, piece === "\n" ? line : inline);
  }
}

// Pure insertions after a word take that word's format when they attach to it: at a space or
// line end, or when they start with punctuation.
function formatPosition(text: string, offset: number, removed: number, inserted: string): number {
  if (removed > 0 || offset === 0 || WHITE_SPACE.test(text[offset - 1]!)) return offset;
  const atSpace = WHITE_SPACE.test(text[offset] ?? "");
  return atSpace || PUNCTUATION_START.test(inserted) ? offset - 1 : offset;
}

function buildPlan(source: SourceDocument, scope: TextRange, runs: Run[]) {
  const change = new Delta().retain(scope.index);
  const additions: ProofreadAddition[] = [];
  let oldOffset = scope.index;
  let newOffset = scope.index;
  for (let i = 0; i < runs.length;) {
    if (runs[i]!.kind === 0) {
      const length = runs[i++]!.text.length;
      change.retain(length);
      oldOffset += length;
      newOffset += length;
      continue;
    }
    let removed = 0;
    let inserted = "";
    for (; i < runs.length && runs[i]!.kind !== 0; i++) {
      if (runs[i]!.kind === -1) removed += runs[i]!.text.length;
      else inserted += runs[i]!.text;
    }
    const position = formatPosition(source.text, oldOffset, removed, inserted);
    change.delete(removed);
    if (inserted !== "") {
      additions.push({ index: newOffset, text: inserted });
      insertFormatted(change, source, position, inserted);
    }
    oldOffset += removed;
    newOffset += inserted.length;
  }
  return { changeOps: change.chop().ops, additions };
}

/**
 * Plans a proofreading answer for the scope of the document's operations: null when the answer
 * (LF line ends, one trailing line break dropped when the scope has none) equals the scope's
 * text; otherwise a change that replaces only the changed tokens and keeps the formats around
 * them. Throws with the message to show for an invalid document, scope or answer and for a
 * change too wide to place safely.
 */
export function planProofread(
  ops: readonly Op[],
  scope: TextRange,
  corrected: string,
): ProofreadPlan | null {
  const source = readDocument(ops);
  checkScope(source.text, scope);
  const passage = source.text.slice(scope.index, scope.index + scope.length);
  const answer = readAnswer(corrected, passage);
  if (answer === passage) return null;
  const runs = wordDiff(tokenize(passage), tokenize(answer));
  return { ...buildPlan(source, scope, runs), caretIndex: scope.index + answer.length };
}
