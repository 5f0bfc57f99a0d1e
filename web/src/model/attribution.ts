// The AI attribution model: which parts of a document a model wrote (or the user declared as
// AI-made), kept as tokens whose offsets follow every edit. Positions and lengths are UTF-16
// code units of the document text (all inserts joined). Every function is pure: it returns a
// new Attribution and never changes the one it is given.

import type { Operation, ProviderId, SupportKindId } from "./ai-types";
import type { LanguageCode, TextLanguage } from "./languages";
import {
  codePointBefore,
  compactJsonBytes,
  hasOnlyKeys,
  isBlank,
  isPlainObject,
  isSafeWhole,
  LABEL_CONTROL,
} from "./text-rules";

/** Prefix of the model of a credit the user declared. */
export const DECLARED_MODEL = "user declared:";
/** Most contributions in one attribution. */
export const MAX_CONTRIBUTIONS = 2000;
/** Most tokens in one attribution. */
export const MAX_TOKENS = 100000;
/** Most units of one contribution's text or one token's original. */
export const MAX_CHUNK = 64004;
/** Most UTF-8 bytes of an attribution's compact JSON. */
export const MAX_BYTES = 8_000_000;
/** Most credits in a contribution's source or translation lineage. */
export const MAX_MODEL_CREDITS = 128;

/** A Unicode letter, mark or number, or "_". */
export const WORD_CHARACTER = /[\p{L}\p{M}\p{N}_]/u;
/** Every unit of a text: a word run, a white-space run or one other code point. */
export const UNITS = /[\p{L}\p{M}\p{N}_]+|\s+|[^]/gu;
/** The first unit of a text. */
export const FIRST_UNIT = /^(?:[\p{L}\p{M}\p{N}_]+|\s+|[^])/u;
/** The last unit of a text. */
export const LAST_UNIT = /(?:[\p{L}\p{M}\p{N}_]+|\s+|[^])$/u;

/** How attributed text is shown and exported. */
export type Presentation = "gray" | "color" | "footnote";
/** The modes a stored request may name. */
export type StoredMode = "router" | "connector" | "tarn" | "lcm" | "direct";

/** The request that produced a recorded contribution. */
export interface StoredRequest {
  requestId: string;
  connectionId: string;
  mode: StoredMode;
  operation: Operation;
  instruction: string;
  text: string;
  modelId?: string;
  support?: { kind: SupportKindId; sourceText: string };
  textLanguage?: TextLanguage;
  targetLanguage?: LanguageCode;
}

/** A model credited for text, with its display alias. */
export interface ModelCredit {
  model: string;
  alias?: string;
}

/** An AI insertion or, with kind "correction", a proofreading correction. */
export interface RecordedContribution {
  id: string;
  model: string;
  provider: ProviderId;
  createdAt: string;
  text: string;
  request: StoredRequest;
  kind?: "correction";
  modelAlias?: string;
  sourceModels?: ModelCredit[];
  translationModels?: ModelCredit[];
}

/** Text the user declared as AI-made. */
export interface DeclaredContribution {
  id: string;
  kind: "declared";
  model: string;
  createdAt: string;
  text: string;
  modelAlias?: string;
}

/** One insertion, correction or declaration. */
export type Contribution = RecordedContribution | DeclaredContribution;

/** One unit of contributed text and where it stands now. */
export interface AttributionToken {
  id: string;
  contributionId: string;
  original: string;
  start: number;
  end: number;
}

/** The record of a document's AI-written text. */
export interface Attribution {
  version: 1;
  contributions: Contribution[];
  tokens: AttributionToken[];
  presentation: Presentation;
  disclosure: boolean;
  modelColors?: Record<string, string>;
}

/** A visible attributed span. */
export interface AttributedRange {
  start: number;
  end: number;
  contributionId: string;
}

/** The span oldStart..oldEnd of the old text became text at newStart..newEnd. */
export interface TextEdit {
  oldStart: number;
  oldEnd: number;
  newStart: number;
  newEnd: number;
  text: string;
}

/** The credited models and translators of some text. */
export interface SourceSummary {
  models: ModelCredit[];
  translators: ModelCredit[];
}

/** The role a credit plays in a disclosure. */
export type CreditRole = "models" | "translators";

/** A span of text. */
export interface TextSpan {
  start: number;
  end: number;
}

/** One operation of an editor change. */
export interface ChangeOp {
  retain?: number | Record<string, unknown>;
  insert?: string | Record<string, unknown>;
  delete?: number;
  attributes?: Record<string, unknown>;
}

/** An editor change: a delta with ops, or the list of its operations. */
export type EditorChange = { readonly ops: readonly ChangeOp[] } | readonly ChangeOp[];

interface ValidatedCredits {
  modelAlias?: string;
  sourceModels?: ModelCredit[];
  translationModels?: ModelCredit[];
}

const CONTRIBUTION_LIMIT =
  "Bu belge AI katkısı sınırına ulaştı. Yeni bir belgeyle devam edebilirsin.";
const TOKEN_LIMIT =
  "Bu belge AI sözcük geçmişi sınırına ulaştı. Yeni bir belgeyle devam edebilirsin.";
const BYTE_LIMIT =
  "Bu belgenin AI katkı geçmişi sekiz MB sınırına ulaştı. Yeni bir belgeyle devam edebilirsin.";
const CREDIT_RECORD = "Model kaynak kaydı geçersiz.";

// ---------------------------------------------------------------------------------------
// Units and character categories

type Category = "word" | "space" | "punctuation";

function categoryOf(character: string): Category {
  if (WORD_CHARACTER.test(character)) return "word";
  return /^\s$/.test(character) ? "space" : "punctuation";
}

function firstCodePoint(text: string): string {
  return String.fromCodePoint(text.codePointAt(0) ?? 0);
}

function lastCodePoint(text: string): string {
  const tail = text.slice(-2);
  return tail.length === 2 && isSurrogatePair(tail) ? tail : text.slice(-1);
}

function isSurrogatePair(text: string): boolean {
  const high = text.charCodeAt(0);
  const low = text.charCodeAt(1);
  return high >= 0xd800 && high <= 0xdbff && low >= 0xdc00 && low <= 0xdfff;
}

/** The category of a text's first code point, or undefined for an empty text. */
function firstCategory(text: string): Category | undefined {
  return text === "" ? undefined : categoryOf(firstCodePoint(text));
}

function lastCategory(text: string): Category | undefined {
  return text === "" ? undefined : categoryOf(lastCodePoint(text));
}

function firstUnit(text: string): string {
  return FIRST_UNIT.exec(text)?.[0] ?? "";
}

// Walked back by hand: an end-anchored pattern would rescan a long word from every start.
function lastUnit(text: string): string {
  if (text === "") return "";
  const last = lastCodePoint(text);
  const kind = categoryOf(last);
  if (kind === "punctuation") return last;
  let start = text.length - last.length;
  while (start > 0) {
    const before = lastCodePoint(text.slice(Math.max(0, start - 2), start));
    if (categoryOf(before) !== kind) break;
    start -= before.length;
  }
  return text.slice(start);
}

function splitUnits(text: string): { unit: string; offset: number }[] {
  return Array.from(text.matchAll(UNITS), (match) => ({ unit: match[0], offset: match.index }));
}

// ---------------------------------------------------------------------------------------
// Credits and labels

/** An empty attribution: version 1, nothing recorded, colour presentation. */
export function emptyAttribution(): Attribution {
  return { version: 1, contributions: [], tokens: [], presentation: "color", disclosure: true };
}

/** True for a display alias: 1 to 160 units, trimmed, no control character. */
export function isValidAlias(value: unknown): value is string {
  return (
    typeof value === "string" &&
    value.length >= 1 &&
    value.length <= 160 &&
    value === value.trim() &&
    !LABEL_CONTROL.test(value)
  );
}

/** True for a model id: 1 to 500 units, no white space, no control character. */
export function isValidModelId(value: unknown): value is string {
  return (
    typeof value === "string" &&
    value.length >= 1 &&
    value.length <= 500 &&
    !/\s/.test(value) &&
    !LABEL_CONTROL.test(value)
  );
}

/** The credit of a declaration under the given tool or model name (trimmed). */
export function declaredCredit(name: string): ModelCredit {
  const alias = name.trim();
  if (alias !== "" && !isValidAlias(alias)) throw new Error("Model adı geçersiz.");
  return alias === "" ? { model: DECLARED_MODEL } : { model: DECLARED_MODEL + alias, alias };
}

/** True when the model names a declared credit. */
export function isDeclaredCredit(model: string): boolean {
  return model.startsWith(DECLARED_MODEL);
}

/** The label shown for a credit. */
export function creditLabel(credit: ModelCredit): string {
  if (!isDeclaredCredit(credit.model)) return credit.alias ?? credit.model;
  const name = credit.model.slice(DECLARED_MODEL.length);
  return `${name === "" ? "Araç veya model belirtilmedi" : name} (beyan)`;
}

/** The label shown for a contribution's own credit. */
export function contributionLabel(contribution: Contribution): string {
  return creditLabel(creditOf(contribution.model, contribution.modelAlias));
}

function creditOf(model: string, alias: string | undefined): ModelCredit {
  return alias === undefined ? { model } : { model, alias };
}

/** Checks and rebuilds a contribution's alias and lineage credits. */
export function validateContributionCredits(contribution: {
  modelAlias?: unknown;
  sourceModels?: unknown;
  translationModels?: unknown;
}): ValidatedCredits {
  const out: ValidatedCredits = {};
  if (contribution.modelAlias !== undefined) {
    if (!isValidAlias(contribution.modelAlias)) throw new Error("Model takma adı geçersiz.");
    out.modelAlias = contribution.modelAlias;
  }
  if (contribution.sourceModels !== undefined) {
    out.sourceModels = validateCreditList(contribution.sourceModels);
  }
  if (contribution.translationModels !== undefined) {
    out.translationModels = validateCreditList(contribution.translationModels);
  }
  return out;
}

function validateCreditList(value: unknown): ModelCredit[] {
  if (!Array.isArray(value) || value.length > MAX_MODEL_CREDITS) {
    throw new Error("Model kaynak listesi geçersiz veya çok büyük.");
  }
  const seen = new Set<string>();
  return value.map((entry: unknown) => {
    const credit = validateCredit(entry);
    if (seen.has(credit.model)) throw new Error(CREDIT_RECORD);
    seen.add(credit.model);
    return credit;
  });
}

function validateCredit(entry: unknown): ModelCredit {
  if (!isPlainObject(entry) || !hasOnlyKeys(entry, ["model", "alias"])) {
    throw new Error(CREDIT_RECORD);
  }
  const { model, alias } = entry;
  if (typeof model !== "string") throw new Error(CREDIT_RECORD);
  if (isDeclaredCredit(model)) {
    const expected = declaredCredit(typeof alias === "string" ? alias : "");
    if (model !== expected.model) throw new Error(CREDIT_RECORD);
  } else if (!isValidModelId(model)) {
    throw new Error(CREDIT_RECORD);
  }
  if (alias !== undefined && !isValidAlias(alias)) throw new Error(CREDIT_RECORD);
  return creditOf(model, alias);
}

// ---------------------------------------------------------------------------------------
// Recording

/** Records a contribution inserted at index; ranges limit tokens to the units inside them. */
export function recordContribution(
  state: Attribution,
  contribution: Contribution,
  index: number,
  text: string,
  ranges?: readonly TextSpan[],
): Attribution {
  if (!isSafeWhole(index) || text === "" || text !== contribution.text || text.length > MAX_CHUNK) {
    throw new Error("AI katkısının metni veya ekleme konumu geçersiz.");
  }
  if (contribution.kind === "correction" && contribution.request?.operation !== "proofread") {
    throw new Error("AI düzeltmesinin türü geçersiz.");
  }
  const credits = validateContributionCredits(contribution);
  if (
    state.contributions.length >= MAX_CONTRIBUTIONS ||
    state.contributions.some((entry) => entry.id === contribution.id)
  ) {
    throw new Error(CONTRIBUTION_LIMIT);
  }
  if (ranges !== undefined) checkRanges(contribution, ranges, index, text);
  const tokens = tokensFor(contribution.id, text, index, ranges, state.tokens.length);
  if (contribution.kind === "declared" && tokens.every((token) => isBlank(token.original))) {
    throw new Error("Seçimde işaretlenebilecek yeni metin yok.");
  }
  const next: Attribution = {
    ...state,
    contributions: [...state.contributions, canonicalContribution(contribution, credits)],
    tokens: [...state.tokens, ...tokens],
  };
  if (compactJsonBytes(next) > MAX_BYTES) throw new Error(BYTE_LIMIT);
  return next;
}

function checkRanges(
  contribution: Contribution,
  ranges: readonly TextSpan[],
  index: number,
  text: string,
): void {
  const kind = contribution.kind;
  if ((kind !== "correction" && kind !== "declared") || !Array.isArray(ranges)) {
    throw new Error("AI katkısının kaynak aralıkları geçersiz.");
  }
  let previous = index;
  for (const range of ranges as readonly unknown[]) {
    if (
      !isPlainObject(range) ||
      !isSafeWhole(range.start) ||
      !isSafeWhole(range.end) ||
      range.start < previous ||
      range.end <= range.start ||
      range.end > index + text.length
    ) {
      throw new Error("AI düzeltmesinin kaynak aralıkları geçersiz.");
    }
    previous = range.end;
  }
}

function tokensFor(
  contributionId: string,
  text: string,
  index: number,
  ranges: readonly TextSpan[] | undefined,
  existing: number,
): AttributionToken[] {
  const tokens: AttributionToken[] = [];
  let next = 0;
  for (const { unit, offset } of splitUnits(text)) {
    const start = index + offset;
    const end = start + unit.length;
    if (ranges !== undefined) {
      while (next < ranges.length && ranges[next]!.end <= start) next++;
      const range = ranges[next];
      if (range === undefined || range.start > start || range.end < end) continue;
    }
    const id = `${contributionId}_${tokens.length}`;
    tokens.push({ id, contributionId, original: unit, start, end });
    if (existing + tokens.length > MAX_TOKENS) throw new Error(TOKEN_LIMIT);
  }
  return tokens;
}

function canonicalContribution(
  contribution: Contribution,
  credits: ValidatedCredits,
): Contribution {
  const { id, model, createdAt, text } = contribution;
  if (contribution.kind === "declared") {
    const declared: DeclaredContribution = { id, kind: "declared", model, createdAt, text };
    if (credits.modelAlias !== undefined) declared.modelAlias = credits.modelAlias;
    return declared;
  }
  const recorded: RecordedContribution = {
    id,
    model,
    provider: contribution.provider,
    createdAt,
    text,
    request: structuredClone(contribution.request),
  };
  if (contribution.kind !== undefined) recorded.kind = contribution.kind;
  return Object.assign(recorded, credits);
}

/** Declares the selection start..end as AI-made; text a model wrote keeps its attribution. */
export function declareContribution(
  state: Attribution,
  text: string,
  start: number,
  end: number,
  id: string,
  createdAt: string,
  name: string,
): Attribution {
  const credit = declaredCredit(name);
  const selection = text.slice(start, end);
  const free: TextSpan[] = [];
  let position = start;
  for (const range of attributedRanges(state, text)) {
    if (range.end <= position) continue;
    if (range.start >= end) break;
    if (range.start > position) free.push({ start: position, end: range.start });
    position = range.end;
  }
  if (position < end) free.push({ start: position, end });
  const declared: DeclaredContribution = {
    id,
    kind: "declared",
    model: credit.model,
    createdAt,
    text: selection,
  };
  if (credit.alias !== undefined) declared.modelAlias = credit.alias;
  return recordContribution(state, declared, start, selection, free);
}

/** Renames a declaration, or removes it with its tokens when name is null. */
export function reviseDeclaration(
  state: Attribution,
  id: string,
  name: string | null,
): Attribution {
  const target = state.contributions.find((entry) => entry.id === id && entry.kind === "declared");
  if (target === undefined) return state;
  if (name === null) {
    return {
      ...state,
      contributions: state.contributions.filter((entry) => entry !== target),
      tokens: state.tokens.filter((token) => token.contributionId !== id),
    };
  }
  const credit = declaredCredit(name);
  const revised: DeclaredContribution = {
    id: target.id,
    kind: "declared",
    model: credit.model,
    createdAt: target.createdAt,
    text: target.text,
  };
  if (credit.alias !== undefined) revised.modelAlias = credit.alias;
  return {
    ...state,
    contributions: state.contributions.map((entry) => (entry === target ? revised : entry)),
  };
}

// ---------------------------------------------------------------------------------------
// Following edits

/** The replaced spans of an editor change, sorted and disjoint. */
export function editsFromChange(
  oldText: string,
  newText: string,
  change: EditorChange,
): TextEdit[] {
  const ops: readonly ChangeOp[] = Array.isArray(change)
    ? (change as readonly ChangeOp[])
    : (change as { readonly ops: readonly ChangeOp[] }).ops;
  const edits: TextEdit[] = [];
  let oldPosition = 0;
  let newPosition = 0;
  let pending: TextEdit | undefined;
  const open = (): TextEdit =>
    (pending ??= {
      oldStart: oldPosition,
      oldEnd: oldPosition,
      newStart: newPosition,
      newEnd: newPosition,
      text: "",
    });
  for (const op of ops) {
    if (op.retain !== undefined) {
      if (pending !== undefined) edits.push(pending);
      pending = undefined;
      const length = typeof op.retain === "number" ? op.retain : 1;
      oldPosition += length;
      newPosition += length;
    } else if (typeof op.insert === "string") {
      const edit = open();
      edit.text += op.insert;
      newPosition += op.insert.length;
      edit.newEnd = newPosition;
    } else if (typeof op.delete === "number") {
      const edit = open();
      oldPosition += op.delete;
      edit.oldEnd = oldPosition;
    }
  }
  if (pending !== undefined) edits.push(pending);
  const growth = edits.reduce((sum, e) => sum + e.text.length - (e.oldEnd - e.oldStart), 0);
  if (edits.length > 0 && newText.length - oldText.length === growth) return edits;
  return [editFromCommonEnds(oldText, newText)];
}

function editFromCommonEnds(oldText: string, newText: string): TextEdit {
  let prefix = 0;
  const shorter = Math.min(oldText.length, newText.length);
  while (prefix < shorter && oldText.charCodeAt(prefix) === newText.charCodeAt(prefix)) prefix++;
  let oldEnd = oldText.length;
  let newEnd = newText.length;
  while (
    oldEnd > prefix &&
    newEnd > prefix &&
    oldText.charCodeAt(oldEnd - 1) === newText.charCodeAt(newEnd - 1)
  ) {
    oldEnd--;
    newEnd--;
  }
  return {
    oldStart: prefix,
    oldEnd,
    newStart: prefix,
    newEnd,
    text: newText.slice(prefix, newEnd),
  };
}

/** Index of the last edit whose oldStart is at or before the position, or -1. */
function lastEditAtOrBefore(edits: readonly TextEdit[], position: number): number {
  let low = 0;
  let high = edits.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (edits[middle]!.oldStart <= position) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

/** Where an old position stands after the edits; affinity picks a side of replaced text. */
export function mapPosition(
  edits: readonly TextEdit[],
  position: number,
  affinity: "left" | "right",
): number {
  const edit = edits[lastEditAtOrBefore(edits, position)];
  if (edit === undefined) return position;
  if (position === edit.oldStart || position < edit.oldEnd) {
    return affinity === "left" ? edit.newStart : edit.newEnd;
  }
  return position + edit.newEnd - edit.oldEnd;
}

/** How many units of remaining a token whose old text was fragment claims. */
function consume(original: string, fragment: string, remaining: string): number {
  const expected = original.startsWith(fragment) ? original.slice(fragment.length) : "";
  if (expected !== "" && remaining.startsWith(expected)) return expected.length;
  if (expected !== "" && expected.startsWith(remaining)) return remaining.length;
  return firstUnit(remaining).length;
}

interface EditWork {
  readonly edit: TextEdit;
  /** Tokens that lay wholly inside the removed span, in token order. */
  readonly queue: number[];
  /** Per contribution, a token whose tail the inserted text may complete. */
  readonly left: Map<string, number>;
  /** Per contribution, a token whose head the inserted text may complete. */
  readonly right: Map<string, number>;
}

/**
 * The last result of `reconcileAttribution` and the text it was made for. Such a state has
 * every intact contribution laid out already, so the next change need only repair the
 * contributions near it. One slot: typing hands each result straight back.
 */
let laidOut: { state: Attribution; text: string } | null = null;

/**
 * Moves every token through one editor change. Only tokens touching the changed span are
 * worked on; those before it stay the same objects and those after it are shifted when the
 * new list is first read, so a key costs one light pass over the tokens and no new object
 * per token however many there are.
 */
export function reconcileAttribution(
  state: Attribution,
  oldText: string,
  newText: string,
  change: EditorChange,
): Attribution {
  if (oldText === newText || state.tokens.length === 0) return state;
  const edits = editsFromChange(oldText, newText, change);
  const work: EditWork[] = edits.map((edit) => ({
    edit,
    queue: [],
    left: new Map(),
    right: new Map(),
  }));
  const byStart = new Map<number, EditWork>();
  const byEnd = new Map<number, EditWork>();
  for (const entry of work) {
    byStart.set(entry.edit.oldStart, entry);
    byEnd.set(entry.edit.oldEnd, entry);
  }
  // Only a state this function made itself is known to be laid out; any other gets the
  // work on every token.
  const known = laidOut !== null && laidOut.state === state && laidOut.text === oldText;
  const lastEdit = edits[edits.length - 1]!;
  const low = known ? edits[0]!.oldStart : -Infinity;
  const high = known ? lastEdit.oldEnd : Infinity;
  const shift = lastEdit.newEnd - lastEdit.oldEnd;
  const old = state.tokens;
  const moved = new Array<AttributionToken | undefined>(old.length);
  // Contributions with a token touching the change, and those on either side of it.
  const near = new Set<string>();
  const before = new Set<string>();
  const after = new Set<string>();
  // Where each contribution's tokens lie after the change, gathered in the same pass: the
  // repair below then reads no token of a contribution that cannot stand whole.
  const spans = new Map<string, OwnedSpan>();
  let span: OwnedSpan | undefined;
  const touched: number[] = [];
  let lastBefore: string | undefined;
  let lastAfter: string | undefined;
  for (let k = 0; k < old.length; k++) {
    const token = old[k]!;
    const { contributionId } = token;
    // Tokens wholly before or after the changed span meet no edit: they keep their place or
    // move by the change's growth, exactly as the per-token work below would move them.
    if (Math.max(token.start, token.end) < low) {
      moved[k] = token;
      if (contributionId !== lastBefore) before.add((lastBefore = contributionId));
      span = widen(spans, span, contributionId, token.start, token.end);
      continue;
    }
    if (Math.min(token.start, token.end) > high) {
      // Left empty when it moves: `shiftedTokens` makes it when the list is first read.
      if (shift === 0) moved[k] = token;
      if (contributionId !== lastAfter) after.add((lastAfter = contributionId));
      span = widen(spans, span, contributionId, token.start + shift, token.end + shift);
      continue;
    }
    near.add(contributionId);
    touched.push(k);
    const first = work[lastEditAtOrBefore(edits, token.start)];
    const last = work[lastEditAtOrBefore(edits, token.end)];
    const [startAffinity, endAffinity] = noteReplacedEnds(token, k, first, last);
    noteEditedNeighbours(old, k, oldText, byStart, byEnd);
    const a = mapPosition(edits, token.start, startAffinity);
    const b = mapPosition(edits, token.end, endAffinity);
    const start = Math.min(a, b);
    const end = Math.max(a, b);
    // A token the edits leave where it was stays the same object, shared with older states.
    moved[k] = start === token.start && end === token.end ? token : { ...token, start, end };
  }
  for (const entry of work) {
    if (entry.edit.text !== "") claimInsertedText(entry, old, moved, oldText);
  }
  for (const k of touched) {
    const token = moved[k]!;
    span = widen(spans, span, token.contributionId, token.start, token.end);
  }
  if (known) {
    for (const id of before) if (after.has(id)) near.add(id);
  }
  const list: MovedTokens = { old, moved, shift };
  repairIntactContributions(state.contributions, list, newText, spans, known ? near : undefined);
  const result =
    shift === 0 || !known ? { ...state, tokens: filled(list) } : shiftedTokens(state, list);
  laidOut = { state: result, text: newText };
  return result;
}

/** A contribution's span. */
interface OwnedSpan extends TextSpan {
  readonly id: string;
}

/**
 * Widens the span of the contribution to cover start..end; `last` is the span widened last,
 * answered again so that a run of one contribution's tokens looks the map up once.
 */
function widen(
  spans: Map<string, OwnedSpan>,
  last: OwnedSpan | undefined,
  id: string,
  start: number,
  end: number,
): OwnedSpan {
  let span = last?.id === id ? last : spans.get(id);
  if (span === undefined) spans.set(id, (span = { id, start, end }));
  if (start < span.start) span.start = start;
  if (end > span.end) span.end = end;
  return span;
}

/** The tokens of one change: `moved[k]` when made, else `old[k]` moved by `shift`. */
interface MovedTokens {
  readonly old: readonly AttributionToken[];
  readonly moved: (AttributionToken | undefined)[];
  readonly shift: number;
}

function movedStart(list: MovedTokens, k: number): number {
  return list.moved[k]?.start ?? list.old[k]!.start + list.shift;
}

function movedEnd(list: MovedTokens, k: number): number {
  return list.moved[k]?.end ?? list.old[k]!.end + list.shift;
}

/**
 * Makes the tokens left empty. With `freeze`, every token new to the list comes out frozen,
 * as a kept snapshot's are: such a list is never walked when its state is kept.
 */
function filled(list: MovedTokens, freeze = false): AttributionToken[] {
  const { old, moved, shift } = list;
  for (let k = 0; k < moved.length; k++) {
    const made = moved[k];
    if (made !== undefined) {
      if (freeze && made !== old[k]) Object.freeze(made);
      continue;
    }
    const token = old[k]!;
    // Built field by field: a spread costs several times as much, once per later token.
    const shifted: AttributionToken = {
      id: token.id,
      contributionId: token.contributionId,
      original: token.original,
      start: token.start + shift,
      end: token.end + shift,
    };
    moved[k] = freeze ? Object.freeze(shifted) : shifted;
  }
  return moved as AttributionToken[];
}

/** States whose token list is made on first read. */
const pending = new WeakSet<Attribution>();

/**
 * The state with the moved tokens made when its list is first read: a key then costs no new
 * object per later token, and the list is made once, for the next redraw or store. Copies,
 * JSON and spreads read the list like a plain one.
 */
function shiftedTokens(state: Attribution, list: MovedTokens): Attribution {
  let tokens: AttributionToken[] | undefined;
  // Let go once made, so that a kept state holds no older list.
  let source: MovedTokens | null = list;
  const result: Attribution = { ...state };
  Object.defineProperty(result, "tokens", {
    enumerable: true,
    get(): AttributionToken[] {
      if (source !== null) {
        tokens = filled(source, true);
        source = null;
        pending.delete(result);
      }
      return tokens!;
    },
  });
  pending.add(result);
  return result;
}

/** True while the state's token list has not been read yet (its tokens are made frozen). */
export function hasPendingTokens(state: Attribution): boolean {
  return pending.has(state);
}

type Affinity = "left" | "right";

/** Queues a token lying inside a removed span and maps tokens cut by an edit. */
function noteReplacedEnds(
  token: AttributionToken,
  k: number,
  first: EditWork | undefined,
  last: EditWork | undefined,
): [Affinity, Affinity] {
  const { start, end, contributionId } = token;
  let startAffinity: Affinity = "right";
  let endAffinity: Affinity = "left";
  if (first !== undefined && first.edit.oldStart <= start && end <= first.edit.oldEnd) {
    first.queue.push(k);
  }
  if (first !== undefined && start < first.edit.oldEnd && end > first.edit.oldEnd) {
    startAffinity = "left";
    if (first.edit.text !== "") first.right.set(contributionId, k);
  }
  if (
    last !== undefined &&
    start < last.edit.oldStart &&
    last.edit.oldStart < end &&
    end <= last.edit.oldEnd
  ) {
    endAffinity = "right";
    if (last.edit.text !== "") last.left.set(contributionId, k);
  }
  return [startAffinity, endAffinity];
}

/** An already edited token may grow into text typed right against it. */
function noteEditedNeighbours(
  old: readonly AttributionToken[],
  k: number,
  oldText: string,
  byStart: ReadonlyMap<number, EditWork>,
  byEnd: ReadonlyMap<number, EditWork>,
): void {
  const { start, end, contributionId, original } = old[k]!;
  const fragment = oldText.slice(start, end);
  if (fragment === "" || fragment === original) return;
  const after = byStart.get(end);
  if (
    after !== undefined &&
    after.edit.text !== "" &&
    lastCategory(fragment) === firstCategory(after.edit.text)
  ) {
    const mapped = after.left.get(contributionId);
    if (mapped === undefined || old[mapped]!.start < start) after.left.set(contributionId, k);
  }
  const before = byEnd.get(start);
  if (
    before !== undefined &&
    before.edit.text !== "" &&
    firstCategory(fragment) === lastCategory(before.edit.text)
  ) {
    before.right.set(contributionId, k);
  }
}

/** Lets the tokens of one edit claim the inserted units that match them. */
function claimInsertedText(
  entry: EditWork,
  old: readonly AttributionToken[],
  moved: (AttributionToken | undefined)[],
  oldText: string,
): void {
  const { edit, queue, left, right } = entry;
  const inserted = edit.text;
  const queued = new Set(queue);
  const groups = new Map<string, number[]>();
  for (const id of [...left.keys(), ...right.keys()]) if (!groups.has(id)) groups.set(id, []);
  for (const k of queue) {
    const id = old[k]!.contributionId;
    const group = groups.get(id);
    if (group === undefined) groups.set(id, [k]);
    else group.push(k);
  }
  for (const [id, members] of groups) {
    let used = 0;
    const tail = left.get(id);
    if (tail !== undefined && !queued.has(tail)) {
      const token = old[tail]!;
      const fragment = oldText.slice(token.start, Math.min(token.end, edit.oldStart));
      const joins = fragment !== "" && lastCategory(fragment) === firstCategory(inserted);
      used = joins ? consume(token.original, fragment, inserted) : 0;
      moved[tail] = { ...moved[tail]!, end: edit.newStart + used };
    }
    members.sort((a, b) => old[a]!.start - old[b]!.start || a - b);
    for (const k of members) {
      const amount = consume(old[k]!.original, "", inserted.slice(used));
      const start = edit.newStart + used;
      moved[k] = { ...moved[k]!, start, end: start + amount };
      used += amount;
    }
    const head = right.get(id);
    if (head !== undefined && !queued.has(head)) {
      const amount = headClaim(old[head]!, oldText, edit);
      const start = Math.max(edit.newStart + used, edit.newEnd - amount);
      moved[head] = { ...moved[head]!, start };
    }
  }
}

/** How many units at the end of the inserted text belong to a token whose head it replaced. */
function headClaim(token: AttributionToken, oldText: string, edit: TextEdit): number {
  const fragment = oldText.slice(Math.max(token.start, edit.oldEnd), token.end);
  const { original } = token;
  const missing = original.endsWith(fragment)
    ? original.slice(0, original.length - fragment.length)
    : "";
  if (missing !== "" && edit.text.endsWith(missing)) return missing.length;
  if (fragment !== "" && firstCategory(fragment) === lastCategory(edit.text)) {
    return lastUnit(edit.text).length;
  }
  return 0;
}

/**
 * Lays the tokens of a contribution whose text stands whole again out end to end; only the
 * contributions in `only` when given (the others are known to be laid out already). `spans`
 * holds where each contribution's tokens lie now.
 */
function repairIntactContributions(
  contributions: readonly Contribution[],
  list: MovedTokens,
  newText: string,
  spans: ReadonlyMap<string, TextSpan>,
  only?: ReadonlySet<string>,
): void {
  if (only?.size === 0) return;
  const { old, moved } = list;
  let byContribution: Map<string, number[]> | undefined;
  for (const contribution of contributions) {
    if (only !== undefined && !only.has(contribution.id)) continue;
    const span = spans.get(contribution.id);
    if (span === undefined) continue;
    const { text } = contribution;
    if (span.end - span.start !== text.length) continue;
    if (newText.slice(span.start, span.end) !== text) continue;
    // Token k keeps its contribution and original through a change: `old` answers both.
    byContribution ??= tokenIndexesByContribution(old, only);
    const indexes = byContribution.get(contribution.id)!;
    if (indexes.map((k) => old[k]!.original).join("") !== text) continue;
    let position = span.start;
    for (const k of indexes) {
      const token = moved[k] ?? old[k]!;
      const next = position + token.original.length;
      if (movedStart(list, k) !== position || movedEnd(list, k) !== next) {
        moved[k] = { ...token, start: position, end: next };
      }
      position = next;
    }
  }
}

function tokenIndexesByContribution(
  tokens: readonly AttributionToken[],
  only?: ReadonlySet<string>,
): Map<string, number[]> {
  const map = new Map<string, number[]>();
  tokens.forEach((token, k) => {
    if (only !== undefined && !only.has(token.contributionId)) return;
    const list = map.get(token.contributionId);
    if (list === undefined) map.set(token.contributionId, [k]);
    else list.push(k);
  });
  return map;
}

// ---------------------------------------------------------------------------------------
// Reading

/** False when the token's text has become part of a longer word. */
export function hasWordBoundaries(token: AttributionToken, text: string): boolean {
  const { original, start, end } = token;
  if (original === "") return true;
  if (start < 0 || end < 0 || start > text.length) return hasWordBoundariesBySlices(token, text);
  if (
    isWordCodePoint(original.codePointAt(0)!) &&
    start > 0 &&
    isWordCodePoint(codePointEndingAt(text, start))
  ) {
    return false;
  }
  return !(
    isWordCodePoint(codePointEndingAt(original, original.length)) &&
    end < text.length &&
    isWordCodePoint(text.codePointAt(end)!)
  );
}

// The same rule on sliced characters, for positions outside the text.
function hasWordBoundariesBySlices(token: AttributionToken, text: string): boolean {
  const { original, start, end } = token;
  if (
    WORD_CHARACTER.test(firstCodePoint(original)) &&
    start > 0 &&
    WORD_CHARACTER.test(codePointBefore(text, start))
  ) {
    return false;
  }
  return !(
    WORD_CHARACTER.test(lastCodePoint(original)) &&
    end < text.length &&
    WORD_CHARACTER.test(firstCodePoint(text.slice(end, end + 2)))
  );
}

/** The code point that ends at `position` (a pair when the two units before it form one). */
function codePointEndingAt(text: string, position: number): number {
  const low = text.charCodeAt(position - 1);
  const high = position >= 2 ? text.charCodeAt(position - 2) : NaN;
  return high >= 0xd800 && high <= 0xdbff && low >= 0xdc00 && low <= 0xdfff
    ? text.codePointAt(position - 2)!
    : low;
}

/**
 * Whether the code point is a word character, the pattern asked once per code point: a
 * redraw tests the ends of every token, and a pattern and a string each time cost far more.
 */
const wordCodeUnits = new Int8Array(0x10000);
const wordCodePoints = new Map<number, boolean>();

function isWordCodePoint(code: number): boolean {
  if (code < 0x10000) {
    let known = wordCodeUnits[code]!;
    if (known === 0) {
      known = WORD_CHARACTER.test(String.fromCharCode(code)) ? 1 : -1;
      wordCodeUnits[code] = known;
    }
    return known === 1;
  }
  let word = wordCodePoints.get(code);
  if (word === undefined) {
    word = WORD_CHARACTER.test(String.fromCodePoint(code));
    wordCodePoints.set(code, word);
  }
  return word;
}

// Compared in place: a slice per token would copy every token's text on each redraw.
function isIntact(token: AttributionToken, text: string): boolean {
  const { original, start, end } = token;
  return (
    end - start === original.length &&
    text.startsWith(original, start) &&
    hasWordBoundaries(token, text)
  );
}

/** Where a contribution's tokens lie and whether every one of them is intact. */
interface TokenSpread {
  readonly id: string;
  start: number;
  end: number;
  intact: boolean;
}

/**
 * The visible attributed spans, sorted by start. Candidates are kept as token indexes with a
 * priority beside each: a redraw then makes no object per token.
 */
export function attributedRanges(state: Attribution, text: string): AttributedRange[] {
  const { tokens } = state;
  // Each token is checked once: the contribution test and the candidates both read it.
  const intact = new Uint8Array(tokens.length);
  const spreads = new Map<string, TokenSpread>();
  let spread: TokenSpread | undefined;
  for (let k = 0; k < tokens.length; k++) {
    const token = tokens[k]!;
    const id = token.contributionId;
    if (spread?.id !== id) {
      spread = spreads.get(id);
      if (spread === undefined) {
        spread = { id, start: token.start, end: token.end, intact: true };
        spreads.set(id, spread);
      }
    }
    if (token.start < spread.start) spread.start = token.start;
    if (token.end > spread.end) spread.end = token.end;
    if (isIntact(token, text)) intact[k] = 1;
    else spread.intact = false;
  }
  const count = state.contributions.length;
  const priorities = new Map<string, number>();
  state.contributions.forEach((contribution, i) => {
    const entry = spreads.get(contribution.id);
    const whole =
      entry !== undefined &&
      entry.intact &&
      text.slice(entry.start, entry.end) === contribution.text;
    const bonus = whole || contribution.kind === "correction" ? count : 0;
    priorities.set(contribution.id, i + bonus);
  });
  const candidates: number[] = [];
  const priority = new Float64Array(tokens.length);
  let owner: string | undefined;
  let ownerPriority: number | undefined;
  for (let k = 0; k < tokens.length; k++) {
    const token = tokens[k]!;
    if (token.contributionId !== owner) {
      owner = token.contributionId;
      ownerPriority = priorities.get(owner);
    }
    if (ownerPriority === undefined || token.end <= token.start || intact[k] === 0) continue;
    priority[k] = ownerPriority;
    candidates.push(k);
  }
  const order = (a: number, b: number): number =>
    tokens[a]!.start - tokens[b]!.start ||
    tokens[a]!.end - tokens[b]!.end ||
    priority[b]! - priority[a]!;
  // Tokens mostly stand in text order already; the sort is stable, so sorted input stays.
  for (let n = 1; n < candidates.length; n++) {
    if (order(candidates[n - 1]!, candidates[n]!) > 0) {
      candidates.sort(order);
      break;
    }
  }
  return mergeCandidates(tokens, strongestInClusters(tokens, priority, candidates)).filter(
    (range) => !isBlank(text.slice(range.start, range.end)),
  );
}

function isContributionIntact(
  contribution: Contribution,
  tokens: readonly AttributionToken[],
  text: string,
): boolean {
  let start = Infinity;
  let end = -Infinity;
  for (const token of tokens) {
    if (token.contributionId !== contribution.id) continue;
    if (!isIntact(token, text)) return false;
    start = Math.min(start, token.start);
    end = Math.max(end, token.end);
  }
  return start !== Infinity && text.slice(start, end) === contribution.text;
}

/** In each run of overlapping candidates keeps those of the highest priority. */
function strongestInClusters(
  tokens: readonly AttributionToken[],
  priority: Float64Array,
  candidates: readonly number[],
): number[] {
  const kept: number[] = [];
  let i = 0;
  while (i < candidates.length) {
    let end = tokens[candidates[i]!]!.end;
    let best = priority[candidates[i]!]!;
    let j = i + 1;
    while (j < candidates.length && tokens[candidates[j]!]!.start < end) {
      end = Math.max(end, tokens[candidates[j]!]!.end);
      best = Math.max(best, priority[candidates[j]!]!);
      j++;
    }
    for (let k = i; k < j; k++) if (priority[candidates[k]!] === best) kept.push(candidates[k]!);
    i = j;
  }
  return kept;
}

function mergeCandidates(
  tokens: readonly AttributionToken[],
  candidates: readonly number[],
): AttributedRange[] {
  const ranges: AttributedRange[] = [];
  for (const k of candidates) {
    const { start, end, contributionId } = tokens[k]!;
    const previous = ranges[ranges.length - 1];
    if (previous?.contributionId === contributionId && start <= previous.end) {
      previous.end = Math.max(previous.end, end);
    } else {
      ranges.push({ start, end, contributionId });
    }
  }
  return ranges;
}

/** The visible spans of one contribution. */
export function contributionRanges(
  state: Attribution,
  text: string,
  contributionId: string,
): AttributedRange[] {
  return attributedRanges(state, text).filter((range) => range.contributionId === contributionId);
}

/** True unless the contribution's text still stands whole and unchanged. */
export function hasEditedContribution(
  state: Attribution,
  text: string,
  contributionId: string,
): boolean {
  const contribution = state.contributions.find((entry) => entry.id === contributionId);
  if (contribution === undefined) return true;
  return !isContributionIntact(contribution, state.tokens, text);
}

/** Calls visit with each credit a contribution carries and the role it plays. */
export function visitContributionCredits(
  contribution: Contribution,
  visit: (role: CreditRole, credit: ModelCredit) => void,
): void {
  const pass = (role: CreditRole, model: string, alias: string | undefined): void =>
    visit(role, creditOf(model, isValidAlias(alias) ? alias : undefined));
  if (contribution.kind !== "declared") {
    for (const credit of contribution.sourceModels ?? [])
      pass("models", credit.model, credit.alias);
    for (const credit of contribution.translationModels ?? []) {
      pass("translators", credit.model, credit.alias);
    }
  }
  const role = isTranslation(contribution) ? "translators" : "models";
  pass(role, contribution.model, contribution.modelAlias);
}

/** True for a recorded contribution of a translate request. */
export function isTranslation(contribution: Contribution): boolean {
  return contribution.kind !== "declared" && contribution.request?.operation === "translate";
}

/** The credits of the contributions whose ids are present, one per model and role. */
export function sourceSummaryForContributions(
  state: Attribution,
  present: Iterable<string>,
): SourceSummary {
  const ids = new Set(present);
  const kept: Record<CreditRole, Map<string, ModelCredit>> = {
    models: new Map(),
    translators: new Map(),
  };
  for (const contribution of state.contributions) {
    if (!ids.has(contribution.id)) continue;
    visitContributionCredits(contribution, (role, credit) => {
      const earlier = kept[role].get(credit.model);
      if (earlier === undefined || (earlier.alias === undefined && credit.alias !== undefined)) {
        kept[role].set(credit.model, credit);
      }
    });
  }
  return { models: [...kept.models.values()], translators: [...kept.translators.values()] };
}

/** The credits of the text visible in the range (or the whole text). */
export function sourceSummary(state: Attribution, text: string, range?: TextSpan): SourceSummary {
  if (
    range !== undefined &&
    !(
      isSafeWhole(range.start) &&
      isSafeWhole(range.end) &&
      range.start <= range.end &&
      range.end <= text.length
    )
  ) {
    throw new Error("Kaynak özeti aralığı geçersiz.");
  }
  const present = new Set<string>();
  for (const entry of attributedRanges(state, text)) {
    if (range === undefined) {
      present.add(entry.contributionId);
      continue;
    }
    const start = Math.max(entry.start, range.start);
    const end = Math.min(entry.end, range.end);
    if (start < end && !isBlank(text.slice(start, end))) present.add(entry.contributionId);
  }
  return sourceSummaryForContributions(state, present);
}

/** Note numbers per model of the active contributions, in footnote presentation only. */
export function sourceNoteNumbers(
  state: Attribution,
  active: Iterable<string>,
): { models: Map<string, number[]>; translators: Map<string, number[]> } {
  const notes = { models: new Map<string, number[]>(), translators: new Map<string, number[]>() };
  if (state.presentation !== "footnote") return notes;
  const ids = new Set(active);
  state.contributions.forEach((contribution, i) => {
    if (!ids.has(contribution.id)) return;
    const map = isTranslation(contribution) ? notes.translators : notes.models;
    const list = map.get(contribution.model);
    if (list === undefined) map.set(contribution.model, [i + 1]);
    else list.push(i + 1);
  });
  return notes;
}
