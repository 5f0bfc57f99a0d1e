// The road of AI and news results into a document, as far as it can be worked out without the
// editor: the text snapshot a panel works on and its currency test, and the change and the
// attribution state an insertion, a proofreading correction or a news summary brings along.
// Pure: no DOM, no editor view; the application module applies what is planned here.

import Delta, { type Op } from "quill-delta";
import { AI_ANSWER_MAX_CHARS as MAX_ANSWER, type ProviderId } from "../../model/ai-types";
import type {
  Attribution,
  ModelCredit,
  RecordedContribution,
  StoredRequest,
  TextSpan,
} from "../../model/attribution";
import { reconcileAttribution } from "../../model/attribution-edits";
import { recordContribution } from "../../model/attribution-recording";
import { sourceSummary } from "../../model/attribution-sources";
import type { TextLanguage } from "../../model/languages";
import { articleSource, newsSourceLine } from "../../model/news-provenance";
import { nearbySentences } from "../../model/support-context";
import { insertedText, isBlank } from "../../model/text-rules";
import type { AiResult } from "../attribution/attribution-actions";
import { expandProofreadScope, planProofread, type TextRange } from "./proofread-plan";
import { MAX_EDITOR_OPS, MAX_TEXT_LENGTH } from "./text-guard";

/** Shown when an AI or news insertion would make the document too large. */
export const INSERTION_TOO_LARGE =
  "Bu ek belgenin boyut sınırını aşıyor. Daha kısa bir metin isteyebilirsin.";
/** Shown when a news summary would make the document too large. */
export const NEWS_TOO_LARGE = "Bu ek belgenin boyut sınırını aşıyor.";
/** Shown when a proofreading correction would make the document too large. */
export const CORRECTION_TOO_LARGE =
  "Bu düzeltme belgenin boyut sınırını aşıyor. Daha kısa bir bölüm seçebilirsin.";

/** The place in a document an AI or news request works on. */
export interface TextSnapshot {
  documentId: string;
  revision: number;
  range: TextRange;
  text: string;
  /** Whether `text` is white space only. */
  blank: boolean;
  scope: "selection" | "document";
  insertionIndex: number;
  context?: string;
}

/** The live state a snapshot is taken from and compared with. */
export interface LiveText {
  documentId: string;
  revision: number;
  /** The editor text, its final line end included. */
  text: string;
}

/** What a snapshot is taken from beyond the live text. */
export interface SnapshotSource extends LiveText {
  /** The last editor selection, if any. */
  selection: TextRange | null;
  language: TextLanguage;
  /**
   * Reads ranges of `text` where the editor holds it. The scope is taken on every frame while
   * the user types, and a long text read through `text` itself is first built whole.
   */
  reader?: TextReader;
}

/** Reads ranges of a text. */
export interface TextReader {
  slice(range: TextRange): string;
  isBlank(range: TextRange): boolean;
}

function textReader(text: string): TextReader {
  const slice = ({ index, length }: TextRange) => text.slice(index, index + length);
  return { slice, isBlank: (range) => isBlank(slice(range)) };
}

/** Credits carried over into a new contribution. */
export interface ContributionCredits {
  sourceModels?: ModelCredit[];
  translationModels?: ModelCredit[];
}

/** A planned change with the attribution state that goes with it and where the caret ends. */
export interface PlannedChange {
  change: Delta;
  attribution: Attribution;
  caret: number;
}

/** Inserted text: the change, where the text starts, the text itself and the caret after it. */
export interface PlannedInsertion {
  change: Delta;
  index: number;
  text: string;
  caret: number;
}

/** The text of a result: LF line ends only. */
export function normalizeLineEnds(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

/**
 * The snapshot of the selection (or, with the whole-document flag or nothing selected, of the
 * document body) that a request of `operation` works on; null when the range runs past the text.
 */
export function takeTextSnapshot(
  source: SnapshotSource,
  wholeDocument: boolean,
  operation: string,
): TextSnapshot | null {
  const { text, selection } = source;
  const body = Math.max(0, text.length - 1);
  const scope =
    !wholeDocument && selection !== null && selection.length > 0 ? "selection" : "document";
  const start = Math.min(selection?.index ?? 0, body);
  let range: TextRange =
    scope === "selection"
      ? { index: start, length: Math.min(selection!.length, body - start) }
      : { index: 0, length: body };
  if (operation === "proofread" && scope === "selection") range = expandProofreadScope(text, range);
  if (range.index + range.length > text.length) return null;
  const selectionEnd = selection === null ? 0 : selection.index + selection.length;
  const insertionIndex = Math.max(0, Math.min(selectionEnd, text.length - 1));
  const reader = source.reader ?? textReader(text);
  const snapshot: TextSnapshot = {
    documentId: source.documentId,
    revision: source.revision,
    range,
    text: reader.slice(range),
    blank: reader.isBlank(range),
    scope,
    insertionIndex,
  };
  if (operation === "support" && scope === "document" && !wholeDocument) {
    snapshot.context = nearbySentences(text, insertionIndex, source.language);
  }
  return snapshot;
}

/**
 * Where an answer goes in at the caret. A selection that takes its line end along (a triple
 * click) ends at the start of the next line; the answer goes at the end of the selected
 * paragraph instead, so that the line below keeps its own text and format.
 */
export function caretInsertionIndex(text: string, snapshot: TextSnapshot): number {
  const { range, insertionIndex } = snapshot;
  const endsWithLine =
    snapshot.scope === "selection" &&
    range.length > 0 &&
    range.index + range.length === insertionIndex &&
    text[insertionIndex - 1] === "\n";
  return endsWithLine ? insertionIndex - 1 : insertionIndex;
}

/**
 * True while the same document is active, no edit at all happened since the snapshot (same
 * revision) and the text at its range is unchanged; `live` is null while nothing may change.
 */
export function isSnapshotCurrent(snapshot: TextSnapshot, live: LiveText | null): boolean {
  if (live === null) return false;
  const { index, length } = snapshot.range;
  return (
    live.documentId === snapshot.documentId &&
    live.revision === snapshot.revision &&
    index + length <= live.text.length &&
    live.text.slice(index, index + length) === snapshot.text
  );
}

/** The document after the change, or a failure with `message` when it exceeds the editor limits. */
function changedDocument(ops: readonly Op[], change: Delta, message: string): Delta {
  const after = new Delta(ops as Op[]).compose(change);
  if (after.length() > MAX_TEXT_LENGTH || after.ops.length > MAX_EDITOR_OPS) {
    throw new Error(message);
  }
  return after;
}

/** The credits of the text in the range, as a new contribution carries them. */
export function rangeCredits(
  state: Attribution,
  text: string,
  range: TextRange,
): ContributionCredits {
  const summary = sourceSummary(state, text, {
    start: range.index,
    end: range.index + range.length,
  });
  const credits: ContributionCredits = {};
  if (summary.models.length > 0) credits.sourceModels = summary.models;
  if (summary.translators.length > 0) credits.translationModels = summary.translators;
  return credits;
}

/** Everything recording an AI contribution reads. */
export interface InsertionInput {
  /** The document's operations and attribution before the change. */
  ops: readonly Op[];
  attribution: Attribution;
  insertion: PlannedInsertion;
  result: AiResult;
  request: StoredRequest;
  provider: ProviderId;
  id: string;
  credits?: ContributionCredits;
}

function contributionOf(
  input: Pick<InsertionInput, "result" | "request" | "provider" | "id" | "credits">,
  text: string,
): RecordedContribution {
  const { result, credits } = input;
  const contribution: RecordedContribution = {
    id: input.id,
    model: result.model,
    provider: input.provider,
    createdAt: result.createdAt,
    text,
    request: structuredClone(input.request),
  };
  if (result.modelAlias !== undefined) contribution.modelAlias = result.modelAlias;
  if (credits?.sourceModels?.length) contribution.sourceModels = credits.sourceModels;
  if (credits?.translationModels?.length) {
    contribution.translationModels = credits.translationModels;
  }
  return contribution;
}

/** The attribution after an AI insertion: moved through the change, then the new contribution. */
export function planInsertion(input: InsertionInput): PlannedChange {
  const { insertion } = input;
  const after = changedDocument(input.ops, insertion.change, INSERTION_TOO_LARGE);
  const moved = reconcileAttribution(
    input.attribution,
    insertedText(input.ops),
    insertedText(after.ops),
    insertion.change,
  );
  const attribution = recordContribution(
    moved,
    contributionOf(input, insertion.text),
    insertion.index,
    insertion.text,
  );
  return { change: insertion.change, attribution, caret: insertion.caret };
}

/** Everything a proofreading correction reads. */
export interface CorrectionInput {
  ops: readonly Op[];
  attribution: Attribution;
  range: TextRange;
  corrected: string;
  result: AiResult;
  request: StoredRequest;
  provider: ProviderId;
  id: string;
}

/**
 * A proofreading answer as a change of only the changed words, recorded as a correction that
 * attributes only the added text; "unchanged" when the answer equals the range's text.
 */
export function planCorrection(input: CorrectionInput): PlannedChange | "unchanged" {
  const { ops, range } = input;
  const plan = planProofread(ops as Op[], range, input.corrected);
  if (plan === null) return "unchanged";
  const change = new Delta(plan.changeOps);
  const after = changedDocument(ops, change, CORRECTION_TOO_LARGE);
  const before = insertedText(ops);
  const text = insertedText(after.ops);
  const spanLength = range.length + text.length - before.length;
  const spanText = text.slice(range.index, range.index + spanLength);
  const credits = rangeCredits(input.attribution, before, range);
  const moved = reconcileAttribution(input.attribution, before, text, change);
  const additions: TextSpan[] = plan.additions.map((added) => ({
    start: added.index,
    end: added.index + added.text.length,
  }));
  const contribution = {
    ...contributionOf({ ...input, credits }, spanText),
    kind: "correction" as const,
  };
  const attribution = recordContribution(moved, contribution, range.index, spanText, additions);
  return { change, attribution, caret: plan.caretIndex };
}

/** The block formats of a line, as Quill keeps them on its closing line end. */
export type LineFormats = Readonly<Record<string, unknown>>;

/**
 * A news summary at `index` of the editor text: on a line of its own, followed by the linked
 * source line of the article; null for a blank or over-long summary. Fails for an article
 * whose citation fields are invalid.
 *
 * `lineFormats` are those of the line at `index`, which keeps them: at a line end the summary
 * and its source line follow the line with plain line ends; inside a line the first part's new
 * line end takes the formats as Enter gives them, and a page break stays with the first part.
 */
export function newsInsertion(
  text: string,
  index: number,
  summary: string,
  article: unknown,
  lineFormats: LineFormats = {},
): PlannedInsertion | null {
  const body = normalizeLineEnds(summary.trim());
  if (isBlank(body) || body.length > MAX_ANSWER) return null;
  const atLineEnd = text[index] === "\n";
  const formatted = Object.keys(lineFormats).length > 0;
  // An empty plain line takes the summary in; one with formats is kept as it is.
  const lead = (index > 0 && text[index - 1] !== "\n") || (atLineEnd && formatted);
  const line = newsSourceLine(article);
  const change = new Delta().retain(index);
  if (lead) change.insert("\n", formatted ? { ...lineFormats } : undefined);
  change.insert(`${body}\n`).insert(line, { link: articleSource(article).sourceUrl });
  if (!atLineEnd) change.insert("\n");
  const moved = lead ? movedFormats(lineFormats, atLineEnd) : null;
  if (moved !== null) change.retain(lineEndAfter(text, index) - index).retain(1, moved);
  const inserted = (lead ? 1 : 0) + body.length + 1 + line.length + (atLineEnd ? 0 : 1);
  return { change, index: index + (lead ? 1 : 0), text: body, caret: index + inserted };
}

/**
 * What the line's own line end loses once a new one before it took the line's formats: all of
 * them when it now closes the source line, else only a page break, which one line starts.
 */
function movedFormats(formats: LineFormats, atLineEnd: boolean): Record<string, null> | null {
  const names = Object.keys(formats).filter((name) => atLineEnd || name === "page-break");
  return names.length === 0 ? null : Object.fromEntries(names.map((name) => [name, null]));
}

/** The index of the line end that closes the line at `index`. */
function lineEndAfter(text: string, index: number): number {
  const found = text.indexOf("\n", index);
  return found === -1 ? text.length : found;
}

/** A news summary's change with the attribution only moved through it (no contribution). */
export function planNewsSummary(
  ops: readonly Op[],
  attribution: Attribution,
  insertion: PlannedInsertion,
): PlannedChange {
  const after = changedDocument(ops, insertion.change, NEWS_TOO_LARGE);
  const moved = reconcileAttribution(
    attribution,
    insertedText(ops),
    insertedText(after.ops),
    insertion.change,
  );
  return { change: insertion.change, attribution: moved, caret: insertion.caret };
}
