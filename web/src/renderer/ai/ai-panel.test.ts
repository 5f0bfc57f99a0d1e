// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import {
  CUSTOM,
  SETTINGS,
  SOURCE,
  catalog,
  snapshotOf,
  setUp,
  byId,
  text,
  select,
  generateButton,
  flush,
  choose,
  typeInto,
  opened,
} from "../../../tests/ai-panel-fixture";
import { loadPageDocument } from "../../../tests/page-document";
import * as T from "./ai-panel-texts";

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
