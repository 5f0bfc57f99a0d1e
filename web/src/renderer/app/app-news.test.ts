// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  askInAIPanel,
  byId,
  CONNECTION,
  documentOf,
  fakeBridge,
  flush,
  selectByUser,
  SETTINGS,
  text,
  WORKSPACE,
} from "../../../tests/ai-app-bridge";
import { deferred } from "../../../tests/deferred";
import "../../../tests/jsdom-layout";
import {
  startApplicationsOnFreshPages,
  trackApplication,
} from "../../../tests/started-applications";
import type { GenerationRequest, GenerationResult, SettingsView } from "../../model/ai-types";
import type { Workspace } from "../../model/document-codec";
import type { DesktopBridge } from "../../shell/desktop-bridge";
import { setUpApplication } from "./app";
import { isMarkedDisabled } from "./marked-disabled";

startApplicationsOnFreshPages();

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
const documentItem = (n: number) =>
  byId("document-list").querySelectorAll<HTMLButtonElement>(".document-item")[n]!;
/** A click as the pointer makes it: the control takes the focus first. */
const press = (control: HTMLElement) => (control.focus(), control.click());
const SOURCE_LINE = "Haber kaynağı: Ajans · 2024-05-30";
const PUT_IN = `Kısa bir özet.\n${SOURCE_LINE}`;
const ADAPTED = `yeni söz\n${SOURCE_LINE}`;

/** An article long enough to be adapted. */
const SUMMARY = "Piyasalar bugün faiz kararını bekliyor; uzmanlar yükseliş öngörüyor.";

/** Shows the feed again with the article of `SUMMARY`. */
async function showLongSummary(news: { list: ReturnType<typeof vi.fn> }): Promise<void> {
  news.list.mockResolvedValue({
    articles: [{ ...ARTICLE, summary: SUMMARY }],
    nextOffset: null,
    usage: { countedSummaries: 1, summariesInCurrentBatch: 1, chargedKredo: 0 },
  });
  await vi.waitFor(() => expect(text("news-status")).toBe("1 haber"));
  byId("news-refresh").click();
  await vi.waitFor(() => expect(text("news-list")).toContain(SUMMARY));
}

/** Presses a card's button; an adaptation is written by the AI panel too. */
async function putArticle(label: string): Promise<void> {
  cardButton(label).click();
  if (label !== "Metne AI ile uyarla") return;
  await vi.waitFor(() => expect(byId<HTMLButtonElement>("ai-generate").disabled).toBe(false));
  byId("ai-generate").click();
}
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
    held.reject(new Error("Gazetto’ya ulaşılamadı. Biraz sonra tekrar dene."));
    await flush();
    handlers.closeAborted?.();
    expect(text("news-status")).toBe(
      "Yükleme pencere kapanırken durdu. Yeniden yüklemek için Yenile’ye bas.",
    );
    expect(
      controls.map((id) => byId<HTMLButtonElement>(id).disabled || isMarkedDisabled(byId(id))),
    ).toEqual([false, false, false]);
  });

  // The close cuts the request off; its answer comes once the close was given up.
  it.each([
    ["topics", "categories", "news-refresh", "Başlık"],
    ["articles", "list", "news-search", ""],
  ] as const)(
    "says that a load of %s a given-up close ended stopped, and keeps the feed",
    async (_about, call, control, cards) => {
      const { news, handlers } = await startedWithNews();
      await vi.waitFor(() => expect(text("news-status")).toBe("1 haber"));
      const held = deferred<never>();
      news[call].mockReturnValueOnce(held.promise);
      byId(control).click();
      await flush();
      await handlers.beforeClose?.();
      handlers.closeAborted?.();
      held.reject(new Error("Corvellan oturumu değişti. Haberleri yeniden yükle."));
      await flush();
      expect(text("news-status")).toBe(
        "Yükleme pencere kapanırken durdu. Yeniden yüklemek için Yenile’ye bas.",
      );
      expect(text("news-list")).toContain(cards);
      const controls = ["news-search", "news-category", "news-refresh"];
      expect(controls.map((id) => isMarkedDisabled(byId(id)))).toEqual([false, false, false]);
      expect(byId<HTMLSelectElement>("news-category").value).toBe("@followed");
      byId("news-refresh").click();
      await vi.waitFor(() => expect(text("news-status")).toBe("1 haber"));
    },
  );

  it("inserts an article at the place left in the editor, then at the caret an edit left", async () => {
    const { app } = await startedWithNews();
    byId("tellora-tab").click();
    app.editor.setSelection(7, 0);
    byId("gazetto-tab").click();
    await vi.waitFor(() => expect(text("news-status")).toBe("1 haber"));
    cardButton("Tellora’ya ekle").click();
    expect(byId("workspace").hidden).toBe(false);
    expect(app.editor.getText()).toBe(`Merhaba\n${PUT_IN}\n dünya\n`);
    expect(app.activeDocument().newsSources).toHaveLength(1);
    byId("gazetto-tab").click();
    // An edit behind the news section makes the place stale; the caret moves along with it.
    app.editor.insertText(0, "x", "user");
    cardButton("Tellora’ya ekle").click();
    expect(cardMessage()).toBeNull();
    expect(app.editor.getText()).toBe(`xMerhaba\n${PUT_IN}\n${PUT_IN}\n dünya\n`);
  });

  // The user reads the text, or picks another document, without putting the caret in it.
  it.each([
    ["Tellora’ya ekle", `${SUMMARY}\n${SOURCE_LINE}`],
    ["Metne AI ile uyarla", ADAPTED],
  ])("puts an article at the end of the text when no caret was placed (%s)", async (label, put) => {
    const two = structuredClone(WORKSPACE);
    two.documents.push(documentOf("b", "İkinci belge\n"));
    const { app, news } = await startedWithNews(two);
    await showLongSummary(news);
    for (const id of ["a", "b"]) {
      press(byId("tellora-tab"));
      if (id === "b") press(documentItem(1));
      await vi.waitFor(() => expect(app.activeDocument().id).toBe(id));
      const before = app.editor.getText();
      press(byId("gazetto-tab"));
      await putArticle(label);
      await vi.waitFor(() => expect(app.editor.getText()).toBe(`${before}${put}\n`));
    }
  });

  // The selection the page still holds in the editor lands at the start of a document shown
  // afterwards, which reports it as the user's own.
  it.each([
    ["Tellora’ya ekle", `${SUMMARY}\n${SOURCE_LINE}`],
    ["Metne AI ile uyarla", ADAPTED],
  ])(
    "puts an article at the end of a document shown after a click into another (%s)",
    async (label, put) => {
      const two = structuredClone(WORKSPACE);
      two.documents.push(documentOf("b", "İkinci belge\n"));
      const { app, news } = await startedWithNews(two);
      await showLongSummary(news);
      press(byId("tellora-tab"));
      selectByUser(app.editor, 3);
      press(documentItem(1));
      await vi.waitFor(() => expect(app.activeDocument().id).toBe("b"));
      // The mark a close sends behind the typed keys is no press of the user's.
      app.editor.root.dispatchEvent(new KeyboardEvent("keydown", { key: "Unidentified" }));
      app.editor.setSelection(0, 0, "user");
      press(byId("gazetto-tab"));
      await putArticle(label);
      await vi.waitFor(() => expect(app.editor.getText()).toBe(`İkinci belge\n${put}\n`));
    },
  );

  it("puts an article after an AI answer that went in behind the news section", async () => {
    const { app, bridge } = await startedWithNews();
    byId("tellora-tab").click();
    byId("ai-toggle").click();
    await vi.waitFor(() => expect(byId<HTMLButtonElement>("ai-generate").disabled).toBe(false));
    selectByUser(app.editor, 13);
    askInAIPanel("Bir söz ekle");
    const answer = deferred<GenerationResult>();
    bridge.generate.mockReturnValueOnce(answer.promise);
    byId("ai-generate").click();
    await flush();
    byId("gazetto-tab").click();
    const sent = bridge.generate.mock.calls[0]![0] as GenerationRequest;
    answer.resolve({ ...sent, text: "yeni söz", model: "m1", createdAt: "2025-01-02T03:04:05Z" });
    await vi.waitFor(() => expect(app.editor.getText()).toBe("Merhaba dünya yeni söz\n"));
    expect(byId("gazetto").hidden).toBe(false);
    cardButton("Tellora’ya ekle").click();
    expect(cardMessage()).toBeNull();
    expect(app.editor.getText()).toBe(`Merhaba dünya yeni söz\n${PUT_IN}\n`);
  });

  it("says why an article has no place: a place in another document, or a read-only one", async () => {
    const strange = documentOf("eski", "Başlık\n");
    strange.delta.ops = [{ insert: "Başlık" }, { insert: "\n", attributes: { header: 7 } }];
    const three = structuredClone(WORKSPACE);
    three.documents.push(documentOf("b", "İkinci belge\n"), strange);
    const { app } = await startedWithNews(three);
    await vi.waitFor(() => expect(text("news-status")).toBe("1 haber"));
    const destination = app.panels.capability("newsDestination")!;
    byId("tellora-tab").click();
    selectByUser(app.editor, 3);
    destination.remember();
    documentItem(1).click();
    await vi.waitFor(() => expect(app.activeDocument().id).toBe("b"));
    expect(() => destination.insert(ARTICLE)).toThrow(
      "Haberin yeri başka bir belgede kaldı. Tellora’da eklenecek yeri yeniden seç.",
    );
    documentItem(2).click();
    await vi.waitFor(() => expect(app.activeDocument().id).toBe("eski"));
    byId("gazetto-tab").click();
    for (const label of ["Tellora’ya ekle", "Metne AI ile uyarla"]) {
      cardButton(label).click();
      expect(cardMessage()).toBe("Açık belge salt okunur; haber eklenemez.");
    }
    expect(app.activeDocument().delta.ops).toEqual(strange.delta.ops);
  });

  // The window opens on the news section: no place in the text was ever chosen.
  it.each([
    ["the stored document", WORKSPACE, "Merhaba dünya\n"],
    ["the first-run document", null, null],
  ])("inserts an article at the end of %s right after start", async (_about, stored, before) => {
    const { app } = await startedWithNews(stored as Workspace);
    await vi.waitFor(() => expect(text("news-status")).toBe("1 haber"));
    const start = before ?? app.editor.getText();
    cardButton("Tellora’ya ekle").click();
    expect(cardMessage()).toBeNull();
    expect(byId("workspace").hidden).toBe(false);
    expect(app.editor.getText()).toBe(
      `${start}Kısa bir özet.\nHaber kaynağı: Ajans · 2024-05-30\n`,
    );
  });

  it("adapts an article at the end of the document right after start", async () => {
    const { app, news } = await startedWithNews();
    await showLongSummary(news);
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

  it.each(["Tellora’ya ekle", "Metne AI ile uyarla"])(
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
