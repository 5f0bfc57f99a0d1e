import { describe, expect, it } from "vitest";
import {
  attributedRanges,
  creditLabel,
  declareContribution,
  editsFromChange,
  emptyAttribution,
  hasEditedContribution,
  hasWordBoundaries,
  mapPosition,
  reconcileAttribution,
  recordContribution,
  reviseDeclaration,
  sourceNoteNumbers,
  sourceSummary,
  type Attribution,
  type ChangeOp,
} from "./attribution";
import { validateAttribution } from "./document-codec";
import {
  applyChange,
  attributedTexts,
  diffChange,
  Editing,
  invertChange,
  recorded,
  request,
} from "../../tests/document-fixtures";
import { seededRandom } from "../../tests/seeded-random";

describe("recordContribution", () => {
  it("splits the text into word, space and punctuation tokens at the index", () => {
    const state = recordContribution(
      emptyAttribution(),
      recorded("c1", "Merhaba dünya!"),
      10,
      "Merhaba dünya!",
    );
    expect(state.tokens).toEqual([
      { id: "c1_0", contributionId: "c1", original: "Merhaba", start: 10, end: 17 },
      { id: "c1_1", contributionId: "c1", original: " ", start: 17, end: 18 },
      { id: "c1_2", contributionId: "c1", original: "dünya", start: 18, end: 23 },
      { id: "c1_3", contributionId: "c1", original: "!", start: 23, end: 24 },
    ]);
  });

  it.each([
    ["a combining mark stays inside its word", "e\u0301te x", ["e\u0301te", " ", "x"]],
    ["spaces and a line feed are one unit", "a  \n b", ["a", "  \n ", "b"]],
    ["an emoji is one unit", "a😀b", ["a", "😀", "b"]],
    ["an underscore is a word character", "snake_case.", ["snake_case", "."]],
  ])("%s", (_, text, units) => {
    const state = recordContribution(emptyAttribution(), recorded("c1", text), 0, text);
    expect(state.tokens.map((token) => token.original)).toEqual(units);
  });

  it("gives a correction tokens only for the units wholly inside its ranges", () => {
    const correction = recorded("fix", "bir güzel gün", {
      kind: "correction",
      request: request({ operation: "proofread" }),
    });
    const state = recordContribution(emptyAttribution(), correction, 5, "bir güzel gün", [
      { start: 9, end: 15 },
    ]);
    expect(state.tokens).toEqual([
      { id: "fix_0", contributionId: "fix", original: "güzel", start: 9, end: 14 },
      { id: "fix_1", contributionId: "fix", original: " ", start: 14, end: 15 },
    ]);
  });

  it.each([
    [
      "an empty text",
      recorded("c", "x"),
      0,
      "",
      undefined,
      "AI katkısının metni veya ekleme konumu geçersiz.",
    ],
    [
      "a text other than the contribution's",
      recorded("c", "x"),
      0,
      "y",
      undefined,
      "AI katkısının metni veya ekleme konumu geçersiz.",
    ],
    [
      "a negative index",
      recorded("c", "x"),
      -1,
      "x",
      undefined,
      "AI katkısının metni veya ekleme konumu geçersiz.",
    ],
    [
      "a correction of another operation",
      recorded("c", "x", { kind: "correction" }),
      0,
      "x",
      undefined,
      "AI düzeltmesinin türü geçersiz.",
    ],
    [
      "ranges for an insertion",
      recorded("c", "x"),
      0,
      "x",
      [{ start: 0, end: 1 }],
      "AI katkısının kaynak aralıkları geçersiz.",
    ],
    [
      "a range past the text",
      recorded("c", "xy", { kind: "correction", request: request({ operation: "proofread" }) }),
      0,
      "xy",
      [{ start: 0, end: 3 }],
      "AI düzeltmesinin kaynak aralıkları geçersiz.",
    ],
    [
      "overlapping ranges",
      recorded("c", "xyz", { kind: "correction", request: request({ operation: "proofread" }) }),
      0,
      "xyz",
      [
        { start: 0, end: 2 },
        { start: 1, end: 3 },
      ],
      "AI düzeltmesinin kaynak aralıkları geçersiz.",
    ],
    [
      "an invalid alias",
      recorded("c", "x", { modelAlias: " ad " }),
      0,
      "x",
      undefined,
      "Model takma adı geçersiz.",
    ],
  ])("refuses %s", (_, contribution, index, text, ranges, message) => {
    expect(() => recordContribution(emptyAttribution(), contribution, index, text, ranges)).toThrow(
      message,
    );
  });

  it("refuses a repeated id and a 2,001st contribution", () => {
    const message = "Bu belge AI katkısı sınırına ulaştı. Yeni bir belgeyle devam edebilirsin.";
    const one = recordContribution(emptyAttribution(), recorded("c1", "x"), 0, "x");
    expect(() => recordContribution(one, recorded("c1", "x"), 0, "x")).toThrow(message);
    const full: Attribution = {
      ...emptyAttribution(),
      contributions: Array.from({ length: 2000 }, (_, i) => recorded(`c${i}`, "x")),
    };
    expect(() => recordContribution(full, recorded("new", "x"), 0, "x")).toThrow(message);
  });

  it("refuses tokens past 100,000", () => {
    const words = "a ".repeat(25000);
    let state = emptyAttribution();
    for (const id of ["a", "b"]) state = recordContribution(state, recorded(id, words), 0, words);
    expect(state.tokens).toHaveLength(100000);
    expect(() => recordContribution(state, recorded("c", "z"), 0, "z")).toThrow(
      "Bu belge AI sözcük geçmişi sınırına ulaştı. Yeni bir belgeyle devam edebilirsin.",
    );
  });

  it("leaves the given state unchanged", () => {
    const state = emptyAttribution();
    recordContribution(state, recorded("c1", "x"), 0, "x");
    expect(state).toEqual(emptyAttribution());
  });
});

describe("declarations", () => {
  const text = "Model yazdı. Ben yazdım.\n";
  const modelText = "Model yazdı.";
  const modelState = recordContribution(emptyAttribution(), recorded("m", modelText), 0, modelText);

  it("marks only the part no model wrote", () => {
    const state = declareContribution(
      modelState,
      text,
      6,
      24,
      "d",
      "2026-01-05T10:00:00.000Z",
      "  Araç X ",
    );
    const declared = state.contributions[1]!;
    expect(declared).toEqual({
      id: "d",
      kind: "declared",
      model: "user declared:Araç X",
      createdAt: "2026-01-05T10:00:00.000Z",
      text: "yazdı. Ben yazdım.",
      modelAlias: "Araç X",
    });
    expect(state.tokens.filter((t) => t.contributionId === "d").map((t) => t.original)).toEqual([
      " ",
      "Ben",
      " ",
      "yazdım",
      ".",
    ]);
  });

  it("refuses a selection lying wholly in model-written text", () => {
    expect(() =>
      declareContribution(modelState, text, 0, 11, "d", "2026-01-05T10:00:00.000Z", ""),
    ).toThrow("Seçimde işaretlenebilecek yeni metin yok.");
  });

  it("renames, clears the name of and removes a declaration", () => {
    const state = declareContribution(
      emptyAttribution(),
      text,
      13,
      24,
      "d",
      "2026-01-05T10:00:00.000Z",
      "Eski",
    );
    const renamed = reviseDeclaration(state, "d", "  Yeni  ");
    expect(renamed.contributions[0]).toMatchObject({
      model: "user declared:Yeni",
      modelAlias: "Yeni",
    });
    expect(renamed.tokens).toEqual(state.tokens);
    const unnamed = reviseDeclaration(state, "d", "");
    expect(unnamed.contributions[0]).not.toHaveProperty("modelAlias");
    expect(creditLabel({ model: unnamed.contributions[0]!.model })).toBe(
      "Araç veya model belirtilmedi (beyan)",
    );
    expect(reviseDeclaration(state, "d", null)).toMatchObject({ contributions: [], tokens: [] });
    expect(reviseDeclaration(state, "yok", null)).toBe(state);
  });
});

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

describe("reading the attribution", () => {
  const text = "Çeviri metni ve yazı.\n";
  const translate = recorded("t", "Çeviri metni", {
    model: "translator-x",
    modelAlias: "Çevirmen",
    request: request({ operation: "translate", targetLanguage: "tr" }),
  });
  const write = recorded("w", "yazı", { sourceModels: [{ model: "model-z", alias: "Zed" }] });
  let state = recordContribution(emptyAttribution(), translate, 0, translate.text);
  state = recordContribution(state, write, 16, write.text);

  it("credits translators and models by role", () => {
    expect(sourceSummary(state, text)).toEqual({
      models: [{ model: "model-z", alias: "Zed" }, { model: "model-a" }],
      translators: [{ model: "translator-x", alias: "Çevirmen" }],
    });
  });

  it("leaves out a contribution touched only by white space in the range", () => {
    const spaced = "a b";
    const only = recordContribution(emptyAttribution(), recorded("s", "a b"), 0, "a b");
    expect(sourceSummary(only, spaced, { start: 1, end: 2 })).toEqual({
      models: [],
      translators: [],
    });
    expect(() => sourceSummary(only, spaced, { start: 2, end: 4 })).toThrow(
      "Kaynak özeti aralığı geçersiz.",
    );
  });

  it("keeps the first alias found for a model", () => {
    const plain = recordContribution(emptyAttribution(), recorded("p", "bir"), 0, "bir");
    const named = recordContribution(
      plain,
      recorded("n", "iki", { modelAlias: "Model A" }),
      4,
      "iki",
    );
    expect(sourceSummary(named, "bir iki").models).toEqual([
      { model: "model-a", alias: "Model A" },
    ]);
  });

  it("numbers notes only in footnote presentation", () => {
    expect(sourceNoteNumbers(state, ["t", "w"]).models.size).toBe(0);
    const notes = sourceNoteNumbers({ ...state, presentation: "footnote" }, ["t", "w"]);
    expect([...notes.translators]).toEqual([["translator-x", [1]]]);
    expect([...notes.models]).toEqual([["model-a", [2]]]);
  });

  it.each([
    ["a word extended on the right", "abcd", "abc", 0, 3, false],
    ["a word extended on the left", "xabc", "abc", 1, 4, false],
    ["a word followed by punctuation", "abc.", "abc", 0, 3, true],
    ["a word after a surrogate-pair letter", "𝐀abc", "abc", 2, 5, false],
    ["a surrogate-pair letter before a word", "𝐀abc", "𝐀", 0, 2, false],
    ["a word beside emoji", "😀abc😀", "abc", 2, 5, true],
    ["a word after a lone surrogate", "\ud835abc", "abc", 1, 4, true],
    ["a word before a combining mark", "abc\u0301", "abc", 0, 3, false],
    ["a word at both ends of the text", "abc", "abc", 0, 3, true],
    ["a token past the end of the text", "xy", "abc", 5, 8, true],
  ])("word boundaries: %s", (_, text, original, start, end, expected) => {
    const token = { id: "t_0", contributionId: "t", original, start, end };
    expect(hasWordBoundaries(token, text)).toBe(expected);
  });

  it("shows the ranges of the text", () => {
    expect(attributedTexts(state, text)).toEqual(["t:Çeviri metni", "w:yazı"]);
  });
});
