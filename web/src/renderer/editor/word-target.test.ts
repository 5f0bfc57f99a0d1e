import { describe, expect, it } from "vitest";
import { MAX_TARGET, selectedWordTarget, wordTargetAt, type WordTarget } from "./word-target";

/** The target of a text, written with "[" and "]" around the selection. */
function selected(marked: string): WordTarget | null {
  const start = marked.indexOf("[");
  const end = marked.indexOf("]") - 1;
  const text = marked.replace("[", "").replace("]", "");
  return selectedWordTarget(text, { index: start, length: end - start });
}

/** The target at "|" in a text. */
function at(marked: string, selection?: { index: number; length: number }): WordTarget | null {
  const position = marked.indexOf("|");
  return wordTargetAt(marked.replace("|", ""), position, selection);
}

describe("selectedWordTarget", () => {
  it.each([
    { marked: "bir[ kelime ]var", want: { start: 4, end: 10, text: "kelime", kind: "word" } },
    { marked: "[yapay zekâ]", want: { start: 0, end: 10, text: "yapay zekâ", kind: "concept" } },
    { marked: "[Ankara’da]", want: { start: 0, end: 9, text: "Ankara’da", kind: "word" } },
    {
      marked: "[Türk-İslam sanatı]",
      want: { start: 0, end: 17, text: "Türk-İslam sanatı", kind: "concept" },
    },
    { marked: "[bir iki üç dört beş altı yedi sekiz]", want: { kind: "concept" } },
    { marked: "[1923 yılı]", want: { kind: "concept" } },
    { marked: "x [𝐀𝐁] y", want: { start: 2, end: 6, text: "𝐀𝐁", kind: "word" } },
  ])("gives a target for $marked", ({ marked, want }) => {
    expect(selected(marked)).toMatchObject(want);
  });

  it.each([
    { name: "nine words", marked: "[bir iki üç dört beş altı yedi sekiz dokuz]" },
    { name: "white space only", marked: "a[   ]b" },
    { name: "punctuation only", marked: "[ — … ]" },
    { name: "a line end", marked: "[satır\nsonu]" },
    { name: "a tab", marked: "[sekme\tvar]" },
    { name: "a trimmed text over the limit", marked: `[${"a".repeat(MAX_TARGET + 1)}]` },
    {
      name: "a selection over the limit with spaces",
      marked: `[${" ".repeat(17)}${"a".repeat(120)}]`,
    },
  ])("gives no target for $name", ({ marked }) => {
    expect(selected(marked)).toBeNull();
  });

  it("allows up to sixteen units of white space around a full-length target", () => {
    expect(selected(`[${" ".repeat(16)}${"a".repeat(120)}]`)).toMatchObject({
      start: 16,
      end: 136,
    });
  });

  it.each([
    { index: -1, length: 2 },
    { index: 0, length: 0 },
    { index: 1.5, length: 2 },
    { index: 0, length: 99 },
    { index: Number.NaN, length: 2 },
  ])("gives no target for the selection %j", (selection) => {
    expect(selectedWordTarget("kelime", selection)).toBeNull();
  });
});

describe("wordTargetAt", () => {
  it.each([
    { marked: "söz|cük ve", want: "sözcük" },
    { marked: "|sözcük ve", want: "sözcük" },
    { marked: "sözcük| ve", want: "sözcük" },
    { marked: "sözcük |ve", want: "ve" },
    { marked: "Atatürk’ün| evi", want: "Atatürk’ün" },
    { marked: "Ata|türk’ün evi", want: "Atatürk’ün" },
    { marked: "Ankara'|da ve", want: "Ankara'da" },
    { marked: "öz-|eleştiri", want: "öz-eleştiri" },
    { marked: "söz|’ ve", want: "söz" },
    { marked: "söz’| ve", want: null },
    { marked: "snake_|case", want: "snake_case" },
    { marked: "😀 𝐀|𝐁 x", want: "𝐀𝐁" },
    { marked: "a  | b", want: null },
    { marked: "…|", want: null },
    { marked: "|", want: null },
  ])("gives $want at $marked", ({ marked, want }) => {
    expect(at(marked)?.text ?? null).toBe(want);
  });

  it("gives the whole word with its UTF-16 span and kind word", () => {
    expect(at("Bu İstanbul’daki| ev")).toEqual({
      start: 3,
      end: 16,
      text: "İstanbul’daki",
      kind: "word",
    });
  });

  it("prefers a selection that covers the position, at either edge", () => {
    const text = "yapay zekâ modeli";
    const selection = { index: 0, length: 10 };
    for (const position of [0, 4, 10]) {
      expect(wordTargetAt(text, position, selection)).toMatchObject({
        text: "yapay zekâ",
        kind: "concept",
      });
    }
    expect(wordTargetAt(text, 12, selection)).toMatchObject({ text: "modeli", kind: "word" });
  });

  it("finds a word of the full length but not one longer", () => {
    const longest = "a".repeat(MAX_TARGET);
    expect(at(`x ${longest.slice(0, 60)}|${longest.slice(60)} y`)?.text).toBe(longest);
    const longer = "a".repeat(MAX_TARGET + 1);
    expect(at(`x ${longer.slice(0, 60)}|${longer.slice(60)} y`)).toBeNull();
  });

  it("gives no target for a word longer than the window around the position", () => {
    const long = "b".repeat(400);
    expect(at(`${long.slice(0, 200)}|${long.slice(200)}`)).toBeNull();
    // Joined to more word text beyond the window by a joiner.
    const joined = `${"c".repeat(200)}-${"d".repeat(50)}`;
    expect(at(`${joined.slice(0, 230)}|${joined.slice(230)}`)).toBeNull();
  });

  it.each([-1, 0.5, 7, Number.NaN])("gives no target at position %s", (position) => {
    expect(wordTargetAt("kelime", position)).toBeNull();
  });
});
