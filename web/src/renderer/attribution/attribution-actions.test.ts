// @vitest-environment jsdom
import Delta from "quill-delta";
import { describe, expect, it, vi } from "vitest";
import {
  emptyAttribution,
  type Attribution,
  type RecordedContribution,
} from "../../model/attribution";
import { declareContribution, recordContribution } from "../../model/attribution-recording";
import { EditorPage } from "../../../tests/attribution-editor";
import { recorded, request, TIME } from "../../../tests/document-fixtures";
import {
  CONNECTION_CHANGED,
  CORRECTION_RENEW,
  correctionRevertMessage,
  RENEW_EDITED,
  renewContribution,
  revertContribution,
  revertedMessage,
  type AiResult,
  type RenewalHost,
} from "./attribution-actions";
import { DeclarationDialog, SELECT_FIRST, type DeclarationHost } from "./declaration-dialog";
import { element } from "../app/dom";

function withContribution(text: string, entry: RecordedContribution): EditorPage {
  const index = text.indexOf(entry.text);
  return new EditorPage(text, recordContribution(emptyAttribution(), entry, index, entry.text));
}

function actionHost(page: EditorPage, overrides: Partial<RenewalHost> = {}) {
  const host = {
    editor: page.editor,
    document: () => page.document,
    canChange: vi.fn(() => true),
    isBusy: vi.fn(() => false),
    showMessage: vi.fn<RenewalHost["showMessage"]>(),
    refreshHistoryButtons: vi.fn(),
    revision: vi.fn(() => 7),
    connections: vi.fn(() => [{ id: "conn-1", provider: "openai" }]),
    regenerate: vi.fn<RenewalHost["regenerate"]>(),
    insert: vi.fn<RenewalHost["insert"]>(() => true),
  };
  // Overrides are plain functions the test never inspects.
  return Object.assign(host, overrides) as typeof host;
}

describe("revertContribution", () => {
  const ai = recorded("ai-1", "alpha beta!");

  it.each([
    ["unchanged: the whole contribution goes", [], "Giriş.sonra\n"],
    [
      "edited: only unchanged parts go, spaced where words would join",
      [{ retain: 15 }, { delete: 1 }],
      "Giriş. bet sonra\n",
    ],
  ])("%s", (_, edit, result) => {
    const page = withContribution("Giriş.alpha beta!sonra\n", ai);
    if (edit.length > 0) page.edit(edit);
    const before = page.text;
    const host = actionHost(page);
    revertContribution(host, "ai-1");
    expect(page.text).toBe(result);
    expect(page.visible()).toEqual([]);
    expect(page.editor.getSelection()).toEqual({ index: 6, length: 0 });
    expect(host.showMessage).toHaveBeenCalledWith(revertedMessage());
    expect(revertedMessage()).toBe(
      "Bu katkının AI bölümleri kaldırıldı. Kendi düzeltmelerin korundu. Ctrl+Z ile geri getirebilirsin.",
    );

    page.undoHistory.undo();
    expect(page.text).toBe(before);
    expect(page.visible()).not.toEqual([]);
  });

  const correction = recorded("k1", "alpha", {
    kind: "correction",
    request: request({ operation: "proofread" }),
  });
  it.each([
    ["a correction", correction, "k1", {}, [correctionRevertMessage()]],
    ["an unknown contribution", ai, "yok", {}, null],
    ["while the AI panel is busy", ai, "ai-1", { isBusy: () => true }, null],
    ["while the document may not change", ai, "ai-1", { canChange: () => false }, null],
  ])("leaves the text alone for %s", (_, entry, id, overrides, message) => {
    const page = withContribution("Giriş.alpha beta!sonra\n", entry);
    const host = actionHost(page, overrides);
    revertContribution(host, id);
    expect(page.text).toBe("Giriş.alpha beta!sonra\n");
    expect(host.showMessage.mock.calls[0] ?? null).toEqual(message);
  });
});

describe("renewContribution", () => {
  const old = recorded("ai-1", "eski metin", { sourceModels: [{ model: "model-z" }] });
  const result: AiResult = {
    text: "yeni yazı",
    model: "model-a",
    connectionId: "conn-1",
    createdAt: TIME,
  };

  it("runs the stored request again and replaces the contribution's span", () => {
    const page = withContribution("Önce eski metin sonra\n", old);
    const host = actionHost(page);
    renewContribution(host, "ai-1");
    expect(host.regenerate).toHaveBeenCalledWith(old.request, expect.any(Function));
    const apply = host.regenerate.mock.calls[0]![1];
    expect(apply(result)).toBe(true);
    const insertion = host.insert.mock.calls[0]![0];
    const after = new Delta().insert(page.text).compose(insertion.change);
    expect(after.ops).toEqual([{ insert: "Önce yeni yazı sonra\n" }]);
    expect(insertion).toMatchObject({
      index: 5,
      text: "yeni yazı",
      result,
      credits: { sourceModels: [{ model: "model-z" }] },
    });
  });

  it("refuses an answer that arrives after the document changed", () => {
    const page = withContribution("Önce eski metin sonra\n", old);
    const host = actionHost(page);
    renewContribution(host, "ai-1");
    host.revision.mockReturnValue(8);
    const apply = host.regenerate.mock.calls[0]![1];
    expect(apply(result)).toBe(false);
    expect(host.insert).not.toHaveBeenCalled();
  });

  it.each([
    ["an edited contribution", [{ retain: 6 }, { insert: "x" }], {}, [RENEW_EDITED]],
    ["a removed connection", [], { connections: () => [] }, [CONNECTION_CHANGED, true]],
    [
      "a connection of another provider",
      [],
      { connections: () => [{ id: "conn-1", provider: "xai" }] },
      [CONNECTION_CHANGED, true],
    ],
  ])("sends nothing for %s", (_, edit, overrides, message) => {
    const page = withContribution("Önce eski metin sonra\n", old);
    if (edit.length > 0) page.edit(edit);
    const host = actionHost(page, overrides);
    renewContribution(host, "ai-1");
    expect(host.showMessage.mock.calls).toEqual([message]);
    expect(host.regenerate).not.toHaveBeenCalled();
  });

  it("points a correction to the proofreading command", () => {
    const fix = recorded("k1", "eski", {
      kind: "correction",
      request: request({ operation: "proofread" }),
    });
    const host = actionHost(withContribution("Önce eski metin sonra\n", fix));
    renewContribution(host, "k1");
    expect(host.showMessage.mock.calls).toEqual([[CORRECTION_RENEW]]);
  });
});

describe("DeclarationDialog", () => {
  function dialogFor(attribution: Attribution = emptyAttribution()) {
    const page = new EditorPage("Elle yazılan metin\n", attribution);
    let selection: { index: number; length: number } | null = { index: 1, length: 6 };
    const host = {
      editor: page.editor,
      document: () => page.document,
      canEdit: vi.fn(() => true),
      revision: vi.fn(() => 3),
      selection: () => selection,
      newId: () => "d-new",
      now: () => TIME,
      apply: vi.fn((next: Attribution) => page.replaceAttribution(next)),
      showMessage: vi.fn(),
      showError: vi.fn(),
      hideTools: vi.fn(),
    } satisfies DeclarationHost;
    const dialog = new DeclarationDialog(host);
    const select = (range: typeof selection): void => {
      selection = range;
    };
    return {
      page,
      host,
      dialog,
      select,
      element: element<HTMLDialogElement>("ai-declaration-dialog"),
    };
  }

  function submit(name: string): void {
    element<HTMLInputElement>("ai-declaration-model").value = name;
    element("ai-declaration-form").dispatchEvent(new Event("submit", { cancelable: true }));
  }

  it("declares the selection widened to whole words", () => {
    const { page, host, dialog, element: box } = dialogFor();
    dialog.open();
    expect([box.open, element("ai-declaration-title").textContent]).toEqual([
      true,
      "AI katkısı olarak işaretle",
    ]);
    expect(host.hideTools).toHaveBeenCalled();
    submit(" Araç ");
    expect(box.open).toBe(false);
    expect(page.attribution.contributions).toEqual([
      {
        id: "d-new",
        kind: "declared",
        model: "user declared:Araç",
        createdAt: TIME,
        text: "Elle yazılan",
        modelAlias: "Araç",
      },
    ]);
    expect(page.visible()).toEqual(["d-new:Elle yazılan"]);
  });

  it.each([
    ["no selection", null],
    ["a blank selection", { index: 4, length: 1 }],
  ])("asks for a selection first with %s", (_, range) => {
    const { host, dialog, select, element: box } = dialogFor();
    select(range);
    dialog.open();
    expect([box.open, host.showMessage.mock.calls]).toEqual([false, [[SELECT_FIRST]]]);
  });

  it("applies nothing when the document changed while the dialog was open", () => {
    const { host, dialog } = dialogFor();
    dialog.open();
    host.revision.mockReturnValue(4);
    submit("Araç");
    expect(host.apply).not.toHaveBeenCalled();
  });

  it("renames and removes an existing declaration", () => {
    const text = "Elle yazılan metin\n";
    const { page, dialog } = dialogFor(
      declareContribution(emptyAttribution(), text, 0, 4, "d1", TIME, "Eski"),
    );
    dialog.open("d1");
    expect(element("ai-declaration-title").textContent).toBe("AI katkısı etiketini düzenle");
    expect(element<HTMLInputElement>("ai-declaration-model").value).toBe("Eski");
    submit("Yeni");
    expect(page.attribution.contributions[0]).toMatchObject({
      model: "user declared:Yeni",
      modelAlias: "Yeni",
    });
    dialog.remove("d1");
    expect(page.attribution).toEqual(emptyAttribution());
  });

  it("shows why text a model already wrote cannot be declared", () => {
    const state = recordContribution(
      emptyAttribution(),
      recorded("r1", "Elle yazılan"),
      0,
      "Elle yazılan",
    );
    const { host, dialog } = dialogFor(state);
    dialog.open();
    submit("");
    expect(host.showError).toHaveBeenCalledWith(
      new Error("Seçimde işaretlenebilecek yeni metin yok."),
    );
    expect(host.apply).not.toHaveBeenCalled();
  });

  it("offers the context button over a selection and hides it on Escape", () => {
    const { page, element: box } = dialogFor();
    const context = element<HTMLButtonElement>("ai-declaration-context");
    page.editor.root.dispatchEvent(
      new MouseEvent("contextmenu", { clientX: 30, clientY: 40, bubbles: true, cancelable: true }),
    );
    expect([context.hidden, document.activeElement, context.style.top]).toEqual([
      false,
      context,
      "40px",
    ]);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(context.hidden).toBe(true);
    context.click();
    expect(box.open).toBe(true);
  });
});
