// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import {
  UUID,
  SETTINGS,
  catalog,
  setUp,
  byId,
  text,
  select,
  generateButton,
  flush,
  choose,
  opened,
} from "../../../tests/ai-panel-fixture";
import { loadPageDocument } from "../../../tests/page-document";
import type {
  BillingReceipt,
  GenerationRequest,
  GenerationResult,
  ModelCatalog,
} from "../../model/ai-types";
import { PanelRegistry } from "../app/panel-registry";
import { billingNote, type ApplyOutcome } from "./ai-panel";
import * as T from "./ai-panel-texts";

beforeEach(() => loadPageDocument());

describe("generation", () => {
  it("sends the request, applies the answer and names the model and the charge", async () => {
    const { bridge, options } = await opened();
    choose("ai-operation", "rewrite");
    bridge.generate.mockImplementationOnce(async (value: unknown) => {
      const sent = value as GenerationRequest;
      const billing: BillingReceipt = {
        operationId: UUID,
        status: "settled",
        reservedAttach: 9,
        chargedAttach: 7,
      };
      return {
        ...sent,
        text: "Yeni",
        model: "x",
        modelAlias: "Model X",
        createdAt: "2025-01-02T03:04:05.678Z",
        billing,
      };
    });
    generateButton().click();
    expect(bridge.generate).toHaveBeenCalledWith({
      requestId: "req-1",
      connectionId: "gw",
      mode: "router",
      operation: "rewrite",
      instruction: "",
      text: "Seçili metin",
      textLanguage: "tr",
    });
    expect(text("ai-generate")).toBe("Metin hazırlanıyor…");
    expect(byId("ai-cancel").hidden).toBe(false);
    expect(text("ai-feedback")).toBe(
      "Corvellan Gateway / Router. Gateway Router yanıtı bekleniyor… İstersen iptal edebilirsin.",
    );
    await flush();
    expect(options.apply).toHaveBeenCalledTimes(1);
    expect(text("ai-feedback")).toBe(`${T.INSERTED} Kullanılan model: Model X. Ücret: 7 Kredo.`);
    expect(byId("ai-cancel").hidden).toBe(true);
  });

  it.each([
    [false as ApplyOutcome, T.DOCUMENT_CHANGED],
    ["unchanged" as ApplyOutcome, `${T.UNCHANGED} Kullanılan model: routed-model.`],
  ])("reads an apply answer of %s", async (outcome, message) => {
    const { options } = await opened();
    options.apply.mockReturnValueOnce(outcome);
    generateButton().click();
    await flush();
    expect(text("ai-feedback")).toBe(message);
  });

  it("drops the note of an inserted answer once an undo took the insertion back", async () => {
    const { panel, options, state } = await opened();
    options.apply.mockImplementation(() => {
      state.undo.push({});
      return true;
    });
    const inserted = `${T.INSERTED} Kullanılan model: routed-model.`;
    choose("ai-operation", "rewrite");
    generateButton().click();
    await flush();
    expect(text("ai-feedback")).toBe(inserted);
    // A later edit keeps it; undoing that edit and the insertion drops it.
    state.undo.push({});
    panel.refreshScope();
    expect(text("ai-feedback")).toBe(inserted);
    state.undo.splice(0);
    panel.refreshScope();
    expect(text("ai-feedback")).toBe("");
    // A newer message stays when the insertion before it is undone.
    generateButton().click();
    await flush();
    byId("ai-selection-instruction").click();
    state.undo.pop();
    panel.refreshScope();
    expect(text("ai-feedback")).toBe(T.SELECTION_TAKEN);
  });

  it("refuses an answer when the snapshot is no longer current", async () => {
    const { options, state } = await opened();
    state.current = false;
    generateButton().click();
    await flush();
    expect(options.apply).not.toHaveBeenCalled();
    expect(text("ai-feedback")).toBe(T.DOCUMENT_CHANGED);
  });

  it("shows a failure after the context line, with the connector note", async () => {
    const { bridge } = await opened();
    choose("ai-mode", "connector");
    bridge.generate.mockRejectedValueOnce(new Error("API anahtarı kabul edilmedi."));
    generateButton().click();
    await flush();
    expect(text("ai-feedback")).toBe(
      "Corvellan Gateway / Connector. Seçilen model: Model Bir (m1). API anahtarı kabul edilmedi. Connector’da farklı model yanıtı uygulanmaz.",
    );
    expect(byId("ai-feedback").dataset.error).toBe("true");
    expect(generateButton().disabled).toBe(false);
  });

  it("cancels at once, sends cancel_ai and never shows the late answer", async () => {
    const { bridge, panel, options } = await opened();
    const answer = deferred<GenerationResult>();
    bridge.generate.mockReturnValueOnce(answer.promise);
    generateButton().click();
    expect(panel.isBusy()).toBe(true);
    byId("ai-cancel").click();
    expect(text("ai-feedback")).toBe(T.CANCELED);
    expect(panel.isBusy()).toBe(false);
    expect(bridge.cancelAI).toHaveBeenCalledWith("req-1");
    answer.reject(new Error("İstek iptal edildi."));
    await flush();
    expect(text("ai-feedback")).toBe(T.CANCELED);
    expect(options.apply).not.toHaveBeenCalled();
  });

  it("leaves nothing busy or loading after a close that was aborted", async () => {
    const { bridge, panel, state } = await opened();
    const answer = deferred<GenerationResult>();
    bridge.generate.mockReturnValueOnce(answer.promise);
    generateButton().click();
    const models = deferred<ModelCatalog>();
    bridge.getModels.mockReturnValueOnce(models.promise);
    panel
      .translateTerm({
        requestId: "t1",
        text: "kelime",
        sourceLanguage: "tr",
        targetLanguage: "en",
      })
      .catch(() => undefined);
    state.closing = true;
    await panel.prepareClose();
    expect(bridge.cancelAI).toHaveBeenCalledWith("req-1");
    expect(panel.isBusy()).toBe(false);
    models.resolve(catalog("gw"));
    answer.resolve({
      requestId: "req-1",
      connectionId: "gw",
      mode: "router",
      text: "x",
      model: "y",
      createdAt: "2025-01-02T03:04:05.678Z",
    });
    await flush();
    state.closing = false;
    panel.refreshScope();
    expect(panel.isBusy()).toBe(false);
    expect(generateButton().disabled).toBe(false);
    expect(text("ai-generate")).toBe("Yerinde düzelt");
  });

  it.each([
    ["open", false],
    ["hidden", true],
  ])(
    "tells of the request a close cancelled and shows idle controls, %s, once the close is given up",
    async (_, hidden) => {
      const { bridge, panel, state } = await opened();
      const panels = new PanelRegistry();
      panels.register({
        prepareClose: () => panel.prepareClose(),
        resumeAfterCloseFailure: () => panel.resumeAfterCloseFailure(),
      });
      bridge.generate.mockReturnValueOnce(deferred<GenerationResult>().promise);
      generateButton().click();
      expect(text("ai-feedback")).toContain("bekleniyor");
      if (hidden) panel.toggle(false);
      state.closing = true;
      await panels.prepareClose();
      state.closing = false;
      panels.resumeAfterCloseFailure();
      expect(text("ai-feedback")).toBe(T.CANCELED);
      expect(byId("ai-cancel").hidden).toBe(true);
      expect(text("ai-generate")).toBe("Yerinde düzelt");
      expect(select("ai-operation").disabled).toBe(false);
      expect(byId("ai-panel").hidden).toBe(hidden);
    },
  );

  it("clears a held catalogue load when the window begins to close", async () => {
    const made = setUp();
    const models = deferred<ModelCatalog>();
    made.bridge.getModels.mockReturnValueOnce(models.promise);
    made.panel.setSettings(SETTINGS);
    made.panel.toggle(true);
    expect(text("ai-catalog-status")).toBe(T.CATALOG_LOADING);
    made.state.closing = true;
    await made.panel.prepareClose();
    models.resolve(catalog("gw"));
    await flush();
    made.state.closing = false;
    made.panel.refreshScope();
    expect(text("ai-catalog-status")).toBe(T.CATALOG_NOT_LOADED);
    expect(byId<HTMLButtonElement>("ai-refresh").disabled).toBe(false);
  });
});

describe("regeneration", () => {
  const stored = {
    requestId: "old",
    connectionId: "own",
    mode: "direct" as const,
    modelId: "m1",
    operation: "rewrite" as const,
    instruction: "",
    text: "Eski",
  };

  it("refuses a request whose connection is gone and sends nothing", async () => {
    const { panel, bridge } = await opened();
    panel.regenerate({ ...stored, connectionId: "gone" }, () => true);
    expect(text("ai-feedback")).toBe(T.CONNECTION_GONE);
    expect(bridge.generate).not.toHaveBeenCalled();
  });

  it("runs the request again with a new id and reports a refused apply", async () => {
    const { panel, bridge } = await opened();
    const apply = vi.fn((): ApplyOutcome => true);
    panel.regenerate(stored, apply);
    await flush();
    expect(bridge.generate).toHaveBeenCalledWith({ ...stored, requestId: "req-1" });
    expect(text("ai-feedback")).toBe(`${T.RENEWED} Kullanılan model: m1.`);
    panel.regenerate(stored, () => false);
    await flush();
    expect(text("ai-feedback")).toBe(T.DOCUMENT_CHANGED);
  });
});

describe("billingNote", () => {
  const base = { operationId: UUID };
  it.each([
    [undefined, ""],
    [
      { ...base, status: "settled", chargedAttach: 7, outputTokenLimit: 4096 },
      " Ücret: 7 Kredo. Yanıt üst sınırı: 4096 token.",
    ],
    [
      { ...base, status: "released", chargedAttach: 0 },
      " Bu işlem için ücret alınmadığı doğrulandı.",
    ],
    [
      { ...base, status: "insufficient", chargedAttach: 0 },
      " Bu işlem için ücret alınmadığı doğrulandı.",
    ],
    [
      { ...base, status: "pending", reservedAttach: 3 },
      ` Ücret durumu henüz kesinleşmedi; rezervasyon tahsilat değildir. Aynı işi yeniden üretmeden önce hesabından kontrol et. İşlem: ${UUID}.`,
    ],
    [
      { ...base, status: "unknown" },
      ` Ücret durumu henüz kesinleşmedi; Gateway kesin ücret makbuzu bildirmedi. Aynı işi yeniden üretmeden önce hesabından kontrol et. İşlem: ${UUID}.`,
    ],
  ])("%o", (billing, note) => {
    expect(billingNote(billing as BillingReceipt | undefined)).toBe(note);
  });
});
