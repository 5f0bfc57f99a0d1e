import { describe, expect, it } from "vitest";
import { emptyAttribution } from "./attribution";
import { recordContribution } from "./attribution-recording";
import { sourceNoteNumbers, sourceSummary } from "./attribution-sources";
import { attributedTexts, recorded, request } from "../../tests/document-fixtures";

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

  it("shows the ranges of the text", () => {
    expect(attributedTexts(state, text)).toEqual(["t:Çeviri metni", "w:yazı"]);
  });
});
