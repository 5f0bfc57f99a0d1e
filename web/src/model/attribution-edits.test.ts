import { describe, expect, it } from "vitest";
import { emptyAttribution, type ChangeOp } from "./attribution";
import { editsFromChange, mapPosition, reconcileAttribution } from "./attribution-edits";
import { attributedRanges, hasEditedContribution } from "./attribution-ranges";
import { recordContribution } from "./attribution-recording";
import { validateAttribution } from "./document-codec";
import {
  applyChange,
  diffChange,
  Editing,
  invertChange,
  recorded,
} from "../../tests/document-fixtures";
import { seededRandom } from "../../tests/seeded-random";

describe("editsFromChange and mapPosition", () => {
  it("joins adjacent delete and insert operations into one edit", () => {
    const edits = editsFromChange("abcdef", "aXYdef", [
      { retain: 1 },
      { delete: 2 },
      { insert: "XY" },
    ]);
    expect(edits).toEqual([{ oldStart: 1, oldEnd: 3, newStart: 1, newEnd: 3, text: "XY" }]);
  });

  it("falls back to the common ends when the change does not fit the texts", () => {
    const edits = editsFromChange("abcdef", "abXdef", [
      { retain: 4 },
      { insert: "Q" },
      { delete: 7 },
    ]);
    expect(edits).toEqual([{ oldStart: 2, oldEnd: 3, newStart: 2, newEnd: 3, text: "X" }]);
  });

  it.each([
    [0, "left", 0],
    [2, "left", 2],
    [2, "right", 5],
    [3, "left", 2],
    [3, "right", 5],
    [4, "right", 5],
    [6, "left", 7],
  ] as const)("maps %i with affinity %s to %i", (position, affinity, expected) => {
    const edits = [{ oldStart: 2, oldEnd: 4, newStart: 2, newEnd: 5, text: "XYZ" }];
    expect(mapPosition(edits, position, affinity)).toBe(expected);
  });
});

describe("reconcileAttribution", () => {
  const sentence = "Yapay zekâ yazdı.";

  function editing(): Editing {
    const editor = new Editing("Giriş.\n", emptyAttribution());
    editor.insertContribution(6, recorded("ai", ` ${sentence}`));
    return editor;
  }

  it.each([
    ["typing inside an AI word", (e: Editing) => e.insert(10, "x"), ["ai: zekâ yazdı."]],
    [
      "typing a letter at the end of an AI word",
      (e: Editing) => e.insert(12, "k"),
      ["ai: zekâ yazdı."],
    ],
    [
      "typing a space after the AI text",
      (e: Editing) => e.insert(24, " "),
      ["ai: Yapay zekâ yazdı."],
    ],
    [
      "a formatting change",
      (e: Editing) => e.change([{ retain: 3, attributes: { bold: true } }]),
      ["ai: Yapay zekâ yazdı."],
    ],
  ])("%s", (_, act, visible) => {
    const editor = editing();
    act(editor);
    expect(editor.visible()).toEqual(visible);
  });

  it("keeps the contribution whole after deleting and re-inserting its sentence", () => {
    const editor = editing();
    const before = editor.state;
    editor.remove(6, sentence.length + 1);
    expect(editor.visible()).toEqual([]);
    expect(editor.state.tokens.every((t) => t.start === 6 && t.end === 6)).toBe(true);
    editor.insert(6, ` ${sentence}`);
    expect(editor.state.tokens).toEqual(before.tokens);
    expect(hasEditedContribution(editor.state, editor.text, "ai")).toBe(false);
  });

  it("follows undo and redo of the insertion", () => {
    const editor = new Editing("Giriş.\n", emptyAttribution());
    const insertion = editor.insert(6, ` ${sentence}`);
    editor.state = recordContribution(
      editor.state,
      recorded("ai", ` ${sentence}`),
      6,
      ` ${sentence}`,
    );
    const recordedState = editor.state;
    const base = editor.text;
    editor.change(invertChange(insertion, "Giriş.\n"));
    expect(editor.text).toBe("Giriş.\n");
    expect(editor.visible()).toEqual([]);
    editor.change(insertion);
    expect(editor.text).toBe(base);
    expect(editor.state.tokens).toEqual(recordedState.tokens);
  });

  it("lets an intact contribution win over an edited later one", () => {
    const editor = new Editing("\n", emptyAttribution());
    editor.insertContribution(0, recorded("a", "one two"));
    editor.insert(7, " three");
    editor.state = recordContribution(editor.state, recorded("b", "two three"), 4, "two three");
    expect(editor.visible()).toEqual(["a:one ", "b:two three"]);
    editor.insert(10, "x");
    expect(editor.visible()).toEqual(["a:one two"]);
  });

  it("keeps the tokens an edit leaves in place as the same objects", () => {
    const text = "alfa beta gama\n";
    const state = recordContribution(
      emptyAttribution(),
      recorded("c", "alfa beta"),
      0,
      "alfa beta",
    );
    const moved = reconcileAttribution(state, text, `${text.slice(0, 5)}X${text.slice(5)}`, [
      { retain: 5 },
      { insert: "X" },
    ]);
    expect(moved.tokens[0]).toBe(state.tokens[0]);
    expect(moved.tokens[2]).not.toBe(state.tokens[2]);
    expect(moved.contributions).toBe(state.contributions);
  });

  it("returns the same state for equal texts", () => {
    const state = recordContribution(emptyAttribution(), recorded("c", "abc"), 0, "abc");
    expect(reconcileAttribution(state, "abc\n", "abc\n", [{ retain: 4 }])).toBe(state);
  });
});

describe("reconcileAttribution under random edits", () => {
  const pieces = ["a", "ş", "kelime", " ", "  ", "\n", ".", ", ", "😀", "e\u0301", "Yapay zekâ"];

  function randomText(next: () => number): string {
    const count = 1 + Math.floor(next() * 6);
    return Array.from({ length: count }, () => pieces[Math.floor(next() * pieces.length)]).join("");
  }

  function step(
    editor: Editing,
    next: () => number,
    history: [ChangeOp[], string][],
    n: number,
  ): void {
    const choice = next();
    const at = Math.floor(next() * (editor.text.length + 1));
    const before = editor.text;
    if (choice < 0.15) {
      const text = randomText(next);
      editor.insertContribution(at, recorded(`c${n}`, text));
    } else if (choice < 0.4) {
      history.push([editor.insert(at, randomText(next)), before]);
    } else if (choice < 0.6 && at < editor.text.length) {
      const length = 1 + Math.floor(next() * Math.min(12, editor.text.length - at));
      history.push([editor.remove(at, length), before]);
    } else if (choice < 0.75) {
      const after = `${before.slice(0, at)}${randomText(next)}${before.slice(at + Math.floor(next() * 5))}`;
      history.push([editor.change(diffChange(before, after)), before]);
    } else if (choice < 0.85 && history.length > 0) {
      const [change, base] = history.pop()!;
      if (applyChange(base, change) === before) editor.change(invertChange(change, base));
    } else {
      editor.change([{ retain: at }, { retain: 3, attributes: { italic: true } }]);
    }
  }

  it.each(Array.from({ length: 40 }, (_, i) => i + 1))(
    "seed %i keeps every token in the text",
    (seed) => {
      const next = seededRandom(seed);
      const editor = new Editing("Başlangıç metni.\n", emptyAttribution());
      const history: [ChangeOp[], string][] = [];
      for (let n = 0; n < 150; n++) {
        step(editor, next, history, n);
        for (const token of editor.state.tokens) {
          expect(
            0 <= token.start && token.start <= token.end && token.end <= editor.text.length,
            `step ${n}`,
          ).toBe(true);
        }
        const ranges = attributedRanges(editor.state, editor.text);
        ranges.forEach((range, i) => {
          expect(range.end > range.start && (i === 0 || ranges[i - 1]!.end <= range.start)).toBe(
            true,
          );
        });
      }
      expect(() => validateAttribution(editor.state, editor.text.length)).not.toThrow();
    },
  );
});
