// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import "../../../tests/jsdom-layout";
import { loadPageDocument } from "../../../tests/page-document";
import {
  startApplicationsOnFreshPages,
  trackApplication,
} from "../../../tests/started-applications";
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
import { AIPanel } from "../ai/ai-panel";
import * as T from "../ai/ai-panel-texts";
import { AiResults } from "../editor/ai-results";
import { setUpApplication } from "./app";
import { isMarkedDisabled } from "./marked-disabled";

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

startApplicationsOnFreshPages();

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

const ACCOUNT = { email: "ayse@example.com", expiresAt: 4_102_444_800 };
const SCOPE = "7c".repeat(32);
const ARTICLE = {
  id: "haber_1",
  title: "Başlık",
  summary: "Kısa bir özet.",
  sourceName: "Ajans",
  sourceUrl: "https://haber.example/1",
  publishedAt: "2024-05-30T08:00:00Z",
  category: "ekonomi",
};

/** A bridge offering the news family too, signed in, with one followed topic stored. */
function newsBridge(stored: Workspace, account: typeof ACCOUNT | undefined) {
  const fake = fakeBridge(stored, ["ai", "updates", "news"]);
  const view = {
    ...SETTINGS,
    connections: [{ ...CONNECTION, provider: "gateway" as const }],
    ...(account === undefined ? {} : { account }),
  } as SettingsView;
  fake.bridge.getSettings.mockResolvedValue(view);
  const news = {
    categories: vi.fn(async () => ({
      accountScope: SCOPE,
      categories: [{ slug: "ekonomi", name: "Ekonomi" }],
      tariffEnabled: true,
    })),
    list: vi.fn(async (_query: unknown) => ({
      articles: [structuredClone(ARTICLE)],
      nextOffset: null,
      usage: { countedSummaries: 1, summariesInCurrentBatch: 1, chargedKredo: 0 },
    })),
    openSource: vi.fn(async (_id: unknown) => undefined),
  };
  const saveProfile = vi.fn(async (_profile: unknown) => view);
  Object.assign(fake.bridge, { news, saveProfile });
  localStorage.setItem(`corvellan.news.followed.${SCOPE}`, '["ekonomi"]');
  localStorage.setItem(`corvellan.news.tariff100.${SCOPE}`, "1");
  return { ...fake, news, view, saveProfile };
}

async function startedWithNews(stored: Workspace = WORKSPACE, signedIn = true) {
  const fake = newsBridge(stored, signedIn ? ACCOUNT : undefined);
  const app = trackApplication(setUpApplication(fake.bridge as unknown as DesktopBridge));
  await app.initialization;
  return { ...fake, app };
}

const cardButton = (label: string) =>
  [...byId("news-list").querySelectorAll("button")].find((b) => b.textContent === label)!;
const cardMessage = () =>
  byId("news-list").querySelector(".news-card [role=alert]")?.textContent ?? null;

describe("the news section in the application", () => {
  afterEach(() => localStorage.clear());

  it("starts on the news section and loads the followed feed once signed in", async () => {
    const { news } = await startedWithNews();
    expect(byId("gazetto-tab").getAttribute("aria-selected")).toBe("true");
    expect(byId("tellora-tab").tabIndex).toBe(-1);
    expect(["format-bar", "workspace", "file-actions"].map((id) => byId(id).hidden)).toEqual([
      true,
      true,
      true,
    ]);
    expect(byId("gazetto").hidden).toBe(false);
    expect(byId("desktop-sections").hidden).toBe(false);
    expect(text("desktop-product")).toBe("CorVellan");
    expect(byId("workspace").getAttribute("role")).toBe("tabpanel");
    expect(byId("workspace").getAttribute("aria-labelledby")).toBe("tellora-tab");
    expect([text("window-document"), document.title]).toEqual(["Gazetto", "Gazetto — CorVellan"]);
    await vi.waitFor(() => expect(text("news-status")).toBe("1 haber"));
    expect(news.categories).toHaveBeenCalledOnce();
    expect(news.list).toHaveBeenCalledWith({ topics: ["ekonomi"], limit: 12, offset: 0 });
  });

  it("asks for nothing at start-up while signed out", async () => {
    const { news } = await startedWithNews(WORKSPACE, false);
    await flush();
    expect(news.categories).not.toHaveBeenCalled();
    expect(text("news-status")).toBe(
      "Haber akışını açmak için Profil ve ayarlar’dan CorVellan hesabını bağla.",
    );
  });

  it("switches sections by tab and by key, with the titles", async () => {
    await startedWithNews();
    byId("tellora-tab").click();
    expect(byId("workspace").hidden).toBe(false);
    expect(byId("gazetto").hidden).toBe(true);
    expect(document.title).toBe("Belge a — CorVellan");
    const key = (name: string) =>
      byId("desktop-sections").dispatchEvent(
        new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }),
      );
    key("ArrowRight");
    expect(byId("gazetto-tab").getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(byId("gazetto-tab"));
    key("ArrowLeft");
    expect(byId("tellora-tab").getAttribute("aria-selected")).toBe("true");
    key("Home");
    expect(byId("gazetto-tab").getAttribute("aria-selected")).toBe("true");
    key("End");
    expect(byId("tellora-tab").getAttribute("aria-selected")).toBe("true");
    expect(key("a")).toBe(true);
  });

  it("keeps the covered editor out of assistive technology and of the focus", async () => {
    await startedWithNews();
    const covered = ["format-bar", "workspace"];
    const title = byId<HTMLInputElement>("document-title");
    expect(covered.map((id) => byId(id).getAttribute("aria-hidden"))).toEqual(["true", "true"]);
    byId("tellora-tab").click();
    expect(covered.map((id) => byId(id).hasAttribute("aria-hidden"))).toEqual([false, false]);
    title.focus();
    byId("gazetto-tab").click();
    expect(document.activeElement).not.toBe(title);
    // Tab from the tabs passes the covered editor on into the news; Shift+Tab goes back.
    byId("gazetto-tab").focus();
    title.focus();
    expect(document.activeElement).toBe(byId("news-settings"));
    title.focus();
    expect(document.activeElement).toBe(byId("gazetto-tab"));
    byId("tellora-tab").click();
    title.focus();
    expect(document.activeElement).toBe(title);
  });

  it("keeps the section while the window closes", async () => {
    const { handlers } = await startedWithNews();
    byId("tellora-tab").click();
    void handlers.beforeClose?.();
    byId("gazetto-tab").click();
    expect(byId("workspace").hidden).toBe(false);
  });

  it("gives the news section back after a close given up during a load", async () => {
    const { news, handlers } = await startedWithNews();
    await vi.waitFor(() => expect(text("news-status")).toBe("1 haber"));
    const held = deferred<never>();
    news.list.mockReturnValueOnce(held.promise);
    byId("news-refresh").click();
    await vi.waitFor(() => expect(text("news-status")).toBe("Haberler yükleniyor…"));
    void handlers.beforeClose?.();
    // The close's lock disables them, also those a load only marks disabled.
    const controls = ["news-search", "news-category", "news-refresh"];
    expect(controls.map((id) => byId<HTMLButtonElement>(id).disabled)).toEqual([true, true, true]);
    held.reject(new Error("Gazetto’a ulaşılamadı. Biraz sonra tekrar dene."));
    await flush();
    handlers.closeAborted?.();
    expect(text("news-status")).toBe(
      "Yükleme pencere kapanırken durdu. Yeniden yüklemek için Yenile’ye bas.",
    );
    expect(
      controls.map((id) => byId<HTMLButtonElement>(id).disabled || isMarkedDisabled(byId(id))),
    ).toEqual([false, false, false]);
  });

  it("inserts an article at the place left in the editor, and only while it stands", async () => {
    const { app } = await startedWithNews();
    byId("tellora-tab").click();
    app.editor.setSelection(7, 0);
    byId("gazetto-tab").click();
    await vi.waitFor(() => expect(text("news-status")).toBe("1 haber"));
    cardButton("Tellora’a ekle").click();
    expect(byId("workspace").hidden).toBe(false);
    expect(app.editor.getText()).toContain("Kısa bir özet.\nHaber kaynağı: Ajans · 2024-05-30");
    expect(app.activeDocument().newsSources).toHaveLength(1);
    byId("gazetto-tab").click();
    app.editor.insertText(0, "x", "user");
    cardButton("Tellora’a ekle").click();
    expect(cardMessage()).toBe("Tellora’ta düzenlenebilir bir belge aç.");
  });

  // The window opens on the news section: no place in the text was ever chosen.
  it.each([
    ["the stored document", WORKSPACE, "Merhaba dünya\n"],
    ["the first-run document", null, null],
  ])("inserts an article at the end of %s right after start", async (_about, stored, before) => {
    const { app } = await startedWithNews(stored as Workspace);
    await vi.waitFor(() => expect(text("news-status")).toBe("1 haber"));
    const start = before ?? app.editor.getText();
    cardButton("Tellora’a ekle").click();
    expect(cardMessage()).toBeNull();
    expect(byId("workspace").hidden).toBe(false);
    expect(app.editor.getText()).toBe(
      `${start}Kısa bir özet.\nHaber kaynağı: Ajans · 2024-05-30\n`,
    );
  });

  it("adapts an article at the end of the document right after start", async () => {
    const { app, news } = await startedWithNews();
    const summary = "Piyasalar bugün faiz kararını bekliyor; uzmanlar yükseliş öngörüyor.";
    news.list.mockResolvedValue({
      articles: [{ ...ARTICLE, summary }],
      nextOffset: null,
      usage: { countedSummaries: 1, summariesInCurrentBatch: 1, chargedKredo: 0 },
    });
    await vi.waitFor(() => expect(text("news-status")).toBe("1 haber"));
    byId("news-refresh").click();
    await vi.waitFor(() => expect(text("news-list")).toContain(summary));
    cardButton("Metne AI ile uyarla").click();
    await vi.waitFor(() => expect(byId<HTMLButtonElement>("ai-generate").disabled).toBe(false));
    byId("ai-generate").click();
    await vi.waitFor(() =>
      expect(app.editor.getText()).toBe(
        "Merhaba dünya\nyeni söz\nHaber kaynağı: Ajans · 2024-05-30\n",
      ),
    );
  });

  it("hands an article to the AI panel for adaptation", async () => {
    await startedWithNews();
    await vi.waitFor(() => expect(text("news-status")).toBe("1 haber"));
    cardButton("Metne AI ile uyarla").click();
    expect(byId("workspace").hidden).toBe(false);
    expect(byId("ai-panel").hidden).toBe(false);
    expect(byId<HTMLTextAreaElement>("ai-support-source").value).toBe(
      "Başlık\nAjans\n2024-05-30T08:00:00Z\nhttps://haber.example/1\nKısa bir özet.",
    );
  });

  it.each(["Tellora’a ekle", "Metne AI ile uyarla"])(
    "shows why a document cannot cite the article, and hands nothing on (%s)",
    async (label) => {
      const sources = Array.from({ length: 256 }, (_, i) => ({
        id: `k${i}`,
        title: "Eski",
        sourceName: "Ajans",
        sourceUrl: `https://eski.example/${i}`,
        publishedAt: null,
      }));
      const full = structuredClone(WORKSPACE);
      full.documents[0]!.newsSources = sources;
      const { app } = await startedWithNews(full);
      await vi.waitFor(() => expect(text("news-status")).toBe("1 haber"));
      const before = app.editor.getText();
      cardButton(label).click();
      expect(cardMessage()).toBe("Bu belgeye en fazla 256 ayrı haber kaynağı eklenebilir.");
      expect(app.editor.getText()).toBe(before);
      expect(byId("ai-panel").hidden).toBe(true);
      expect(byId("gazetto").hidden).toBe(false);
    },
  );

  it("opens the news section on the AI panel's news search", async () => {
    const economy = structuredClone(WORKSPACE);
    economy.documents[0]!.delta.ops = [
      { insert: "Ekonomi uzmanları deprem sonrası ekonomi politikalarını tartıştı.\n" },
    ];
    economy.documents[0]!.language = "tr";
    const { news } = await startedWithNews(economy);
    byId("tellora-tab").click();
    byId("ai-toggle").click();
    chooseNewsSupport();
    byId("ai-news-search").click();
    expect(byId("gazetto").hidden).toBe(false);
    await vi.waitFor(() =>
      expect(news.list).toHaveBeenLastCalledWith(
        expect.objectContaining({ terms: expect.arrayContaining(["ekonomi", "deprem"]) }),
      ),
    );
    expect(byId<HTMLInputElement>("news-query").value).toMatch(/^ekonomi, economy, deprem/);
  });

  it("drops the account's feed when the e-mail changes and reloads it", async () => {
    const { news, saveProfile, view } = await startedWithNews();
    await vi.waitFor(() => expect(news.list).toHaveBeenCalledOnce());
    saveProfile.mockResolvedValue({
      ...view,
      account: { ...ACCOUNT, email: "baska@example.com" },
    });
    byId("profile-toggle").click();
    byId<HTMLFormElement>("profile-name").form!.requestSubmit();
    await vi.waitFor(() => expect(news.categories).toHaveBeenCalledTimes(2));
    saveProfile.mockResolvedValue({
      ...view,
      account: { ...ACCOUNT, email: "baska@example.com" },
    });
    byId<HTMLFormElement>("profile-name").form!.requestSubmit();
    await flush();
    expect(news.categories).toHaveBeenCalledTimes(2);
  });
});
