// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import "../../../tests/jsdom-layout";
import { loadPageDocument } from "../../../tests/page-document";
import { flushStartedApplications, trackApplication } from "../../../tests/started-applications";
import type {
  GenerationRequest,
  GenerationResult,
  ModelCatalog,
  SettingsView,
} from "../../model/ai-types";
import { emptyAttribution } from "../../model/attribution";
import type { Document, Workspace } from "../../model/document-codec";
import type { MenuAction } from "../../shell/bridge/checks";
import type { FamilyName } from "../../shell/bridge/frame";
import type { UpdateState } from "../../shell/bridge/update-checks";
import { recordOfferedFamilies, type DesktopBridge } from "../../shell/desktop-bridge";
import { AIPanel, type NewsArticle } from "../ai/ai-panel";
import * as T from "../ai/ai-panel-texts";
import { AiResults } from "../editor/ai-results";
import { PANEL_REGISTRATIONS, setUpApplication } from "./app";
import type { DesktopSection, PanelRegistration } from "./panel-registry";

const CONNECTION = {
  id: "own",
  name: "Kendi sunucum",
  provider: "custom" as const,
  baseUrl: "http://127.0.0.1:9/v1",
  hasKey: true,
};
const SETTINGS: SettingsView = {
  version: 1,
  profile: { displayName: "Ayşe" },
  connections: [CONNECTION],
};
const UPDATE_STATE: UpdateState = {
  version: "0.6.9",
  status: "unconfigured",
  message: "Güncelleme kanalı yok.",
  automatic: false,
  canCheck: false,
  canInstall: false,
};
const CATALOG: ModelCatalog = {
  connectionId: "own",
  models: [{ id: "m1", name: "Model Bir", available: true }],
  modes: [{ id: "direct", name: "Doğrudan", description: "" }],
};

function documentOf(id: string, text: string): Document {
  return {
    id,
    title: `Belge ${id}`,
    delta: { ops: [{ insert: text }] },
    createdAt: "2024-05-01T10:00:00.000Z",
    updatedAt: "2024-05-01T10:00:00.000Z",
    attribution: emptyAttribution(),
  };
}

const WORKSPACE: Workspace = {
  version: 1,
  activeId: "a",
  documents: [documentOf("a", "Merhaba dünya\n")],
};

/** A bridge offering the AI family, with the workspace, settings, update and AI calls. */
function fakeBridge(
  stored: Workspace | Error = WORKSPACE,
  families: FamilyName[] = ["ai", "updates"],
) {
  const handlers: {
    beforeClose?: () => unknown;
    closeAborted?: () => void;
    menu?: (action: MenuAction) => void;
  } = {};
  const bridge = {
    loadWorkspace: async () => {
      if (stored instanceof Error) throw stored;
      return structuredClone(stored);
    },
    saveWorkspace: async () => undefined,
    onBeforeClose: (callback: () => unknown) => ((handlers.beforeClose = callback), () => {}),
    onCloseAborted: (callback: () => void) => ((handlers.closeAborted = callback), () => {}),
    onMenuAction: (callback: (action: MenuAction) => void) => (
      (handlers.menu = callback),
      () => {}
    ),
    getSettings: vi.fn(async (): Promise<SettingsView> => structuredClone(SETTINGS)),
    getUpdateState: vi.fn(async () => UPDATE_STATE),
    onUpdateState: () => () => {},
    getModels: vi.fn(async () => structuredClone(CATALOG)),
    generate: vi.fn(async (request: unknown): Promise<GenerationResult> => {
      const sent = request as GenerationRequest;
      return {
        requestId: sent.requestId,
        connectionId: sent.connectionId,
        mode: sent.mode,
        text: "yeni söz",
        model: "m1",
        createdAt: "2025-01-02T03:04:05.678Z",
      };
    }),
    cancelAI: vi.fn(async (_id: unknown) => undefined),
  };
  recordOfferedFamilies(bridge, families);
  return { bridge, handlers };
}

let ids = 0;

async function started(stored?: Workspace | Error) {
  const fake = fakeBridge(stored);
  const app = setUpApplication(fake.bridge as unknown as DesktopBridge, {
    newId: () => `yeni-${++ids}`,
    now: () => "2024-06-01T12:00:00.000Z",
  });
  trackApplication(app);
  await app.initialization;
  return { ...fake, app };
}

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const text = (id: string) => byId(id).textContent;
const messageText = () => (byId("message-bar").hidden ? null : byId("message-text").textContent);
const settingsOpen = () => byId<HTMLDialogElement>("settings-dialog").open;
const flush = () => new Promise((done) => setTimeout(done, 0));

beforeEach(() => {
  loadPageDocument();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(async () => {
  await flushStartedApplications();
  vi.restoreAllMocks();
});

describe("the settings and AI panels in the application", () => {
  it("reads the settings after start-up and hands the view to the AI panel", async () => {
    const { bridge, handlers } = await started();
    expect(bridge.getSettings).toHaveBeenCalledTimes(1);
    const choices = [...byId<HTMLSelectElement>("ai-connection").options].map((o) => o.text);
    expect(choices).toEqual(["Kendi sunucum"]);
    expect(messageText()).toBeNull();
    byId("profile-toggle").click();
    expect(settingsOpen()).toBe(true);
    byId<HTMLDialogElement>("settings-dialog").close();
    handlers.menu?.("updates");
    expect(settingsOpen()).toBe(true);
  });

  it("starts no panel after a failed load, and shows a failed settings read", async () => {
    const failed = await started(new Error("Okunamadı."));
    expect(failed.bridge.getSettings).not.toHaveBeenCalled();
    byId("profile-toggle").click();
    expect(settingsOpen()).toBe(false);
    loadPageDocument();
    const fake = fakeBridge();
    fake.bridge.getSettings.mockRejectedValueOnce(new Error("Ayarlar okunamadı."));
    const app = trackApplication(setUpApplication(fake.bridge as unknown as DesktopBridge));
    await app.initialization;
    expect(messageText()).toBe("İşlem tamamlanamadı. Ayarlar okunamadı.");
    expect(byId<HTMLInputElement>("document-title").value).toBe("Belge a");
  });

  it("opens the AI panel from its button and keeps its scope on the selection, text and language", async () => {
    const { app, bridge } = await started();
    // Closed, the panel reads no text: typing into a long document stays cheap.
    const snapshots = vi.spyOn(AiResults.prototype, "getTextSnapshot");
    app.editor.setSelection(0, 3, "user");
    app.editor.insertText(0, "-", "user");
    await new Promise((done) => requestAnimationFrame(done));
    expect(snapshots).not.toHaveBeenCalled();
    app.editor.deleteText(0, 1, "user");
    byId("ai-toggle").click();
    expect(byId("ai-panel").hidden).toBe(false);
    expect(snapshots).toHaveBeenCalled();
    await vi.waitFor(() => expect(bridge.getModels).toHaveBeenCalledWith("own"));
    app.editor.setSelection(0, 7, "user");
    expect(text("ai-scope-description")).toBe(T.SCOPE_TEXTS.selection[0]);
    expect(text("ai-scope-count")).toBe("7 karakter");
    app.editor.setSelection(3, 0, "user");
    expect(text("ai-scope-description")).toBe(T.SCOPE_TEXTS.document[0]);
    app.editor.insertText(0, "Ah, ", "user");
    await vi.waitFor(() => expect(text("ai-scope-count")).toBe("17 karakter"));
    const language = byId<HTMLSelectElement>("document-language");
    language.value = "en";
    language.dispatchEvent(new Event("change"));
    expect(text("ai-language-description")).toBe("Metin dili: İngilizce");
    byId("ai-toggle").click();
    expect(byId("ai-panel").hidden).toBe(true);
  });

  it("puts a generated text into the document through the application", async () => {
    const { app, bridge } = await started();
    byId("ai-toggle").click();
    await vi.waitFor(() => expect(byId<HTMLButtonElement>("ai-generate").disabled).toBe(false));
    app.editor.setSelection(13, 0, "user");
    const operation = byId<HTMLSelectElement>("ai-operation");
    operation.value = "custom";
    operation.dispatchEvent(new Event("change"));
    const instruction = byId<HTMLTextAreaElement>("ai-instruction");
    instruction.value = "Bir söz ekle";
    instruction.dispatchEvent(new Event("input"));
    byId("ai-generate").click();
    await vi.waitFor(() => expect(text("ai-feedback")).toMatch(/^AI metni imleç konumuna/));
    expect(bridge.generate).toHaveBeenCalledTimes(1);
    expect(app.editor.getText()).toBe("Merhaba dünya yeni söz\n");
    expect(app.activeDocument().attribution?.contributions).toHaveLength(1);
  });

  it("holds the page busy during a request, cancels it on close and refreshes after an abort", async () => {
    const { app, bridge, handlers } = await started();
    byId("ai-toggle").click();
    await vi.waitFor(() => expect(byId<HTMLButtonElement>("ai-generate").disabled).toBe(false));
    app.editor.setSelection(0, 7, "user");
    const answer = deferred<GenerationResult>();
    bridge.generate.mockReturnValueOnce(answer.promise);
    byId("ai-generate").click();
    await flush();
    expect(app.panels.isBusy()).toBe(true);
    const refreshes = vi.spyOn(AIPanel.prototype, "refreshScope");
    const close = handlers.beforeClose?.();
    await close;
    const sent = bridge.generate.mock.calls[0]![0] as GenerationRequest;
    expect(bridge.cancelAI).toHaveBeenCalledWith(sent.requestId);
    expect(app.panels.isBusy()).toBe(false);
    expect(refreshes).not.toHaveBeenCalled();
    handlers.closeAborted?.();
    expect(refreshes).toHaveBeenCalled();
    expect(text("ai-scope-description")).toBe(T.SCOPE_TEXTS.selection[0]);
    expect(byId<HTMLButtonElement>("ai-generate").disabled).toBe(false);
  });

  it("opens the panel to run a stored request again", async () => {
    const { app, bridge } = await started();
    const apply = vi.fn(() => true);
    app.panels.regenerate(
      {
        requestId: "eski_1",
        connectionId: "own",
        mode: "direct",
        modelId: "m1",
        operation: "rewrite",
        instruction: "",
        text: "Merhaba",
      },
      apply,
    );
    expect(byId("ai-panel").hidden).toBe(false);
    await vi.waitFor(() => expect(apply).toHaveBeenCalledTimes(1));
    const sent = bridge.generate.mock.calls[0]![0] as GenerationRequest;
    expect(sent.requestId).not.toBe("eski_1");
    expect(text("ai-feedback")).toMatch(/^AI katkısı yenilendi/);
  });
});

/** Chooses the AI panel's support operation with the news kind. */
function chooseNewsSupport(): void {
  const operation = byId<HTMLSelectElement>("ai-operation");
  operation.value = "support";
  operation.dispatchEvent(new Event("change"));
  const kind = byId<HTMLSelectElement>("ai-support-kind");
  kind.value = "news";
  kind.dispatchEvent(new Event("change"));
}

describe("a news-like panel registered as one entry of the list", () => {
  /** A stand-in for a news panel: a section, a news search for the AI panel and an adapt. */
  function standInNews() {
    const sections: Array<[DesktopSection, string | undefined]> = [];
    const made = { adapt: (_article: NewsArticle): boolean => false, sections };
    const registration: PanelRegistration = {
      family: "news",
      register(_bridge, panels, host) {
        const destination = () => panels.capability("newsDestination");
        panels.register({
          section: { select: (section, search) => void sections.push([section, search]) },
          offers: {
            newsSearch: (snapshot) => {
              destination()?.remember(snapshot);
              panels.selectSection("gazetto", snapshot.context ?? snapshot.text);
            },
          },
        });
        made.adapt = (article) => {
          const place = destination()?.current() ?? null;
          if (place === null || host.isClosing()) return false;
          panels.selectSection("tellora");
          return panels.capability("newsSupport")?.useNewsArticle(article, place) ?? false;
        };
      },
    };
    return { made, registration };
  }

  it("shows no news search while no panel offers one", async () => {
    await started();
    byId("ai-toggle").click();
    chooseNewsSupport();
    expect(byId("ai-news-entry").hidden).toBe(true);
  });

  it("switches the section from the AI panel's news search and hands an article back", async () => {
    const fake = fakeBridge(WORKSPACE, ["ai", "updates", "news"]);
    fake.bridge.getSettings.mockResolvedValue({
      ...SETTINGS,
      connections: [{ ...CONNECTION, provider: "gateway" as const }],
    } as SettingsView);
    const news = standInNews();
    const app = trackApplication(
      setUpApplication(fake.bridge as unknown as DesktopBridge, undefined, [
        ...PANEL_REGISTRATIONS,
        news.registration,
      ]),
    );
    await app.initialization;
    byId("ai-toggle").click();
    await vi.waitFor(() => expect(fake.bridge.getModels).toHaveBeenCalledWith("own"));
    chooseNewsSupport();
    expect(byId("ai-news-entry").hidden).toBe(false);
    byId("ai-news-search").click();
    expect(news.made.sections.at(-1)).toEqual(["gazetto", expect.stringContaining("Merhaba")]);

    const article = {
      id: "haber_1",
      title: "Başlık",
      sourceName: "Ajans",
      sourceUrl: "https://haber.example/1",
      publishedAt: "2024-05-30T08:00:00Z",
      summary: "Kısa bir özet.",
    };
    expect(news.made.adapt(article)).toBe(true);
    expect(news.made.sections.at(-1)).toEqual(["tellora", undefined]);
    expect(byId<HTMLTextAreaElement>("ai-support-source").value).toBe(
      "Başlık\nAjans\n2024-05-30T08:00:00Z\nhttps://haber.example/1\nKısa bir özet.",
    );
    expect(text("ai-news-source")).toBe("Gazetto kaynağı · Ajans");

    // The editor's destination takes the summary; the edit leaves it stale.
    expect(app.panels.capability("newsDestination")?.insert(article)).toBe(true);
    expect(app.editor.getText()).toContain("Kısa bir özet.");
    expect(news.made.adapt(article)).toBe(false);
  });
});
