// Reconciling works only on the tokens near a change when the state is the one it last made;
// played against the same edits, that must give exactly what a pass over every token gives.
import { describe, expect, it } from "vitest";
import { emptyAttribution, type Attribution, type ChangeOp } from "../../model/attribution";
import { hasPendingTokens, reconcileAttribution } from "../../model/attribution-edits";
import { attributedRanges } from "../../model/attribution-ranges";
import { declareContribution, recordContribution } from "../../model/attribution-recording";
import {
  applyChange,
  diffChange,
  invertChange,
  recorded,
  request,
  TIME,
} from "../../../tests/document-fixtures";
import { seededRandom } from "../../../tests/seeded-random";
import { restoreAttribution } from "./attribution-history";

type Reconcile = typeof reconcileAttribution;

/** A state the reconciler has not just made, so it walks every token. */
const wholePass: Reconcile = (state, oldText, newText, change) =>
  reconcileAttribution({ ...state }, oldText, newText, change);

const PIECES = ["a", "ş", "kelime", " ", "  ", "\n", ".", ", ", "😀", "e\u0301", "Yapay zekâ"];
const AI_TEXT = "Bu metin, bir modelin yazdığı; kısa sözcükler ve virgüller: çok. ";

interface Step {
  what: string;
  text: string;
  state: Attribution;
}

interface UndoStep {
  change: ChangeOp[];
  base: string;
  before: Attribution;
  after: Attribution;
}

/**
 * Plays one seeded run of edits with the given reconciler: typing and deleting at token
 * edges and across them, replacements, changes of two separate spans at once, model
 * insertions, declarations, and undo and redo as the page replays them.
 */
function play(seed: number, reconcile: Reconcile, steps: number): Step[] {
  const next = seededRandom(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)]!;
  const piece = (): string =>
    Array.from({ length: 1 + Math.floor(next() * 4) }, () => pick(PIECES)).join("");
  let text = "Giriş.\n";
  let state = emptyAttribution();
  let made = 0;
  const undo: UndoStep[] = [];
  const redo: UndoStep[] = [];
  const played: Step[] = [];

  const apply = (change: ChangeOp[]): void => {
    const after = applyChange(text, change);
    state = reconcile(state, text, after, change);
    text = after;
  };
  const insertAI = (at: number, contribution: string): void => {
    apply(at > 0 ? [{ retain: at }, { insert: contribution }] : [{ insert: contribution }]);
    const id = `c${made++}`;
    const entry = recorded(id, contribution, { request: request({ requestId: id }) });
    state = recordContribution(state, entry, at, contribution);
  };
  // A position at a token's edge most of the time, anywhere otherwise.
  const position = (): number => {
    const tokens = state.tokens;
    if (tokens.length === 0 || next() < 0.3) return Math.floor(next() * text.length);
    const token = pick(tokens);
    return Math.min(text.length - 1, next() < 0.5 ? token.start : token.end);
  };
  const edit = (change: ChangeOp[]): void => {
    const base = text;
    const before = state;
    apply(change);
    undo.push({ change, base, before, after: state });
    redo.length = 0;
  };

  for (let i = 0; i < 3; i++) insertAI(text.length - 1, AI_TEXT.repeat(1 + i));
  for (let n = 0; n < steps; n++) {
    if (!text.endsWith("\n")) break;
    const choice = next();
    const at = position();
    let what: string;
    if (choice < 0.3) {
      what = "type";
      edit(at > 0 ? [{ retain: at }, { insert: piece() }] : [{ insert: piece() }]);
    } else if (choice < 0.5) {
      if (at >= text.length - 1) continue;
      what = "delete";
      const length = 1 + Math.floor(next() * Math.min(15, text.length - 1 - at));
      edit(at > 0 ? [{ retain: at }, { delete: length }] : [{ delete: length }]);
    } else if (choice < 0.6) {
      what = "replace";
      const cut = Math.min(text.length - 1, at + Math.floor(next() * 6));
      edit(diffChange(text, `${text.slice(0, at)}${piece()}${text.slice(cut)}`));
    } else if (choice < 0.67) {
      what = "two spans";
      const second = Math.max(at + 2, Math.min(text.length - 1, position()));
      if (second >= text.length - 1) continue;
      edit([{ retain: at }, { delete: 1 }, { retain: second - at - 1 }, { insert: piece() }]);
    } else if (choice < 0.77) {
      const step = undo.pop();
      if (step === undefined || text !== applyChange(step.base, step.change)) continue;
      what = "undo";
      const after = step.base;
      const moved = reconcile(state, text, after, invertChange(step.change, step.base));
      state = restoreAttribution(step.before, moved);
      text = after;
      redo.push(step);
    } else if (choice < 0.84) {
      const step = redo.pop();
      if (step === undefined || text !== step.base) continue;
      what = "redo";
      const after = applyChange(text, step.change);
      state = restoreAttribution(step.after, reconcile(state, text, after, step.change));
      text = after;
      undo.push(step);
    } else if (choice < 0.9) {
      what = "model text";
      insertAI(at, piece());
      undo.length = 0;
      redo.length = 0;
    } else if (choice < 0.95) {
      what = "declaration";
      const end = Math.min(text.length - 1, at + 1 + Math.floor(next() * 20));
      try {
        state = declareContribution(state, text, at, end, `d${made++}`, TIME, "Araç");
      } catch {
        // nothing left to declare in the selection: a refusal both runs meet alike
      }
    } else {
      if (at >= text.length - 1) continue;
      what = "format";
      apply([{ retain: at }, { retain: 1, attributes: { bold: true } }]);
    }
    played.push({ what, text, state });
  }
  return played;
}

describe("reconcileAttribution near the change", () => {
  it.each(Array.from({ length: 30 }, (_, i) => i + 1))(
    "seed %i moves every token as a pass over all of them does",
    (seed) => {
      // The whole-pass run first: the near run must keep handing back its own last result.
      const whole = play(seed, wholePass, 200);
      const near = play(seed, reconcileAttribution, 200);
      expect(near.length).toBe(whole.length);
      near.forEach((step, n) => {
        const expected = whole[n]!;
        const where = `step ${n} (${expected.what})`;
        expect(step.text, where).toBe(expected.text);
        expect(step.state.tokens, where).toEqual(expected.state.tokens);
        expect(attributedRanges(step.state, step.text), where).toEqual(
          attributedRanges(expected.state, expected.text),
        );
      });
    },
  );
});

describe("a state whose moved tokens are made on first read", () => {
  const INTRO = "Giriş. ";
  const AI = "Yapay zekâ 😀 yazdı, e\u0301 de.";
  const KEYS: ChangeOp[][] = [
    [{ retain: 2 }, { insert: "x" }],
    [{ retain: 3 }, { insert: "y" }],
    // A deletion across the model's last tokens, its final line end kept.
    [{ retain: INTRO.length + AI.length - 3 }, { delete: 4 }],
  ];

  /** The model's text after the intro, moved through the first `count` changes. */
  function played(reconcile: Reconcile, count: number): { text: string; state: Attribution } {
    let text = `${INTRO}${AI}\n`;
    let state = recordContribution(emptyAttribution(), recorded("c1", AI), INTRO.length, AI);
    for (const change of KEYS.slice(0, count)) {
      const after = applyChange(text, change);
      state = reconcile(state, text, after, change);
      text = after;
    }
    return { text, state };
  }

  it("reads, copies and serialises like a plain state", () => {
    const whole = played(wholePass, 2).state;
    const { state } = played(reconcileAttribution, 2);
    expect(hasPendingTokens(state)).toBe(true);
    expect(JSON.stringify(state)).toBe(JSON.stringify(whole));
    expect(hasPendingTokens(state)).toBe(false);
    expect(structuredClone(state)).toEqual(whole);
    expect({ ...state }.tokens).toBe(state.tokens);
    // Its moved tokens come out frozen: the history keeps such a state without walking them.
    expect(state.tokens.every((token) => Object.isFrozen(token))).toBe(true);
  });

  it("is moved through the next change as a plain state is", () => {
    const whole = played(wholePass, 3);
    const near = played(reconcileAttribution, 3);
    expect(near.text).toBe(whole.text);
    expect(near.state.tokens).toEqual(whole.state.tokens);
    expect(attributedRanges(near.state, near.text)).toEqual(
      attributedRanges(whole.state, whole.text),
    );
  });
});
