/**
 * The news section against the fake maker service, through the page's own controls and a
 * real pointer: the first visit's topic chooser, the followed feed and its usage, more
 * articles, a source opened in the recording browser, an article inserted with its source,
 * a restart on the followed feed, and hostile replies and ids.
 */
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MAKER_SITE_ORIGIN } from "../web/src/model/ai-types";
import { startApp, type RunningApp } from "./harness/app";
import {
  chatReply,
  choose,
  editorText,
  eventually,
  leakedSecrets,
  openAIPanel,
  randomSecret,
  signInApproval,
  signInFromSettings,
  textOf,
} from "./harness/ai-ui";
import {
  startFakeServices,
  type FakeServices,
  type RecordedRequest,
} from "./harness/fake-services";
import {
  invokeFromPage,
  mainWindowId,
  pressKeysInWindow,
  requestMainWindowClose,
} from "./harness/page";
import { pointerOf } from "./harness/pointer";
import { dataHomeWithRecordingBrowser } from "./harness/recording-browser";
import { article, CATEGORIES, HOST, NEWS, page, scriptGateway, shown } from "./harness/news-ui";

const TOKEN = `tellora_${randomSecret(43)}`;
const PASSWORD = randomSecret();
const EMAIL = "ayse@example.com";
const INVALID_ANSWER = "Gazetto geçerli bir yanıt vermedi.";

const header = (request: RecordedRequest, name: string) =>
  request.headers.filter(([key]) => key.toLowerCase() === name).map(([, value]) => value);

describe("the news section signed in", () => {
  let fake: FakeServices;
  let app: RunningApp;
  let browser: ReturnType<typeof dataHomeWithRecordingBrowser>;

  beforeAll(async () => {
    fake = await startFakeServices([HOST]);
    browser = dataHomeWithRecordingBrowser();
    app = await startApp({
      dataHome: browser.dataHome,
      env: fake.programEnv,
      recordOutput: true,
      newsSection: true,
    });
    await app.driver.manage().setTimeouts({ script: 60_000 });
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
  });

  it("asks for topics on the first visit, then loads the followed feed page by page", async () => {
    const { driver } = app;
    await fake.script("POST", "/api/auth/tellora/login", [
      { status: 200, body: signInApproval(TOKEN, EMAIL) },
    ]);
    await fake.script("GET", `${NEWS}categories`, [
      { status: 200, body: CATEGORIES, repeat: true },
    ]);
    const first = Array.from({ length: 12 }, (_, i) => article(i + 1));
    await fake.script("POST", `${NEWS}catalog`, [
      { status: 200, body: page(first, 12) },
      { status: 200, body: page([article(12), article(13)], null, 39, 0) },
    ]);
    await signInFromSettings(driver, EMAIL, PASSWORD, "news-settings");

    await eventually(() => shown(app.driver, "news-setup"), true);
    expect(await driver.findElement(By.css("#news-setup h3")).getText()).toBe(
      "Hangi konuları takip edelim?",
    );
    for (const slug of ["ekonomi", "spor"]) {
      await driver.findElement(By.css(`#news-checklist input[value="${slug}"]`)).click();
    }
    await driver.findElement(By.id("news-save-topics")).click();
    await eventually(() => textOf(driver, "news-status"), "12 haber");
    expect(await textOf(driver, "news-usage")).toBe("37/100 yeni özet · Bu yükleme 1 Kredo");

    const requests = await fake.requests();
    const categories = requests.find((r) => r.path === `${NEWS}categories`)!;
    const catalog = requests.find((r) => r.path === `${NEWS}catalog`)!;
    expect([categories.method, catalog.method]).toEqual(["GET", "POST"]);
    for (const request of [categories, catalog]) {
      expect(header(request, "authorization")).toEqual([`Bearer ${TOKEN}`]);
      expect(header(request, "accept")).toEqual([]);
      expect(header(request, "expect")).toEqual([]);
      expect(header(request, "user-agent")).toEqual([]);
    }
    expect(header(catalog, "content-type")).toEqual(["application/json"]);
    expect(catalog.body).toBe(
      '{"topics":["ekonomi","spor"],"terms":[],"languages":[],"limit":12,"offset":0}',
    );

    await driver.findElement(By.id("news-more")).click();
    await eventually(() => textOf(driver, "news-status"), "13 haber");
    const more = (await fake.requests()).filter((r) => r.path === `${NEWS}catalog`).at(-1)!;
    expect(JSON.parse(more.body)).toMatchObject({ offset: 12, limit: 12 });
    const titles = await driver.executeScript<string[]>(
      "return [...document.querySelectorAll('#news-list h3')].map((h) => h.textContent)",
    );
    expect(titles.filter((title) => title === "Haber başlığı 12")).toHaveLength(1);
  });

  it("opens exactly the delivered address and inserts an article with its source", async () => {
    const { driver } = app;
    const pointer = await pointerOf(driver);
    const firstCard = "#news-list article:first-child";
    const reveal = () =>
      driver.executeScript(
        "document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })",
        firstCard,
      );
    await reveal();
    await pointer.click(`${firstCard} footer button:nth-child(1)`);
    await eventually(() => browser.opened(), [article(1).sourceUrl]);

    // Leave a place in the text, then insert there from the first card.
    await driver.findElement(By.id("tellora-tab")).click();
    await driver.findElement(By.css("#editor .ql-editor")).sendKeys("Giriş cümlesi.");
    await driver.findElement(By.id("gazetto-tab")).click();
    await reveal();
    await pointer.click(`${firstCard} footer button:nth-child(2)`);
    await eventually(() => shown(app.driver, "workspace"), true);
    await eventually(
      async () => (await editorText(driver)).includes("Haber kaynağı: Ajans Örnek · 2026-01-05"),
      true,
    );
    expect(await editorText(driver)).toContain("Piyasalarda 1. günün özeti.");
    const link = await driver.executeScript<string>(
      "return [...document.querySelectorAll('#editor .ql-editor a')].map((a) => a.getAttribute('href')).join()",
    );
    expect(link).toBe(article(1).sourceUrl);
    await eventually(async () => {
      const text = readFileSync(join(app.dataFolder, "workspace.json"), "utf8");
      return (JSON.parse(text).documents[0].newsSources ?? []).map((s: { id: string }) => s.id);
    }, ["haber-1"]);
  });

  it("refuses ids that were not delivered, before or after the page's check", async () => {
    const { driver } = app;
    for (const id of ["yok-boyle-bir-haber", "a".repeat(121), "a b"]) {
      const reply = await invokeFromPage(driver, "news_open_source", { id });
      expect(reply).toEqual({
        ok: false,
        error: "Bu haber bağlantısı artık açık listede yok. Haberleri yeniden yükle.",
      });
    }
    const refused = await driver.executeAsyncScript<string>(
      `const done = arguments[arguments.length - 1];
       window.tellora.news.openSource("a b").then(() => done("opened"), (e) => done(e.message));`,
    );
    expect(refused).toBe("Haber bağlantısı geçersiz.");
    expect(browser.opened()).toEqual([article(1).sourceUrl]);
  });

  it("searches news about the text from the AI panel, with its terms and languages", async () => {
    const { driver } = app;
    await fake.script("POST", `${NEWS}catalog`, [{ status: 200, body: page([article(30)], null) }]);
    await driver.findElement(By.id("tellora-tab")).click();
    await driver
      .findElement(By.css("#editor .ql-editor"))
      .sendKeys(" Ekonomi uzmanları deprem sonrası ekonomi politikalarını tartıştı.");
    await openAIPanel(driver);
    await choose(driver, "ai-operation", "support");
    await choose(driver, "ai-support-kind", "news");
    await eventually(
      () => driver.executeScript("return document.getElementById('ai-news-search').disabled"),
      false,
    );
    await driver.findElement(By.id("ai-news-search")).click();
    await eventually(() => shown(app.driver, "gazetto"), true);
    await eventually(() => textOf(driver, "news-status"), "1 haber");
    const query = await driver.findElement(By.id("news-query")).getAttribute("value");
    const sent = JSON.parse(
      (await fake.requests()).filter((r) => r.path === `${NEWS}catalog`).at(-1)!.body,
    );
    expect(sent.terms.length).toBeGreaterThan(0);
    expect(query).toBe(sent.terms.join(", ").slice(0, 100));
    expect(sent.languages.length).toBeGreaterThan(0);
    expect(sent).not.toHaveProperty("q");
  });

  it("adapts an article through the AI panel, whose answer goes in with its source line", async () => {
    const { driver } = app;
    await scriptGateway(fake);
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("Uyarlanmış haber metni.", "gw-model") },
    ]);
    await driver
      .findElement(By.css("#news-list article:first-child footer button:nth-child(3)"))
      .click();
    await eventually(() => shown(app.driver, "workspace"), true);
    await eventually(() => textOf(driver, "ai-catalog-status"), "Katalogda 1 uygun model");
    await choose(driver, "ai-mode", "connector");
    await driver.findElement(By.id("ai-generate")).click();
    await eventually(
      async () =>
        (await editorText(driver)).includes("Uyarlanmış haber metni.\nHaber kaynağı: Ajans Örnek"),
      true,
    );
  });

  it.each([
    ["an http address", article(20, { sourceUrl: "http://haber.example/a" })],
    ["an IPv4 address", article(21, { sourceUrl: "https://192.0.2.7/a" })],
    ["a port", article(22, { sourceUrl: "https://haber.example:8443/a" })],
    ["a .home.arpa host", article(23, { sourceUrl: "https://yazici.home.arpa/a" })],
    ["a byte-order mark", article(24, { sourceUrl: "https://haber.example/\ufeffa" })],
    ['"t" in publishedAt', article(25, { publishedAt: "2026-01-05t09:30:00Z" })],
  ])("shows an invalid answer for an article with %s and keeps nothing", async (_, bad) => {
    const { driver } = app;
    await fake.script("POST", `${NEWS}catalog`, [{ status: 200, body: page([bad], null) }]);
    await driver.findElement(By.id("gazetto-tab")).click();
    await driver.findElement(By.id("news-refresh")).click();
    await eventually(() => textOf(driver, "news-status"), INVALID_ANSWER);
    const reply = await invokeFromPage(driver, "news_open_source", {
      id: (bad as { id: string }).id,
    });
    expect(reply).toMatchObject({ ok: false });
  });

  it.each([
    [401, "Gazetto için Profil ve ayarlar’dan Corvellan hesabını bağla."],
    [
      402,
      "Haber akışını sürdürmek için 1 Kredo gerekli. Profil ve ayarlar’dan bakiye yükleyebilirsin.",
    ],
    [422, "Haber araması geçersiz."],
    [429, "Haber istek sınırına ulaşıldı. Biraz sonra tekrar dene."],
    [500, "Gazetto’ya ulaşılamadı. Biraz sonra tekrar dene."],
  ])("shows status %s as its text", async (status, text) => {
    const { driver } = app;
    await fake.script("POST", `${NEWS}catalog`, [{ status, body: '{"detail":"iç ayrıntı"}' }]);
    await driver.findElement(By.id("news-refresh")).click();
    await eventually(() => textOf(driver, "news-status"), text);
  });

  it("answers a redirect and a dropped connection as unreachable; the target gets nothing", async () => {
    const { driver } = app;
    const unreachable = "Gazetto’ya ulaşılamadı. Biraz sonra tekrar dene.";
    await fake.script("POST", `${NEWS}catalog`, [
      { status: 301, headers: [["location", `${MAKER_SITE_ORIGIN}${NEWS}elsewhere`]] },
      { drop: true },
    ]);
    await fake.script("POST", `${NEWS}elsewhere`, [
      { status: 200, body: page([article(1)], null) },
    ]);
    for (let attempt = 0; attempt < 2; attempt++) {
      await driver.executeScript("document.getElementById('news-status').textContent = ''");
      await driver.findElement(By.id("news-refresh")).click();
      await eventually(() => textOf(driver, "news-status"), unreachable);
    }
    expect((await fake.requests()).some((r) => r.path === `${NEWS}elsewhere`)).toBe(false);
  });

  it("answers a load held across a sign-out with the session-changed text", async () => {
    const { driver } = app;
    await fake.script("POST", `${NEWS}catalog`, [
      { status: 200, hold: true, body: page([article(1)], null) },
    ]);
    await fake.script("POST", "/api/auth/tellora/revoke", [{ status: 200 }]);
    await driver.executeScript(
      `window.heldNews = "";
       window.tellora.news.list({ topics: ["ekonomi"] })
         .then(() => { window.heldNews = "ok"; }, (e) => { window.heldNews = e.message; });`,
    );
    await eventually(() => fake.held(), 1);
    expect(await invokeFromPage(driver, "sign_out_corvellan", {})).toMatchObject({ ok: true });
    await fake.release();
    await eventually(
      () => driver.executeScript("return window.heldNews"),
      "Corvellan oturumu değişti. Haberleri yeniden yükle.",
    );
    const sent = (await fake.requests()).filter((r) => r.path.startsWith(NEWS)).length;
    const signedOut = await driver.executeAsyncScript<string>(
      `const done = arguments[arguments.length - 1];
       window.tellora.news.categories().then(() => done("ok"), (e) => done(e.message));`,
    );
    expect(signedOut).toBe("Gazetto için Profil ve ayarlar’dan Corvellan hesabını bağla.");
    expect((await fake.requests()).filter((r) => r.path.startsWith(NEWS)).length).toBe(sent);
    await fake.script("POST", "/api/auth/tellora/login", [
      { status: 200, body: signInApproval(TOKEN, EMAIL) },
    ]);
    // Signed in again behind the page's back: the restart below reads the new session.
    const again = await invokeFromPage(driver, "sign_in_corvellan_with_password", {
      credentials: { email: EMAIL, password: PASSWORD },
    });
    expect(again).toMatchObject({ ok: true });
  });

  it("keeps Tab and Shift+Tab out of the editor it covers", async () => {
    const { driver } = app;
    await driver.findElement(By.id("tellora-tab")).click();
    await driver.findElement(By.id("gazetto-tab")).click();
    expect(
      await driver.executeScript(
        `document.getElementById("gazetto-tab").focus();
         return document.getElementById("workspace").getAttribute("aria-hidden");`,
      ),
    ).toBe("true");
    const active = () => driver.executeScript<string>("return document.activeElement.id");
    const window = mainWindowId();
    pressKeysInWindow(window, "Tab");
    await eventually(active, "news-settings");
    pressKeysInWindow(window, "shift+Tab");
    await eventually(active, "gazetto-tab");
  });

  it("opens the followed feed at a restart, without the chooser", async () => {
    await fake.script("POST", `${NEWS}catalog`, [{ status: 200, body: page([article(1)], null) }]);
    await app.stop();
    app = await startApp({
      dataHome: browser.dataHome,
      env: fake.programEnv,
      recordOutput: true,
      newsSection: true,
    });
    await eventually(() => textOf(app.driver, "news-status"), "1 haber", 60_000);
    expect(await shown(app.driver, "news-setup")).toBe(false);
  });

  it("closes with exit 0 while a reply is held, and leaves the token nowhere", async () => {
    await fake.script("POST", `${NEWS}catalog`, [
      { status: 200, hold: true, body: page([article(1)], null) },
    ]);
    await app.driver.findElement(By.id("news-refresh")).click();
    await eventually(() => fake.held(), 1);
    await requestMainWindowClose(app.driver);
    await eventually(() => app.exitStatus(), 0, 60_000);
    await fake.release();
    await app.stop();
    expect(leakedSecrets(app.dataHome, app.output(), [TOKEN])).toEqual([]);
  });
});
