import Delta, { type Op } from "quill-delta";
import { describe, expect, it } from "vitest";
import {
  expandProofreadScope,
  MAX_DIFF_GAP,
  planCaretInsertion,
  planProofread,
  removalSeparator,
  type ProofreadPlan,
  type TextRange,
} from "./proofread-plan";

const INVALID_RANGE = "Düzeltilecek bölüm geçersiz.";
const INVALID_DOCUMENT = "Düzeltilecek belgenin metin yapısı geçersiz.";
const INVALID_SCOPE = "Düzeltilecek bölüm geçersiz veya 40.000 karakter sınırını aşıyor.";
const INVALID_ANSWER = "Model boş veya geçersiz bir düzeltme döndürdü; metnin korundu.";
const TOO_WIDE =
  "Düzeltme çok geniş veya belirsiz bir değişiklik içeriyor. Metni korumak için daha kısa bir bölüm seçip yeniden deneyebilirsin.";

// U+1D400 and U+1D401: letters outside the basic plane, one surrogate pair each.
const BOLD_A = "\u{1d400}";
const BOLD_B = "\u{1d401}";

describe("planCaretInsertion", () => {
  const line = "alfa beta\n";

  it.each([
    [0, "Söz", { index: 0, text: "Söz " }],
    [line.length - 1, "Söz", { index: 9, text: " Söz" }],
    [5, "Söz", { index: 5, text: "Söz " }],
    [4, "Söz", { index: 4, text: " Söz" }],
    [2, "Söz", { index: 2, text: " Söz " }],
    [-1, "Söz", null],
    [line.length, "Söz", null],
    [1.5, "Söz", null],
    [Number.NaN, "Söz", null],
  ])("at %s of a two-word line", (index, generated, plan) => {
    expect(planCaretInsertion(line, index, generated)).toEqual(plan);
  });

  it("joins one space on each side before and after the space between two words", () => {
    for (const index of [4, 5]) {
      const plan = planCaretInsertion(line, index, "yeni")!;
      const joined = line.slice(0, plan.index) + plan.text + line.slice(plan.index);
      expect(joined).toBe("alfa yeni beta\n");
    }
  });

  it.each([
    ["", 0, "Metin", "Metin"],
    ["a\n", 1, "x\r\ny\rz", " x\ny\nz"],
    ["a\n", 1, "", null],
    ["a\n", 1, " \r\n\t", null],
    ["a\n", 1, "b".repeat(64_000), " " + "b".repeat(64_000)],
    ["a\n", 1, "b".repeat(64_001), null],
    // Counted after CR LF became LF.
    ["\n", 0, "b\r\n".repeat(21_334), "b\n".repeat(21_334)],
  ])("%j at %i with %j", (text, index, generated, planned) => {
    const plan = planCaretInsertion(text, index, generated);
    expect(plan === null ? null : plan.text).toEqual(planned);
  });

  it.each([
    ["kelime|", "yeni", " yeni"],
    ["42|", "yeni", " yeni"],
    ["e\u0301|", "yeni", " yeni"],
    [`${BOLD_A}|`, "yeni", " yeni"],
    ...[".", ",", "!", "?", ";", ":"].map((mark) => [`son${mark}|`, "Yeni", " Yeni"]),
    ["ara-|", "yeni", "yeni"],
    ["(|", "yeni", "yeni"],
    ["kelime |", "yeni", "yeni"],
    ["kelime|", ", dedi", ", dedi"],
    ["kelime|", "_alt", "_alt"],
    ["kelime|", `${BOLD_B}x`, ` ${BOLD_B}x`],
    ["|kelime", "yeni", "yeni "],
    ["|kelime", "yeni.", "yeni. "],
    ["|9", "yeni", "yeni "],
    ["|\u0301", "yeni", "yeni "],
    ["|kelime", "yeni ", "yeni "],
    ["|kelime", "yeni\n", "yeni\n"],
    ...["(", "[", "{"].map((bracket) => ["|kelime", `yeni ${bracket}`, `yeni ${bracket}`]),
    ["|, kelime", "yeni", "yeni"],
    ["|-kelime", "yeni", "yeni"],
    ["bir,| iki", "yeni", " yeni"],
  ])("caret in %j, answer %j, inserts %j", (marked, generated, text) => {
    const index = marked.indexOf("|");
    const document = marked.replace("|", "") + "\n";
    expect(planCaretInsertion(document, index, generated)).toEqual({ index, text });
  });
});

describe("removalSeparator", () => {
  it.each([
    ["alfa [katkı] beta", false, ""],
    ["alfa[katkı]beta", false, ""],
    ["alfa[katkı]beta", true, " "],
    ["alfa,[katkı]beta", true, " "],
    ["42[katkı]9", true, " "],
    ["alfa [katkı]beta", true, ""],
    ["alfa[katkı] beta", true, ""],
    ["alfa([katkı]beta", true, ""],
    ["alfa[katkı],beta", true, ""],
    ["[katkı]beta", true, ""],
    ["alfa[katkı]", true, ""],
  ])("%j edited %s leaves %j", (marked, edited, separator) => {
    const start = marked.indexOf("[");
    const end = marked.indexOf("]") - 1;
    const text = marked.replace(/[[\]]/g, "");
    expect(removalSeparator(text, start, end, edited)).toBe(separator);
  });
});

describe("expandProofreadScope", () => {
  const text = "Merhaba güzel dünya\n";

  it.each([
    [
      { index: 3, length: 2 },
      { index: 0, length: 7 },
    ],
    [
      { index: 7, length: 3 },
      { index: 7, length: 6 },
    ],
    [
      { index: 10, length: 5 },
      { index: 8, length: 11 },
    ],
    [
      { index: 14, length: 5 },
      { index: 14, length: 5 },
    ],
    [
      { index: 16, length: 1 },
      { index: 14, length: 5 },
    ],
    [
      { index: 5, length: 0 },
      { index: 5, length: 0 },
    ],
    [
      { index: 7, length: 1 },
      { index: 7, length: 1 },
    ],
  ])("widens %j to %j", (range, widened) => {
    expect(expandProofreadScope(text, range)).toEqual(widened);
  });

  it.each([
    [`x${BOLD_A}${BOLD_B}y z\n`, { index: 3, length: 2 }, { index: 0, length: 6 }],
    [`x${BOLD_A}${BOLD_B}\n`, { index: 0, length: 1 }, { index: 0, length: 5 }],
    // A text without a final line break still keeps its last character out.
    ["abc", { index: 0, length: 1 }, { index: 0, length: 2 }],
    [`a${BOLD_A}`, { index: 0, length: 1 }, { index: 0, length: 1 }],
  ])("in %j widens %j to %j without splitting pairs or crossing the end", (doc, range, widened) => {
    expect(expandProofreadScope(doc, range)).toEqual(widened);
  });

  it("stops widening once the range passes 40,000 units", () => {
    const long = "a".repeat(50_000) + "\n";
    expect(expandProofreadScope(long, { index: 45_000, length: 1 })).toEqual({
      index: 5_000,
      length: 40_001,
    });
    expect(expandProofreadScope(" " + long, { index: 0, length: 2 })).toEqual({
      index: 0,
      length: 40_001,
    });
  });

  it.each([
    { index: -1, length: 1 },
    { index: 0, length: -1 },
    { index: 1.5, length: 1 },
    { index: 0, length: Number.NaN },
    { index: Number.MAX_SAFE_INTEGER + 1, length: 0 },
    { index: 0, length: text.length },
    { index: text.length, length: 0 },
    { index: 19, length: 1 },
  ])("refuses %j", (range) => {
    expect(() => expandProofreadScope(text, range)).toThrow(new Error(INVALID_RANGE));
  });
});

function applied(ops: Op[], plan: ProofreadPlan): Op[] {
  return new Delta(ops).compose(new Delta(plan.changeOps)).ops;
}

function plainScope(text: string): TextRange {
  return { index: 0, length: text.length };
}

describe("planProofread", () => {
  it("changes only the changed words and keeps their formats", () => {
    const ops: Op[] = [
      { insert: "Bu " },
      { insert: "yanliz", attributes: { italic: true } },
      { insert: " bi cümle degil.\n" },
    ];
    const plan = planProofread(ops, { index: 0, length: 25 }, "Bu yalnız bir cümle değil.")!;
    expect(plan).toEqual({
      changeOps: [
        { retain: 3 },
        { insert: "yalnız", attributes: { italic: true } },
        { delete: 6 },
        { retain: 1 },
        { insert: "bir" },
        { delete: 2 },
        { retain: 7 },
        { insert: "değil" },
        { delete: 5 },
      ],
      additions: [
        { index: 3, text: "yalnız" },
        { index: 10, text: "bir" },
        { index: 20, text: "değil" },
      ],
      caretIndex: 26,
    });
    expect(applied(ops, plan)).toEqual([
      { insert: "Bu " },
      { insert: "yalnız", attributes: { italic: true } },
      { insert: " bir cümle değil.\n" },
    ]);
  });

  it("works inside a scope that starts later in the document", () => {
    const ops: Op[] = [{ insert: "Başlık\n", attributes: {} }, { insert: "bir iki üç\n" }];
    const plan = planProofread(ops, { index: 7, length: 10 }, "bir dört üç")!;
    expect(plan.changeOps).toEqual([{ retain: 11 }, { insert: "dört" }, { delete: 3 }]);
    expect(plan.additions).toEqual([{ index: 11, text: "dört" }]);
    expect(plan.caretIndex).toBe(18);
  });

  it.each([
    [
      "a comma after a bold word is bold",
      [{ insert: "Merhaba", attributes: { bold: true } }, { insert: " dünya\n" }],
      "Merhaba, dünya",
      [{ insert: "Merhaba,", attributes: { bold: true } }, { insert: " dünya\n" }],
    ],
    [
      "a comma before a plain word led by a space is plain",
      [{ insert: "Merhaba", attributes: { bold: true } }, { insert: " dünya\n" }],
      "Merhaba ,dünya",
      [{ insert: "Merhaba", attributes: { bold: true } }, { insert: " ,dünya\n" }],
    ],
    [
      "a word after a space takes the next word's format",
      [{ insert: "Kalın", attributes: { bold: true } }, { insert: " yazı\n" }],
      "Kalın güzel yazı",
      [{ insert: "Kalın", attributes: { bold: true } }, { insert: " güzel yazı\n" }],
    ],
    [
      "a replaced bold word stays bold",
      [{ insert: "Kalın", attributes: { bold: true } }, { insert: " yazı\n" }],
      "Kalınca yazı",
      [{ insert: "Kalınca", attributes: { bold: true } }, { insert: " yazı\n" }],
    ],
    [
      "words added at the line end continue the last word",
      [{ insert: "Bitti", attributes: { italic: true } }, { insert: "\n" }],
      "Bitti artık",
      [{ insert: "Bitti artık", attributes: { italic: true } }, { insert: "\n" }],
    ],
    [
      "a new line break takes the line's formats",
      [{ insert: "Başlık bir" }, { insert: "\n", attributes: { header: 1 } }],
      "Başlık\nbir",
      [
        { insert: "Başlık" },
        { insert: "\n", attributes: { header: 1 } },
        { insert: "bir" },
        { insert: "\n", attributes: { header: 1 } },
      ],
    ],
    [
      "formats the editor does not make are not copied",
      [{ insert: "renk", attributes: { bold: true, color: "red", header: 2 } }, { insert: "\n" }],
      "renkler",
      [{ insert: "renkler", attributes: { bold: true } }, { insert: "\n" }],
    ],
  ])("%s", (_case, ops, answer, result) => {
    const text = ops.map((op) => op.insert).join("");
    const plan = planProofread(ops, plainScope(text.slice(0, -1)), answer)!;
    expect(applied(ops, plan)).toEqual(result);
  });

  it.each([
    ["the same text", "bir iki", "bir iki"],
    ["one trailing line break", "bir iki", "bir iki\n"],
    ["CR LF line ends", "bir\niki", "bir\r\niki\r\n"],
    ["CR line ends", "bir\niki", "bir\riki"],
  ])("answers null for %s", (_case, passage, answer) => {
    const ops = [{ insert: passage + "\n" }];
    expect(planProofread(ops, plainScope(passage), answer)).toBeNull();
  });

  it.each([
    ["two trailing line breaks", "bir iki\n", 7, "bir iki\n\n", "bir iki\n\n\n"],
    ["a trailing line break when the scope has one", "bir\niki\n", 4, "bir!\n", "bir!\niki\n"],
  ])("keeps %s", (_case, text, length, answer, result) => {
    const ops = [{ insert: text }];
    const plan = planProofread(ops, { index: 0, length }, answer)!;
    expect(applied(ops, plan)).toEqual([{ insert: result }]);
  });

  describe("long passages", () => {
    const words = (count: number, word: (i: number) => string) =>
      Array.from({ length: count }, (_, i) => word(i)).join(" ");
    // A fixed pseudo-random sequence of a few words: nothing unique, nothing long in common.
    const shuffled = (count: number, seed: number) => {
      let state = seed;
      return words(count, () => {
        state = (state * 1_103_515_245 + 12_345) % 2_147_483_648;
        return ["elma", "armut", "kiraz", "erik"][(state >>> 16) % 4]!;
      });
    };

    it.each([
      [
        "unique anchors",
        words(1_500, (i) => `s${i}`),
        (i: number) => i === 0 || i === 750 || i === 1_499,
      ],
      ["a common block", shuffled(1_500, 7), (i: number) => i === 0 || i === 1_499],
    ])("changes only the changed words through %s", (_case, passage, changed) => {
      expect(passage.split(" ").length * 2).toBeGreaterThan(MAX_DIFF_GAP);
      const answer = passage
        .split(" ")
        .map((word, i) => (changed(i) ? `yeni${i}` : word))
        .join(" ");
      const ops = [{ insert: passage + "\n" }];
      const plan = planProofread(ops, plainScope(passage), answer)!;
      expect(plan.additions.map((addition) => addition.text)).toEqual(
        answer.split(" ").filter((_, i) => changed(i)),
      );
      for (const addition of plan.additions) {
        expect(answer.slice(addition.index, addition.index + addition.text.length)).toBe(
          addition.text,
        );
      }
      expect(applied(ops, plan)).toEqual([{ insert: answer + "\n" }]);
    });

    it("replaces a long passage by an answer that shares no token", () => {
      const passage = words(1_500, (i) => `s${i}`);
      const answer = Array.from({ length: 1_500 }, (_, i) => `y${i}`).join("-");
      const ops = [{ insert: passage + "\n" }];
      const plan = planProofread(ops, plainScope(passage), answer)!;
      expect(plan.changeOps).toEqual([{ insert: answer }, { delete: passage.length }]);
      expect(plan.additions).toEqual([{ index: 0, text: answer }]);
    });

    it("refuses a long reordering that shares words without anchors or a common block", () => {
      const passage = shuffled(1_500, 7);
      const ops = [{ insert: passage + "\n" }];
      expect(() => planProofread(ops, plainScope(passage), shuffled(1_500, 11))).toThrow(
        new Error(TOO_WIDE),
      );
    });
  });

  const document = [{ insert: "bir iki\n" }];
  const scope = { index: 0, length: 7 };
  const surrogateDocument = [{ insert: `a${BOLD_A}b\n` }];

  it.each([
    ["not an array", { ops: [] }, scope, "bir üç", INVALID_DOCUMENT],
    ["too many operations", Array(50_001).fill({ insert: "a" }), scope, "x", INVALID_DOCUMENT],
    ["an embed", [{ insert: { image: "x" } }, { insert: "\n" }], scope, "x", INVALID_DOCUMENT],
    ["an operation that is not an object", [null, { insert: "\n" }], scope, "x", INVALID_DOCUMENT],
    ["a text without a final line break", [{ insert: "bir iki" }], scope, "x", INVALID_SCOPE],
    ["a negative start", document, { index: -1, length: 2 }, "x", INVALID_SCOPE],
    ["a fractional length", document, { index: 0, length: 1.5 }, "x", INVALID_SCOPE],
    ["an empty scope", document, { index: 0, length: 0 }, "x", INVALID_SCOPE],
    ["a scope over the final line break", document, { index: 0, length: 8 }, "x", INVALID_SCOPE],
    ["a scope outside the text", document, { index: 9, length: 1 }, "x", INVALID_SCOPE],
    ["a scope that is not an object", document, null, "x", INVALID_SCOPE],
    [
      "a scope over 40,000 units",
      [{ insert: "a".repeat(40_001) + "\n" }],
      { index: 0, length: 40_001 },
      "b",
      INVALID_SCOPE,
    ],
    ["a start inside a pair", surrogateDocument, { index: 2, length: 1 }, "x", INVALID_SCOPE],
    ["an end inside a pair", surrogateDocument, { index: 0, length: 2 }, "x", INVALID_SCOPE],
    ["an answer that is not text", document, scope, null, INVALID_ANSWER],
    ["an empty answer", document, scope, "", INVALID_ANSWER],
    ["a blank answer", document, scope, " \r\n\t", INVALID_ANSWER],
    ["an answer over 64,000 units", document, scope, "a".repeat(64_001), INVALID_ANSWER],
    ["an answer with a lone surrogate", document, scope, "bir \ud800", INVALID_ANSWER],
  ])("refuses %s", (_case, ops, range, answer, message) => {
    expect(() => planProofread(ops as Op[], range as TextRange, answer as string)).toThrow(
      new Error(message),
    );
  });

  it("accepts a scope of exactly 40,000 units and an answer of exactly 64,000", () => {
    const passage = "a".repeat(40_000);
    const plan = planProofread(
      [{ insert: passage + "\n" }],
      plainScope(passage),
      "b".repeat(64_000),
    );
    expect(plan?.caretIndex).toBe(64_000);
  });
});
