import { describe, expect, it } from "vitest";
import { emptyAttribution, type Attribution } from "./attribution";
import { creditLabel } from "./attribution-credits";
import {
  declareContribution,
  recordContribution,
  reviseDeclaration,
} from "./attribution-recording";
import { recorded, request } from "../../tests/document-fixtures";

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
