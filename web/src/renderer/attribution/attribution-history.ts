// Attribution snapshots kept per undo step, so that undo and redo bring a document's
// attribution back together with its text. The editor's history module keeps its steps as
// stack items; each item gets an entry here (the attribution before and after the step) in a
// weak map, so an entry lives exactly as long as its item. The module's record, change and
// clear operations are wrapped in place: its key bindings and buttons reach them unchanged.
//
// A snapshot is the attribution itself, frozen (its lists walked, not frozen), not a copy: every change of an attribution
// makes a new object (the model's functions never write into their input), so consecutive
// steps share what they did not change, and a step costs no copy of every token.

import type { Attribution, AttributionToken, Contribution } from "../../model/attribution";
import { hasPendingTokens } from "../../model/attribution-edits";

/** The attribution before and after one undo step; none before start-up. */
export interface HistoryEntry {
  before: Attribution | null;
  after: Attribution | null;
}

/** The parts of the editor's history module that the snapshots follow. */
export interface UndoHistory {
  stack: { undo: object[]; redo: object[] };
  lastRecorded: number;
  record(...change: never[]): void;
  change(source: "undo" | "redo", dest: "undo" | "redo"): void;
  clear(): void;
}

/** What the application module gives the history. */
export interface AttributionHistoryOptions {
  /** The active document's attribution, none before start-up. */
  get(): Attribution | null | undefined;
  /** Stores the snapshot an undo or redo replays, for the text-change handler; null clears it. */
  setPending(snapshot: Attribution | null): void;
}

/** What the text-change handler and the application module call. */
export interface AttributionHistory {
  /** Called by the text-change handler once the attribution follows the change. */
  afterChange(): void;
  /** Clears the undo history with every snapshot. */
  clear(): void;
}

/** Lists whose members were frozen here; they are never changed once made, as states are. */
const walked = new WeakSet<object>();
/** The last list walked: a new token list shares most members with it at the same places. */
let lastList: readonly unknown[] = [];

/**
 * Freezes a value and everything it holds. A frozen object was frozen here with all it holds,
 * so the walk stops there: the parts a new state shares with an older one cost nothing.
 * Lists are walked but left unfrozen: WebKit keeps a frozen array as a sparse map, and every
 * later pass over 25,000 tokens of one would cost many times a plain array's.
 */
function deepFreeze(value: unknown): void {
  if (typeof value !== "object" || value === null) return;
  if (Array.isArray(value)) {
    if (walked.has(value)) return;
    walked.add(value);
    const previous = lastList;
    lastList = value;
    for (let k = 0; k < value.length; k++) {
      if (value[k] !== previous[k]) deepFreeze(value[k]);
    }
    return;
  }
  if (Object.isFrozen(value)) return;
  Object.freeze(value);
  const record = value as Record<string, unknown>;
  for (const key in record) {
    const member = record[key];
    if (typeof member === "object" && member !== null) deepFreeze(member);
  }
}

/** The state itself, frozen; none before start-up. */
export function snapshot(state: Attribution | null | undefined): Attribution | null {
  if (state === null || state === undefined) return null;
  if (Object.isFrozen(state) || !hasPendingTokens(state)) {
    deepFreeze(state);
    return state;
  }
  // Its token list is made frozen when first read; reading it here would make it on every key.
  for (const key of Object.keys(state) as (keyof Attribution)[]) {
    if (key !== "tokens") deepFreeze(state[key]);
  }
  Object.freeze(state);
  return state;
}

/**
 * The module's own merge delay, so that snapshots merge exactly as its steps do. Quill types
 * its options as protected; they are the configuration the module was built with.
 */
function mergeDelay(history: UndoHistory): number {
  return (history as unknown as { options: { delay: number } }).options.delay;
}

/** Wraps the history's record, change and clear so that every step carries its snapshots. */
export function attachAttributionHistory(
  history: UndoHistory,
  options: AttributionHistoryOptions,
): AttributionHistory {
  let entries = new WeakMap<object, HistoryEntry>();
  let justRecorded: object | null = null;
  let replaying = false;
  const record = history.record.bind(history);
  const change = history.change.bind(history);
  const clear = history.clear.bind(history);

  // Runs before the text-change handler, so `get` still answers the attribution before it.
  history.record = (...args: never[]): void => {
    const undo = history.stack.undo;
    const previous = undo[undo.length - 1];
    const previousEntry = previous === undefined ? undefined : entries.get(previous);
    const known = new Set(undo);
    const lastRecorded = history.lastRecorded;
    const mergeable = previous !== undefined && lastRecorded + mergeDelay(history) > Date.now();
    const before = snapshot(options.get());
    record(...args);
    const top = history.stack.undo[history.stack.undo.length - 1];
    if (top === undefined || known.has(top)) return;
    const merged =
      mergeable &&
      history.lastRecorded === lastRecorded &&
      !history.stack.undo.includes(previous as object);
    const start = merged && previousEntry !== undefined ? previousEntry.before : before;
    entries.set(top, { before: start, after: start });
    justRecorded = top;
  };

  history.change = (source, dest): void => {
    const item = history.stack[source][history.stack[source].length - 1];
    if (item === undefined) return change(source, dest);
    const entry = entries.get(item);
    const destTop = history.stack[dest][history.stack[dest].length - 1];
    replaying = true;
    options.setPending(entry === undefined ? null : source === "undo" ? entry.before : entry.after);
    try {
      change(source, dest);
      const inverse = history.stack[dest][history.stack[dest].length - 1];
      if (entry !== undefined && inverse !== undefined && inverse !== destTop) {
        entries.set(inverse, entry);
      }
    } finally {
      options.setPending(null);
      replaying = false;
    }
  };

  history.clear = (): void => {
    clear();
    entries = new WeakMap();
    justRecorded = null;
    options.setPending(null);
  };

  return {
    afterChange(): void {
      if (replaying || justRecorded === null) return;
      const entry = entries.get(justRecorded);
      if (entry !== undefined && history.stack.undo.includes(justRecorded)) {
        entry.after = snapshot(options.get());
      }
      justRecorded = null;
    },
    clear(): void {
      history.clear();
    },
  };
}

/**
 * The attribution after an undo or redo step: the step's snapshot, keeping the current
 * presentation, disclosure flag and model colours. Declarations are kept in their current
 * version, or dropped with their tokens when they no longer exist, since declaring is not an
 * undo step. Contributions made since the snapshot are appended: declarations with their
 * tokens, the others with tokens collapsed to their start. `current` has already been moved
 * through the replayed change. The result shares contributions and tokens with its inputs.
 */
export function restoreAttribution(snapshot: Attribution, current: Attribution): Attribution {
  const now = new Map(current.contributions.map((entry) => [entry.id, entry]));
  const kept = new Set<string>();
  const contributions: Contribution[] = [];
  for (const entry of snapshot.contributions) {
    const latest = entry.kind === "declared" ? now.get(entry.id) : entry;
    if (latest === undefined || latest.kind !== entry.kind) continue;
    contributions.push(latest);
    kept.add(entry.id);
  }
  const tokens: AttributionToken[] = snapshot.tokens.filter((token) =>
    kept.has(token.contributionId),
  );
  const added = new Map<string, Contribution>();
  for (const entry of current.contributions) {
    if (kept.has(entry.id)) continue;
    contributions.push(entry);
    added.set(entry.id, entry);
  }
  for (const token of current.tokens) {
    const owner = added.get(token.contributionId);
    if (owner === undefined) continue;
    tokens.push(owner.kind === "declared" ? token : { ...token, end: token.start });
  }
  const result: Attribution = {
    version: 1,
    contributions,
    tokens,
    presentation: current.presentation,
    disclosure: current.disclosure,
  };
  if (current.modelColors !== undefined) result.modelColors = current.modelColors;
  return result;
}
