// Following edits: every token of an attribution moves through an editor change, and the text
// typed into or against a token is claimed by it when it matches.

import type {
  Attribution,
  AttributionToken,
  ChangeOp,
  Contribution,
  EditorChange,
  TextEdit,
  TextSpan,
} from "./attribution";
import { firstCategory, firstUnit, lastCategory, lastUnit } from "./attribution-units";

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
