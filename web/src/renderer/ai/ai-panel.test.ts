// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import { loadPageDocument } from "../../../tests/page-document";
import type {
  BillingReceipt,
  GenerationRequest,
  GenerationResult,
  ModelCatalog,
  SettingsView,
} from "../../model/ai-types";
import { PanelRegistry } from "../app/panel-registry";
import type { TextSnapshot } from "../editor/ai-insertion";
import { AIPanel, billingNote, type AIPanelOptions, type ApplyOutcome } from "./ai-panel";
import * as T from "./ai-panel-texts";

const UUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const GATEWAY = {
  id: "gw",
  name: "Gateway",
  provider: "gateway" as const,
  baseUrl: "https://g.example/v1",
  hasKey: true,
};
const CUSTOM = {
  id: "own",
  name: "Kendi",
  provider: "custom" as const,
  baseUrl: "http://localhost:11434/v1",
  hasKey: true,
};
const SETTINGS: SettingsView = {
  version: 1,
  profile: { displayName: "" },
  connections: [GATEWAY, CUSTOM],
};
const MODES = [
  { id: "router" as const, name: "Router", description: "Otomatik" },
  { id: "connector" as const, name: "Connector", description: "Seçilen" },
];
const SOURCE = "Ankara’da bugün yapılan toplantıda kırk kişilik bir grup yeni planı onayladı.";

function catalog(connectionId: string, change: Partial<ModelCatalog> = {}): ModelCatalog {
  return {
    connectionId,
    models: [
      { id: "m1", name: "Model Bir", available: true },
      { id: "m2", name: "m2", available: true },
      { id: "m3", name: "Eski", available: false, description: "Şu an kullanılamıyor" },
    ],
    modes: connectionId === "gw" ? MODES : [{ id: "direct", name: "Doğrudan", description: "" }],
    ...change,
  };
}

function snapshotOf(text: string, scope: "selection" | "document" = "selection"): TextSnapshot {
  return {
    documentId: "doc-1",
    revision: 1,
    range: { index: 0, length: text.length },
    text,
    blank: text.trim() === "",
    scope,
    insertionIndex: text.length,
  };
}

function setUp() {
  const state = {
    closing: false,
    snapshot: snapshotOf("Seçili metin") as TextSnapshot | null,
    current: true,
    undo: [] as unknown[],
  };
  let ids = 0;
  const bridge = {
    getModels: vi.fn(async (id: unknown) => catalog(id as string)),
    generate: vi.fn(async (request: unknown): Promise<GenerationResult> => {
      const sent = request as GenerationRequest;
      return {
        requestId: sent.requestId,
        connectionId: sent.connectionId,
        mode: sent.mode,
        text: "Yeni metin",
        model: sent.modelId ?? "routed-model",
        createdAt: "2025-01-02T03:04:05.678Z",
      };
    }),
    cancelAI: vi.fn(async (_id: unknown) => undefined),
  };
  const options = {
    bridge,
    isClosing: () => state.closing,
    getLanguage: () => "tr",
    getSnapshot: vi.fn((_whole: boolean, _operation: string) => state.snapshot),
    isCurrent: vi.fn(() => state.current),
    openSettings: vi.fn(),
    apply: vi.fn((): ApplyOutcome => true),
    newId: () => `req-${++ids}`,
    undoSteps: () => state.undo,
  } satisfies AIPanelOptions;
  const panel = new AIPanel(options);
  return { panel, bridge, options, state };
}

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const text = (id: string) => byId(id).textContent;
const select = (id: string) => byId<HTMLSelectElement>(id);
const generateButton = () => byId<HTMLButtonElement>("ai-generate");
const flush = () => new Promise((done) => setTimeout(done, 0));

function choose(id: string, value: string): void {
  select(id).value = value;
  select(id).dispatchEvent(new Event("change"));
}

function typeInto(id: string, value: string): void {
  const field = byId<HTMLTextAreaElement>(id);
  field.value = value;
  field.dispatchEvent(new Event("input"));
}

async function opened() {
  const made = setUp();
  made.panel.setSettings(SETTINGS);
  made.panel.toggle(true);
  await flush();
  return made;
}

beforeEach(() => loadPageDocument());

describe("connections and catalogues", () => {
  it("shows only the empty state without connections; its button opens the settings", () => {
    const { options } = setUp();
    expect(byId("ai-empty").hidden).toBe(false);
    expect(byId("ai-controls").hidden).toBe(true);
    byId("ai-add-connection").click();
    expect(options.openSettings).toHaveBeenCalledTimes(1);
  });

  it("loads the catalogue on opening and shows plain counts, modes and models", async () => {
    const { bridge } = await opened();
    expect(bridge.getModels).toHaveBeenCalledWith("gw");
    expect(text("ai-catalog-status")).toBe("Katalogda 2 uygun model");
    expect(text("ai-refresh")).toBe("Yenile");
    expect(select("ai-mode").value).toBe("router");
    expect(byId("ai-model-field").hidden).toBe(true);
    expect(byId("ai-router-note").hidden).toBe(false);
    const models = [...select("ai-model").options];
    expect(models.map((entry) => entry.textContent)).toEqual([
      "Model Bir · m1",
      "m2 · m2",
      "Eski · m3 · Kullanılamıyor",
    ]);
    expect(models[2]!.disabled).toBe(true);
    expect(byId("ai-panel").hidden || byId("ai-controls").hidden).toBe(false);
    expect(byId("ai-toggle").getAttribute("aria-expanded")).toBe("true");
    expect(document.body.classList.contains("ai-is-open")).toBe(true);
  });

  it("shows a cached catalogue at once and loads again on Yenile", async () => {
    const { bridge } = await opened();
    choose("ai-connection", "own");
    await flush();
    choose("ai-connection", "gw");
    expect(bridge.getModels).toHaveBeenCalledTimes(2);
    expect(text("ai-catalog-status")).toBe("Katalogda 2 uygun model");
    byId("ai-refresh").click();
    expect(text("ai-catalog-status")).toBe(T.CATALOG_LOADING);
    await flush();
    expect(bridge.getModels).toHaveBeenCalledTimes(3);
  });

  it("leaves the model empty when the remembered one disappeared", async () => {
    const { bridge } = await opened();
    choose("ai-mode", "connector");
    choose("ai-model", "m2");
    expect(generateButton().disabled).toBe(false);
    bridge.getModels.mockResolvedValueOnce(
      catalog("gw", { models: [{ id: "m1", name: "a", available: true }] }),
    );
    byId("ai-refresh").click();
    await flush();
    expect(select("ai-mode").value).toBe("connector");
    expect(select("ai-model").value).toBe("");
    expect(generateButton().disabled).toBe(true);
  });

  it("keeps a remembered model that became unavailable, chosen but not usable", async () => {
    const { bridge } = await opened();
    choose("ai-mode", "connector");
    choose("ai-model", "m2");
    bridge.getModels.mockResolvedValueOnce(
      catalog("gw", {
        models: [
          { id: "m1", name: "a", available: true },
          { id: "m2", name: "b", available: false },
        ],
      }),
    );
    byId("ai-refresh").click();
    await flush();
    expect(select("ai-model").value).toBe("m2");
    expect(select("ai-model").selectedOptions[0]!.disabled).toBe(true);
    expect(generateButton().disabled).toBe(true);
  });

  it("shows the local runtime with its grouped context length", async () => {
    const { bridge } = await opened();
    bridge.getModels.mockResolvedValueOnce(
      catalog("own", {
        localRuntime: {
          kind: "ollama",
          version: "0.12.3",
          generationTimeoutMs: 300000,
          loadedModels: [{ id: "m1", contextLength: 8192 }],
        },
      }),
    );
    choose("ai-connection", "own");
    await flush();
    const note = byId("ai-local-runtime-note").title;
    expect(note).toContain("Ollama 0.12.3 · bu bilgisayarda çalışır.");
    expect(note).toContain("en fazla 5 dakika beklenir.");
    expect(note).toContain("8.192 token bağlamla yüklü.");
  });

  it("shows a failed load and gives the buttons back", async () => {
    const made = setUp();
    made.bridge.getModels.mockRejectedValueOnce(new Error("API adresi geçerli değil."));
    made.panel.setSettings(SETTINGS);
    made.panel.toggle(true);
    await flush();
    expect(text("ai-feedback")).toBe("API adresi geçerli değil.");
    expect(text("ai-catalog-status")).toBe(T.CATALOG_NOT_LOADED);
    expect(byId<HTMLButtonElement>("ai-refresh").disabled).toBe(false);
  });
});

describe("scope and controls", () => {
  it("allows 40,000 units and refuses 40,001 with the explanation", async () => {
    const { panel, state } = await opened();
    state.snapshot = snapshotOf("a".repeat(40000));
    panel.refreshScope();
    expect(generateButton().disabled).toBe(false);
    expect(text("ai-scope-count")).toBe("40.000 karakter");
    state.snapshot = snapshotOf("a".repeat(40001));
    panel.refreshScope();
    expect(generateButton().disabled).toBe(true);
    expect(text("ai-scope-description")).toBe(T.scopeTooLong(40001));
    expect(text("ai-scope-description")).toContain("Bu kapsam 40.001 karakter.");
    expect(byId("ai-scope-description").dataset.error).toBe("true");
  });

  it("allows custom on an empty document only with an instruction", async () => {
    const { panel, state } = await opened();
    state.snapshot = snapshotOf("", "document");
    choose("ai-operation", "custom");
    panel.refreshScope();
    expect(text("ai-scope-description")).toBe("Bağlam boş");
    expect(generateButton().disabled).toBe(true);
    typeInto("ai-instruction", "Bir giriş yaz");
    expect(generateButton().disabled).toBe(false);
    expect(text("ai-generate")).toBe("İmlece ekle ↗");
  });

  it("needs a source excerpt for news and a gateway connection for an article", async () => {
    const { panel } = await opened();
    choose("ai-operation", "support");
    choose("ai-support-kind", "news");
    typeInto("ai-support-source", "https://haber.example/a www.b.example");
    expect(generateButton().disabled).toBe(true);
    typeInto("ai-support-source", SOURCE);
    expect(generateButton().disabled).toBe(false);
    expect(
      panel.useNewsArticle(
        { title: "Başlık", sourceName: "Ajans", summary: SOURCE },
        snapshotOf("x"),
      ),
    ).toBe(true);
    expect(byId<HTMLTextAreaElement>("ai-support-source").value).toBe(`Başlık\nAjans\n${SOURCE}`);
    expect(text("ai-news-source")).toBe("Gazetto kaynağı · Ajans");
    expect(text("ai-feedback")).toBe(T.NEWS_READY);
    choose("ai-connection", "own");
    await flush();
    expect(generateButton().disabled).toBe(true);
    expect(text("ai-generation-effect")).toBe(T.NEWS_CONNECTION_NEEDED);
  });

  it("opens the settings when no gateway connection has a key", async () => {
    const { panel, options } = setUp();
    panel.setSettings({ ...SETTINGS, connections: [CUSTOM] });
    expect(panel.useNewsArticle({ title: "Başlık" }, snapshotOf("x"))).toBe(false);
    expect(options.openSettings).toHaveBeenCalledTimes(1);
  });

  it("takes the selection as instruction", async () => {
    const { state } = await opened();
    byId<HTMLTextAreaElement>("ai-instruction").value = "Önce bu ";
    byId("ai-selection-instruction").click();
    expect(byId<HTMLTextAreaElement>("ai-instruction").value).toBe("Önce bu\nSeçili metin");
    expect(select("ai-operation").value).toBe("custom");
    expect(text("ai-feedback")).toBe(T.SELECTION_TAKEN);
    state.snapshot = snapshotOf("x", "document");
    byId("ai-selection-instruction").click();
    expect(text("ai-feedback")).toBe(T.SELECT_FIRST);
    state.snapshot = snapshotOf("a".repeat(3990));
    byId("ai-selection-instruction").click();
    expect(text("ai-feedback")).toBe(T.INSTRUCTION_TOO_LONG);
  });
});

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

describe("word translation", () => {
  const term = {
    requestId: "t1",
    text: "  bilgi   işlem ",
    sourceLanguage: "tr",
    targetLanguage: "en",
  };

  it.each([
    [{ text: "   " }, T.TERM_INVALID],
    [{ text: "bir iki üç dört beş altı yedi sekiz dokuz" }, T.TERM_INVALID],
    [{ requestId: "t 1" }, T.TERM_INVALID],
    [{ targetLanguage: "auto" }, T.TERM_INVALID],
    [{ targetLanguage: "tr" }, T.TERM_SAME_LANGUAGE],
  ])("refuses %o", async (change, message) => {
    const { panel } = await opened();
    await expect(panel.translateTerm({ ...term, ...change })).rejects.toThrow(new Error(message));
  });

  it("translates with the chosen connection and returns the answer", async () => {
    const { panel, bridge } = await opened();
    const result = await panel.translateTerm(term);
    expect(bridge.generate).toHaveBeenCalledWith({
      requestId: "t1",
      connectionId: "gw",
      mode: "router",
      operation: "translate",
      text: "bilgi işlem",
      textLanguage: "tr",
      targetLanguage: "en",
      instruction: "",
    });
    expect(result.text).toBe("Yeni metin");
    expect(text("ai-feedback")).toBe("Sözcük çevirisi tamamlandı. Kullanılan model: routed-model.");
    expect(panel.isBusy()).toBe(false);
  });

  it("is refused while a generation runs and stops on its own cancel", async () => {
    const { panel, bridge } = await opened();
    const held = deferred<GenerationResult>();
    bridge.generate.mockReturnValueOnce(held.promise);
    generateButton().click();
    await expect(panel.translateTerm(term)).rejects.toThrow(new Error(T.TERM_BUSY));
    byId("ai-cancel").click();
    bridge.generate.mockReturnValueOnce(deferred<GenerationResult>().promise);
    const running = panel.translateTerm(term);
    panel.cancelTermTranslation("other");
    expect(panel.isBusy()).toBe(true);
    panel.cancelTermTranslation("t1");
    await expect(running).rejects.toThrow(new Error(T.TERM_CANCELED));
    expect(bridge.cancelAI).toHaveBeenLastCalledWith("t1");
    expect(panel.isBusy()).toBe(false);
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
