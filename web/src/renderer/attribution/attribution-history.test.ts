// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { emptyAttribution, type Attribution } from "../../model/attribution";
import { hasPendingTokens } from "../../model/attribution-edits";
import {
  declareContribution,
  recordContribution,
  reviseDeclaration,
} from "../../model/attribution-recording";
import { validateAttribution } from "../../model/document-codec";
import { EditorPage } from "../../../tests/attribution-editor";
import { recorded, request, TIME } from "../../../tests/document-fixtures";
import { restoreAttribution, snapshot } from "./attribution-history";

const AI = recorded("ai-1", "yapay zekâ metni ");

function valid(page: EditorPage): Attribution {
  return validateAttribution(page.attribution, page.text.length);
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("attachAttributionHistory", () => {
  it("undoes and redoes an AI insertion with its attribution", () => {
    const page = new EditorPage("Önce sonra\n");
    page.insertAI(5, AI);
    expect(page.visible()).toEqual(["ai-1:yapay zekâ metni "]);

    const before = structuredClone(page.attribution);
    page.undoHistory.undo();
    expect(page.replays.at(-1)).toEqual(emptyAttribution());
    expect(page.text).toBe("Önce sonra\n");
    expect(page.visible()).toEqual([]);
    expect(valid(page).tokens.every((token) => token.start === token.end)).toBe(true);
    expect(page.pending).toBeNull();

    page.undoHistory.redo();
    expect(page.replays.at(-1)).toEqual(before);
    expect(page.text).toBe("Önce yapay zekâ metni sonra\n");
    expect(page.visible()).toEqual(["ai-1:yapay zekâ metni "]);
    valid(page);
  });

  it("lets attribution follow ordinary edits and brings it back on undo", () => {
    const page = new EditorPage("Önce sonra\n");
    page.insertAI(5, AI);
    page.edit([{ insert: "Yeni " }]);
    expect(page.visible()).toEqual(["ai-1:yapay zekâ metni "]);
    expect(page.attribution.tokens[0]).toMatchObject({ start: 10, end: 15 });

    page.undoHistory.cutoff();
    page.edit([{ retain: 10 }, { insert: "X" }]);
    expect(page.visible()).toEqual(["ai-1: zekâ metni "]);

    page.undoHistory.undo();
    expect(page.text).toBe("Yeni Önce yapay zekâ metni sonra\n");
    expect(page.visible()).toEqual(["ai-1:yapay zekâ metni "]);
    valid(page);
  });

  it("merges quick steps into one and undoes them to the first step's attribution", () => {
    const now = vi.spyOn(Date, "now").mockReturnValue(1_000_000);
    const page = new EditorPage("Önce sonra\n");
    page.insertAI(5, AI);
    const afterInsertion = structuredClone(page.attribution);
    page.edit([{ insert: "a" }]);
    now.mockReturnValue(1_000_500);
    page.edit([{ insert: "b" }]);
    expect(page.undoHistory.stack.undo).toHaveLength(2);

    page.undoHistory.undo();
    expect(page.replays).toEqual([afterInsertion]);
    expect(page.text).toBe("Önce yapay zekâ metni sonra\n");
    expect(page.attribution).toEqual(afterInsertion);
  });

  it("merges steps by the history module's own delay", () => {
    const now = vi.spyOn(Date, "now").mockReturnValue(1_000_000);
    const page = new EditorPage("Önce sonra\n", emptyAttribution(), 2000);
    page.insertAI(5, AI);
    const afterInsertion = page.attribution;
    page.edit([{ insert: "a" }]);
    now.mockReturnValue(1_001_500);
    page.edit([{ insert: "b" }]);
    expect(page.undoHistory.stack.undo).toHaveLength(2);

    page.undoHistory.undo();
    expect(page.text).toBe("Önce yapay zekâ metni sonra\n");
    expect(page.attribution).toEqual(afterInsertion);
  });

  it("keeps each step's attribution itself, frozen, not a copy", () => {
    const page = new EditorPage("Önce sonra\n");
    page.insertAI(5, AI);
    const afterInsertion = page.attribution;
    page.undoHistory.cutoff();
    page.edit([{ insert: "Yeni " }]);
    const afterTyping = page.attribution;
    // The typed step shares the contributions it did not change.
    expect(afterTyping.contributions).toBe(afterInsertion.contributions);
    expect(Object.isFrozen(afterTyping.tokens[0])).toBe(true);

    page.undoHistory.undo();
    expect(page.replays.at(-1)).toBe(afterInsertion);
    page.undoHistory.redo();
    expect(page.replays.at(-1)).toBe(afterTyping);
    expect(() => {
      afterInsertion.tokens[0]!.start = 1;
    }).toThrow(TypeError);
  });

  it("keeps a step whose moved tokens are still unmade, and they come out frozen", () => {
    const page = new EditorPage("Önce sonra\n");
    page.insertAI(5, AI);
    const before = structuredClone(page.attribution);
    page.undoHistory.cutoff();
    page.edit([{ insert: "a" }]);
    page.undoHistory.cutoff();
    page.edit([{ insert: "b" }]);
    const typed = page.attribution;
    // Keeping the step read none of its tokens: a key costs no copy of those after it.
    expect(hasPendingTokens(typed)).toBe(true);
    expect(Object.isFrozen(typed)).toBe(true);

    page.undoHistory.undo();
    page.undoHistory.undo();
    expect(valid(page).tokens).toEqual(before.tokens);
    page.undoHistory.redo();
    page.undoHistory.redo();
    expect(page.replays.at(-1)).toBe(typed);
    expect(typed.tokens.every((token) => Object.isFrozen(token))).toBe(true);
    expect(page.visible()).toEqual(["ai-1:yapay zekâ metni "]);
  });

  it("keeps a declaration made after a step, with its tokens, when the step is undone", () => {
    const page = new EditorPage("Elle yazılan metin\n");
    page.edit([{ retain: 18 }, { insert: " ve ek" }]);
    page.replaceAttribution(
      declareContribution(page.attribution, page.text, 0, 12, "decl-1", TIME, "Araç"),
    );

    page.undoHistory.undo();
    expect(page.text).toBe("Elle yazılan metin\n");
    expect(page.visible()).toEqual(["decl-1:Elle yazılan"]);

    page.undoHistory.redo();
    expect(page.visible()).toEqual(["decl-1:Elle yazılan"]);
    valid(page);
  });

  it("drops a removed declaration when undo replays a snapshot that still had it", () => {
    const page = new EditorPage("Elle yazılan metin\n");
    page.replaceAttribution(
      declareContribution(page.attribution, page.text, 0, 4, "decl-1", TIME, ""),
    );
    page.edit([{ retain: 18 }, { insert: " ek" }]);
    page.replaceAttribution(reviseDeclaration(page.attribution, "decl-1", null));

    page.undoHistory.undo();
    expect(page.attribution.contributions).toEqual([]);
    expect(page.attribution.tokens).toEqual([]);
    valid(page);
  });

  it("keeps a model colour picked after the step when the step is undone", () => {
    const page = new EditorPage("Önce sonra\n");
    page.insertAI(5, AI);
    page.replaceAttribution({
      ...page.attribution,
      presentation: "gray",
      modelColors: { "model-a": "#123456" },
    });
    page.undoHistory.undo();
    expect(page.attribution).toMatchObject({
      presentation: "gray",
      modelColors: { "model-a": "#123456" },
    });
    valid(page);
  });

  it("drops every snapshot and the pending one when the history is cleared", () => {
    const page = new EditorPage("Önce sonra\n");
    page.insertAI(5, AI);
    page.pending = emptyAttribution();
    page.history.clear();
    expect(page.pending).toBeNull();
    expect(page.undoHistory.stack.undo).toEqual([]);
  });
});

describe("restoreAttribution", () => {
  const text = "alfa beta gama\n";
  const base = recordContribution(emptyAttribution(), recorded("r1", "alfa"), 0, "alfa");
  const withDeclaration = declareContribution(base, text, 5, 9, "d1", TIME, "Eski");

  it.each([
    [
      "a snapshot declaration takes its current name",
      withDeclaration,
      reviseDeclaration(withDeclaration, "d1", "Yeni"),
      ["r1", "d1"],
      "user declared:Yeni",
    ],
    [
      "a removed declaration is dropped with its tokens",
      withDeclaration,
      reviseDeclaration(withDeclaration, "d1", null),
      ["r1"],
      undefined,
    ],
  ])("%s", (_, snapshot, current, ids, declaredModel) => {
    const restored = restoreAttribution(snapshot, current);
    expect(restored.contributions.map((entry) => entry.id)).toEqual(ids);
    expect(restored.contributions.find((entry) => entry.id === "d1")?.model).toBe(declaredModel);
    expect(new Set(restored.tokens.map((token) => token.contributionId))).toEqual(new Set(ids));
    validateAttribution(restored, text.length);
  });

  it("appends newer contributions, collapsing only the recorded ones", () => {
    const later = recordContribution(
      declareContribution(base, text, 10, 14, "d2", TIME, ""),
      recorded("r2", "beta", { request: request({ requestId: "req-2" }) }),
      5,
      "beta",
    );
    const restored = restoreAttribution(base, later);
    expect(restored.contributions.map((entry) => entry.id)).toEqual(["r1", "d2", "r2"]);
    const spans = restored.tokens.map((token) => [token.contributionId, token.start, token.end]);
    expect(spans).toEqual([
      ["r1", 0, 4],
      ["d2", 10, 14],
      ["r2", 5, 5],
    ]);
  });

  it("never writes into its inputs, which the history keeps frozen", () => {
    const snapshotState = snapshot(structuredClone(withDeclaration))!;
    const current = snapshot(reviseDeclaration(withDeclaration, "d1", "Yeni"))!;
    const restored = restoreAttribution(snapshotState, current);
    expect(restored.tokens[0]).toBe(snapshotState.tokens[0]);
    expect(snapshotState).toEqual(withDeclaration);
  });
});
