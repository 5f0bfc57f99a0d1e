import Delta, { type Op } from "quill-delta";
import { describe, expect, it } from "vitest";
import {
  FIND_REPLACE_MAX_OPS,
  FIND_REPLACE_MAX_TEXT,
  findLiteralMatches,
  planLiteralReplace,
  type FindOptions,
} from "./find-replace";

const DOT_ABOVE = "\u0307";
const DOT_BELOW = "\u0323";
const GRAVE_BELOW = "\u0316";

/** The matched texts, so a wrong UTF-16 position shows as a wrong slice. */
function found(text: string, query: string, options: FindOptions = {}) {
  return findLiteralMatches(text, query, options).map((match) => ({
    ...match,
    text: text.slice(match.index, match.index + match.length),
  }));
}

/** The document after the plan's change, as the editor would hold it. */
function applied(ops: Op[], changeOps: Op[]): Op[] {
  return new Delta(ops).compose(new Delta(changeOps)).ops;
}

describe("findLiteralMatches", () => {
  it.each([
    // Turkish dotless and dotted i
    { text: "Işık ışık İpek ipek\n", query: "ı", want: [0, 2, 5, 7] },
    { text: "Işık ışık İpek ipek\n", query: "I", want: [0, 2, 5, 7] },
    { text: "Işık ışık İpek ipek\n", query: "i", want: [10, 15] },
    { text: "Işık ışık İpek ipek\n", query: "İ", want: [10, 15] },
    { text: "Işık ışık İpek ipek\n", query: "İPEK", want: [10, 15] },
    // characters before the match that take two units
    { text: "😀 ISTANBUL istanbul\n", query: "ıstanbul", want: [3] },
    { text: "😀 ISTANBUL istanbul\n", query: "İstanbul", want: [12] },
    // no overlaps: the scan continues after each occurrence
    { text: "aaaa\n", query: "aa", want: [0, 2] },
    { text: "aaaaa\n", query: "aa", want: [0, 2] },
    // the final line end is not searched, inner ones are
    { text: "a\nb\n", query: "\n", want: [1] },
    { text: "a\n", query: "a\n", want: [] },
    // a word-final sigma is still the letter searched for
    { text: "ΟΔΟΣ οδός\n", query: "Σ", want: [3, 8] },
    { text: "ΟΔΟΣΟ\n", query: "οδος", want: [0] },
  ])("finds $query in $text without case", ({ text, query, want }) => {
    expect(findLiteralMatches(text, query).map((match) => match.index)).toEqual(want);
  });

  it.each([
    { text: "Işık ışık\n", query: "ı", want: [2, 5, 7] },
    { text: "İpek ipek\n", query: "i", want: [5] },
    { text: "ΟΔΟΣ\n", query: "σ", want: [] },
  ])("finds only the exact letters of $query with case", ({ text, query, want }) => {
    const options = { caseSensitive: true };
    expect(findLiteralMatches(text, query, options).map((match) => match.index)).toEqual(want);
  });

  it("reports matches over a shortened fold at their original UTF-16 positions", () => {
    // "I" with a dot above folds to one unit; the positions after it must not drift.
    const istanbul = `I${DOT_ABOVE}stanbul`;
    const igdir = `I${DOT_ABOVE}ğdır`;
    const text = `x ${istanbul} 😀 ${igdir} ığdır\n`;
    const at = (part: string) => ({ index: text.indexOf(part), length: part.length, text: part });
    expect(found(text, "istanbul")).toEqual([at(istanbul)]);
    expect(found(text, "ığdır")).toEqual([at("ığdır")]);
    expect(found(text, "İĞDIR")).toEqual([at(igdir)]);
    expect(found(text, "i")).toEqual([
      at(istanbul.slice(0, 2)),
      { ...at(igdir), length: 2, text: igdir.slice(0, 2) },
    ]);
  });

  it("skips an occurrence that starts inside a shortened sequence", () => {
    // "I", a mark below and a dot above fold to "i" and the mark below.
    const text = `I${GRAVE_BELOW}${DOT_ABOVE}a ${GRAVE_BELOW}a\n`;
    expect(found(text, `${GRAVE_BELOW}a`)).toEqual([
      { index: 5, length: 2, text: `${GRAVE_BELOW}a` },
    ]);
    expect(found(text, `i${GRAVE_BELOW}a`)).toEqual([
      { index: 0, length: 4, text: text.slice(0, 4) },
    ]);
  });

  it("keeps combining marks that do not change length in place", () => {
    const text = `ṣ s${DOT_BELOW} S${DOT_BELOW}\n`;
    expect(found(text, `s${DOT_BELOW}`).map((match) => match.index)).toEqual([2, 5]);
    expect(found(text, "ṣ").map((match) => match.index)).toEqual([0]);
  });

  it.each([
    { query: "", options: {} },
    { query: "", options: { caseSensitive: true } },
    { query: "yok", options: {} },
  ])("finds nothing for $query", ({ query, options }) => {
    expect(findLiteralMatches("metin\n", query, options)).toEqual([]);
  });

  it("allows exactly fifty thousand matches", () => {
    const text = "a".repeat(FIND_REPLACE_MAX_OPS) + "\n";
    expect(findLiteralMatches(text, "A")).toHaveLength(FIND_REPLACE_MAX_OPS);
  });

  it.each([
    {
      name: "one match too many",
      text: "a ".repeat(FIND_REPLACE_MAX_OPS + 1) + "\n",
      query: "a",
      message: "Arama elli bin eşleşme sınırını aşıyor. Daha uzun bir metin ara.",
    },
    {
      name: "a text without its final line end",
      text: "metin",
      query: "m",
      message: "Belgenin son yapısal satır sonu eksik.",
    },
    {
      name: "an empty text",
      text: "",
      query: "",
      message: "Belgenin son yapısal satır sonu eksik.",
    },
    {
      name: "a lone surrogate in the text",
      text: "a\ud83d b\n",
      query: "a",
      message: "Metin geçersiz bir Unicode karakteri içeriyor.",
    },
    {
      name: "a lone low surrogate in the query",
      text: "a\n",
      query: "\ude00",
      message: "Metin geçersiz bir Unicode karakteri içeriyor.",
    },
    {
      name: "a text over two million units",
      text: "a".repeat(FIND_REPLACE_MAX_TEXT) + "\n",
      query: "a",
      message: "Metin iki milyon karakter sınırını aşıyor veya geçersiz.",
    },
    {
      name: "a query that is not text",
      text: "a\n",
      query: 7,
      message: "Metin iki milyon karakter sınırını aşıyor veya geçersiz.",
    },
  ])("refuses $name", ({ text, query, message }) => {
    expect(() => findLiteralMatches(text, query as string)).toThrow(message);
  });

  it.each([{ caseSensitive: "yes" }, { caseSensitive: null }, "case", null])(
    "refuses the option %j",
    (options) => {
      expect(() => findLiteralMatches("a\n", "a", options as FindOptions)).toThrow(
        "Arama seçeneği geçersiz.",
      );
    },
  );
});

describe("planLiteralReplace", () => {
  const plain = (text: string): Op[] => [{ insert: text }];

  it("replaces every match as one change and puts the caret after the last one", () => {
    const ops = plain("kedi Kedi KEDİ kedicik\n");
    const plan = planLiteralReplace(ops, "kedi", "köpek")!;
    expect(plan.replacedCount).toBe(4);
    expect(plan.matches.map((match) => match.index)).toEqual([0, 5, 10, 15]);
    expect(applied(ops, plan.changeOps)).toEqual(plain("köpek köpek köpek köpekcik\n"));
    expect(plan.caretIndex).toBe(23);
  });

  it("replaces only the chosen match", () => {
    const ops = plain("bir bir bir\n");
    const plan = planLiteralReplace(ops, "bir", "iki", { matchIndex: 1 })!;
    expect(plan.replacedCount).toBe(1);
    expect(plan.matches).toHaveLength(3);
    expect(applied(ops, plan.changeOps)).toEqual(plain("bir iki bir\n"));
    expect(plan.caretIndex).toBe(7);
  });

  it("counts the caret in the changed text when replacements change length", () => {
    const ops = plain("ab ab ab\n");
    expect(planLiteralReplace(ops, "ab", "")!.caretIndex).toBe(2);
    expect(planLiteralReplace(ops, "ab", "uzun")!.caretIndex).toBe(14);
    expect(planLiteralReplace(ops, "ab", "x\ny", { matchIndex: 1 })!.caretIndex).toBe(6);
  });

  it.each([
    { name: "every match already equal", text: "x x\n", replacement: "x", options: {} },
    {
      name: "case-sensitive matches equal",
      text: "x X x\n",
      replacement: "x",
      options: { caseSensitive: true },
    },
    {
      name: "the chosen match already equal",
      text: "x X x\n",
      replacement: "X",
      options: { matchIndex: 1 },
    },
    { name: "no match", text: "y\n", replacement: "z", options: {} },
  ])("gives no plan for $name", ({ text, replacement, options }) => {
    expect(planLiteralReplace(plain(text), "x", replacement, options)).toBeNull();
  });

  it("skips matches already equal to the replacement and counts the rest", () => {
    const ops = plain("Ankara ankara ANKARA\n");
    const plan = planLiteralReplace(ops, "ankara", "Ankara")!;
    expect(plan.replacedCount).toBe(2);
    expect(plan.matches).toHaveLength(3);
    expect(applied(ops, plan.changeOps)).toEqual(plain("Ankara Ankara Ankara\n"));
  });

  it("gives a new line inside a heading the heading's block format", () => {
    const ops: Op[] = [
      { insert: "Giriş" },
      { insert: "\n", attributes: { header: 1, align: "center" } },
      { insert: "Metin\n" },
    ];
    const plan = planLiteralReplace(ops, "iş", "i\nş")!;
    expect(applied(ops, plan.changeOps)).toEqual([
      { insert: "Giri" },
      { insert: "\n", attributes: { header: 1, align: "center" } },
      { insert: "ş" },
      { insert: "\n", attributes: { header: 1, align: "center" } },
      { insert: "Metin\n" },
    ]);
  });

  it("gives the replacement the editable inline formats of the match's first character", () => {
    const ops: Op[] = [
      { insert: "çok " },
      { insert: "ka", attributes: { bold: true, color: "#aa0000", header: 2 } },
      { insert: "lın", attributes: { italic: true } },
      { insert: " söz", attributes: { color: "red" } },
      { insert: "\n", attributes: { list: "bullet", color: "#00ff00" } },
    ];
    const plan = planLiteralReplace(ops, "kalın söz", "güçlü\nsöz")!;
    expect(applied(ops, plan.changeOps)).toEqual([
      { insert: "çok " },
      { insert: "güçlü", attributes: { bold: true, color: "#aa0000" } },
      { insert: "\n", attributes: { list: "bullet" } },
      { insert: "söz", attributes: { bold: true, color: "#aa0000" } },
      { insert: "\n", attributes: { list: "bullet", color: "#00ff00" } },
    ]);
  });

  it("takes each match's formats from its own line and operation", () => {
    const ops: Op[] = [
      { insert: "a", attributes: { bold: true } },
      { insert: "\n", attributes: { header: 1 } },
      { insert: "a", attributes: { italic: true } },
      { insert: "\n", attributes: { blockquote: true } },
    ];
    const plan = planLiteralReplace(ops, "a", "b\n")!;
    expect(applied(ops, plan.changeOps)).toEqual([
      { insert: "b", attributes: { bold: true } },
      { insert: "\n\n", attributes: { header: 1 } },
      { insert: "b", attributes: { italic: true } },
      { insert: "\n\n", attributes: { blockquote: true } },
    ]);
  });

  // The editor applies a change of inserts ahead of their deletes in one pass, and its
  // history inverts it op by op: the plan gives what Delta's push would have left.
  it.each([
    { name: "neighbouring matches", ops: plain("aaaa bab\n"), query: "a", replacement: "c" },
    { name: "an empty replacement", ops: plain("ab ab\n"), query: "ab", replacement: "" },
    {
      name: "formatted neighbours",
      ops: [{ insert: "aab", attributes: { bold: true } }, { insert: "a\n" }],
      query: "a",
      replacement: "c",
    },
    {
      name: "line ends",
      ops: [
        { insert: "xax" },
        { insert: "\n", attributes: { header: 1 } },
        { insert: "aa", attributes: { italic: true } },
        { insert: "\n" },
      ],
      query: "a",
      replacement: "\nb\n",
    },
  ])("gives its change over $name in Delta's own form", ({ ops, query, replacement }) => {
    const { changeOps } = planLiteralReplace(ops, query, replacement)!;
    const pushed = changeOps.reduce((delta, op) => delta.push({ ...op }), new Delta()).chop();
    expect(changeOps).toEqual(pushed.ops);
  });

  it("keeps the positions of a shortened fold when replacing", () => {
    const ops = plain(`😀 I${DOT_ABOVE}ğdır ve ığdır\n`);
    const plan = planLiteralReplace(ops, "iğdır", "Iğdır")!;
    expect(applied(ops, plan.changeOps)).toEqual(plain("😀 Iğdır ve ığdır\n"));
  });

  const heading = (text: string): Op[] => [
    { insert: text },
    { insert: "\n", attributes: { header: 1 } },
  ];

  it.each([
    {
      name: "a carriage return in the replacement",
      ops: plain("a\n"),
      replacement: "b\r\nc",
      options: {},
      message: "Yeni satır için yalnız LF satır sonu kullanılabilir.",
    },
    {
      name: "a match index past the matches",
      ops: plain("a a\n"),
      replacement: "b",
      options: { matchIndex: 2 },
      message: "Değiştirilecek eşleşme geçersiz.",
    },
    {
      name: "a negative match index",
      ops: plain("a a\n"),
      replacement: "b",
      options: { matchIndex: -1 },
      message: "Değiştirilecek eşleşme geçersiz.",
    },
    {
      name: "a fractional match index",
      ops: plain("a a\n"),
      replacement: "b",
      options: { matchIndex: 0.5 },
      message: "Değiştirilecek eşleşme geçersiz.",
    },
    {
      name: "a result over two million units",
      ops: plain("a".repeat(40_000) + "b".repeat(500_000) + "\n"),
      replacement: "c".repeat(40),
      options: {},
      message: "Değiştirme belgenin iki milyon karakter sınırını aşıyor.",
    },
    {
      // Each match becomes a keep, an insert and a delete.
      name: "a change over fifty thousand operations",
      ops: heading("a ".repeat(20_000)),
      replacement: "\n",
      options: {},
      message: "Değiştirme elli bin işlem sınırını aşıyor.",
    },
    {
      // Each new heading line end splits the plain text: two more operations per match.
      name: "a result over fifty thousand operations",
      ops: [
        ...Array.from({ length: 45_000 }, (_, i) =>
          i % 2 === 0 ? { insert: "x", attributes: { bold: true } } : { insert: "x" },
        ),
        ...heading("a ".repeat(6_000)),
      ],
      replacement: "\n",
      options: {},
      message: "Sonucun biçim yoğunluğu elli bin işlem sınırını aşıyor.",
    },
  ])("refuses $name", ({ ops, replacement, options, message }) => {
    expect(() => planLiteralReplace(ops, "a", replacement, options)).toThrow(message);
  });

  it.each([
    {
      name: "no array",
      ops: { ops: [] },
      message: "Belgenin işlem yapısı geçersiz veya elli bin sınırını aşıyor.",
    },
    {
      name: "too many operations",
      ops: Array.from({ length: FIND_REPLACE_MAX_OPS + 1 }, () => ({ insert: "a\n" })),
      message: "Belgenin işlem yapısı geçersiz veya elli bin sınırını aşıyor.",
    },
    {
      name: "an embed",
      ops: [{ insert: { image: "x.png" } }, { insert: "\n" }],
      message: "Belge yalnızca metin içerebilir.",
    },
    {
      name: "a retain",
      ops: [{ retain: 1 }, { insert: "\n" }],
      message: "Belge yalnızca metin içerebilir.",
    },
    {
      name: "an extra key",
      ops: [{ insert: "a\n", id: 1 }],
      message: "Belge yalnızca metin içerebilir.",
    },
    { name: "a null operation", ops: [null], message: "Belge yalnızca metin içerebilir." },
    {
      name: "text over two million units",
      ops: [{ insert: "a".repeat(FIND_REPLACE_MAX_TEXT) }, { insert: "\n" }],
      message: "Belge iki milyon karakter sınırını aşıyor.",
    },
    {
      name: "an unknown format",
      ops: [{ insert: "a\n", attributes: { image: "x" } }],
      message: "Belgenin biçim bilgisi geçersiz.",
    },
    {
      name: "an unsafe link",
      ops: [{ insert: "a\n", attributes: { link: "javascript:x" } }],
      message: "Belgenin biçim bilgisi geçersiz.",
    },
    {
      name: "attributes as a list",
      ops: [{ insert: "a\n", attributes: ["bold"] }],
      message: "Belgenin biçim bilgisi geçersiz.",
    },
    {
      name: "no final line end",
      ops: [{ insert: "a" }],
      message: "Belgenin son yapısal satır sonu eksik.",
    },
  ])("refuses a document with $name", ({ ops, message }) => {
    expect(() => planLiteralReplace(ops as unknown[], "a", "b")).toThrow(message);
  });

  it("replaces in a stored value the editor cannot produce but keeps it out of the replacement", () => {
    const ops: Op[] = [{ insert: "eski\n", attributes: { color: "red", bold: true } }];
    const plan = planLiteralReplace(ops, "eski", "yeni")!;
    expect(applied(ops, plan.changeOps)).toEqual([
      { insert: "yeni", attributes: { bold: true } },
      { insert: "\n", attributes: { color: "red", bold: true } },
    ]);
  });
});
