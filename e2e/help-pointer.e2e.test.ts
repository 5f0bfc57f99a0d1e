/**
 * The help and reference panels driven as a user drives them, with real X pointer input
 * (xdotool) against the fake help service and wikis.
 */
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, type WebDriver } from "selenium-webdriver";
import { startApp, type RunningApp } from "./harness/app";
import {
  chatReply,
  editorText,
  eventually,
  randomSecret,
  saveNewConnection,
  signInApproval,
  signInFromSettings,
  textOf,
  typeDocument,
} from "./harness/ai-ui";
import { startFakeServices, type FakeServices } from "./harness/fake-services";
import { pressNativeKeys, screenshotDisplay } from "./harness/page";
import { pause, pointerOf, xdotool } from "./harness/pointer";
import { dataHomeWithRecordingBrowser } from "./harness/recording-browser";
import { openReferenceOn, shown } from "./harness/reference-ui";
import {
  WIKIPEDIA,
  WIKTIONARY,
  HOSTS,
  API,
  JSON_TYPE,
  TEXT,
  CANCELLED,
  SCREENSHOTS,
  ASK,
  ANSWERED,
  HELP_HOST,
  helpAnswer,
  hostOf,
  hits,
  holdQuestion,
  messages,
} from "./harness/help-ui";

/** The id of the focused element, "" for the body. */
const focusedId = (driver: WebDriver) =>
  driver.executeScript<string>("return document.activeElement.id");
/** Whether the element `id` is laid out on the page (neither hidden nor left out by a style). */
const displayed = (driver: WebDriver, id: string) =>
  driver.executeScript<boolean>(
    "return getComputedStyle(document.getElementById(arguments[0])).display !== 'none'",
    id,
  );

/** Types a question into the focused help field and sends it with Enter, as X keys. */
function askByKeys(question: string): void {
  xdotool("type", "--delay", "40", question);
  xdotool("key", "Return");
}

const NEWS = "/api/tellora/news/";
const SCOPE = "3d".repeat(32);
const sourceUrl = (n: number) => `https://haber.example/yazi/${n}`;
const newsPage = (count: number) =>
  JSON.stringify({
    articles: Array.from({ length: count }, (_, i) => ({
      id: `haber-${i + 1}`,
      title: `Haber başlığı ${i + 1}`,
      summary: `Piyasalarda ${i + 1}. günün özeti.`,
      sourceName: "Ajans Örnek",
      sourceUrl: sourceUrl(i + 1),
      publishedAt: "2026-01-05T09:30:00Z",
      category: "ekonomi",
    })),
    nextOffset: null,
    usage: { countedSummaries: count, summariesInCurrentBatch: count, chargedKredo: 1 },
  });

describe("help and reference panels under the X pointer", () => {
  let fake: FakeServices;
  let app: RunningApp;
  let browser: ReturnType<typeof dataHomeWithRecordingBrowser>;
  let pointer: Awaited<ReturnType<typeof pointerOf>>;

  beforeAll(async () => {
    fake = await startFakeServices(HOSTS);
    browser = dataHomeWithRecordingBrowser();
    app = await startApp({ dataHome: browser.dataHome, env: fake.programEnv, captureErrors: true });
    await typeDocument(app.driver, TEXT);
    pointer = await pointerOf(app.driver);
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
  });

  it("opens help, shows a guide, cancels a held question and closes with the pointer", async () => {
    const { driver } = app;
    await pointer.click("#help-toggle");
    await eventually(() => shown(driver, "help-panel"), true);
    const guide = await driver.findElement(By.css("#help-guides button:nth-child(3)")).getText();
    await pointer.click("#help-guides button:nth-child(3)");
    await eventually(
      async () => (await messages(driver)).map(([kind]) => kind),
      ["assistant", "user", "guide"],
    );
    expect((await messages(driver))[1]).toEqual(["user", guide]);
    expect(await textOf(driver, "help-status")).toBe("Tellora kısa rehberi · Çevrimdışı");

    await holdQuestion(fake);
    const dropped = await fake.dropped();
    await pointer.click("#help-question");
    xdotool("type", "--delay", "40", "Bekleyen soru");
    await pointer.click("#help-send");
    await eventually(() => fake.held(), 1);
    screenshotDisplay(join(SCREENSHOTS, "tellora-help-panel-pointer.png"));
    await pointer.click("#help-cancel");
    await eventually(() => textOf(driver, "help-status"), CANCELLED);
    await eventually(async () => (await fake.dropped()) > dropped, true);
    await fake.release();
    await pause(500);
    expect((await messages(driver)).slice(3)).toEqual([["user", "Bekleyen soru"]]);

    await pointer.click("#help-close");
    await eventually(() => shown(driver, "help-panel"), false);
    expect(await editorText(driver)).toBe(`${TEXT}\n`);
  });

  it("looks up, opens a card's page and switches panels with the pointer", async () => {
    const { driver } = app;
    await openReferenceOn(driver, 0, "Ankara Üniversitesi".length, pointer.click);
    await fake.script(
      "GET",
      API,
      [{ status: 200, headers: [JSON_TYPE], body: hits("Ankara Üniversitesi", "Ankara") }],
      WIKIPEDIA,
    );
    await pointer.click("#reference-encyclopedia");
    await eventually(
      () => textOf(driver, "reference-status"),
      "Vikipedi · 2 karşılık · Arama özetleri",
    );
    const search = (await fake.requests()).filter((r) => r.path === API).at(-1)!;
    expect([hostOf(search), search.query]).toEqual([
      WIKIPEDIA,
      expect.stringContaining("srsearch=Ankara+%C3%9Cniversitesi"),
    ]);
    await pointer.click("#reference-results details summary");
    await pointer.click("#reference-results details .reference-open");
    await eventually(
      () => browser.opened(),
      ["https://tr.wikipedia.org/wiki/Ankara_%C3%9Cniversitesi"],
    );
    screenshotDisplay(join(SCREENSHOTS, "tellora-reference-panel-pointer.png"));

    await fake.script(
      "GET",
      API,
      [{ status: 200, headers: [JSON_TYPE], body: hits("kitap") }],
      WIKTIONARY,
    );
    await pointer.click("#reference-dictionary");
    await eventually(
      () => textOf(driver, "reference-status"),
      "Vikisözlük · 1 karşılık · Arama özetleri",
    );
    expect(hostOf((await fake.requests()).filter((r) => r.path === API).at(-1)!)).toBe(WIKTIONARY);
    await pointer.click("#reference-close");
    await eventually(() => shown(driver, "reference-panel"), false);

    // The help toggle takes the reference panel's place, and a second click closes help.
    await openReferenceOn(driver, TEXT.length - "kitap".length, "kitap".length, pointer.click);
    await pointer.click("#help-toggle");
    await eventually(
      async () => [await shown(driver, "reference-panel"), await shown(driver, "help-panel")],
      [false, true],
    );
    await pointer.click("#help-toggle");
    await eventually(() => shown(driver, "help-panel"), false);
    expect(browser.opened()).toHaveLength(1);
    expect(await editorText(driver)).toBe(`${TEXT}\n`);
  });

  it("keeps Escape closing help after a question, its answer and İptal, all by keys", async () => {
    const { driver } = app;
    const lines = Array.from({ length: 40 }, (_, i) => `Yanıtın ${i + 1}. satırı`);
    await fake.script(
      "POST",
      ASK,
      [{ status: 200, headers: [JSON_TYPE], body: helpAnswer(lines.join("\n")) }],
      HELP_HOST,
    );
    await pointer.click("#help-toggle");
    await eventually(() => shown(driver, "help-panel"), true);
    await pointer.click("#help-question");
    askByKeys("Uzun bir yanıt");
    await eventually(() => textOf(driver, "help-status"), ANSWERED);
    // The focus comes back to the field, and the long answer is shown from its first line.
    expect(await focusedId(driver)).toBe("help-question");
    const answer = await driver.executeScript<{ top: number; bottom: number; first: number }>(
      `const log = document.getElementById("help-messages").getBoundingClientRect();
       const last = document.querySelector("#help-messages p:last-child").getBoundingClientRect();
       return { top: log.top, bottom: log.bottom, first: last.top };`,
    );
    expect(answer.first).toBeGreaterThanOrEqual(answer.top - 1);
    expect(answer.first).toBeLessThan(answer.bottom);

    // Escape while the question runs closes the panel and drops the question.
    await holdQuestion(fake);
    const dropped = await fake.dropped();
    askByKeys("Bekleyen soru");
    await eventually(() => fake.held(), 1);
    pressNativeKeys("Escape");
    await eventually(() => shown(driver, "help-panel"), false);
    await eventually(async () => (await fake.dropped()) > dropped, true);
    await fake.release();

    // After İptal by the pointer, Escape still closes the panel.
    await pointer.click("#help-toggle");
    await eventually(() => focusedId(driver), "help-question");
    await holdQuestion(fake);
    askByKeys("Vazgeçilecek soru");
    await eventually(() => fake.held(), 1);
    await pointer.click("#help-cancel");
    await eventually(() => textOf(driver, "help-status"), CANCELLED);
    await eventually(() => focusedId(driver), "help-question");
    pressNativeKeys("Escape");
    await eventually(() => shown(driver, "help-panel"), false);
    await fake.release();
    expect(await editorText(driver)).toBe(`${TEXT}\n`);
  });

  it("keeps Escape closing the reference panel after a translation by the pointer", async () => {
    const { driver } = app;
    await fake.script("GET", "/v1/models", [
      { status: 200, body: JSON.stringify({ data: [{ id: "m-alpha" }] }), repeat: true },
    ]);
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("book", "m-alpha") },
      { status: 200, body: chatReply("geç", "m-alpha"), hold: true },
    ]);
    await saveNewConnection(driver, {
      provider: "custom",
      name: "Yerel",
      baseUrl: `http://127.0.0.1:${fake.httpPort}/v1`,
      key: randomSecret(),
    });
    await openReferenceOn(driver, TEXT.length - "kitap".length, "kitap".length, pointer.click);
    await pointer.click("#reference-translation");
    await pointer.click("#reference-translate");
    await eventually(
      () => textOf(driver, "reference-status"),
      "Türkçe → İngilizce · Sonuç belgeye eklenmedi.",
    );
    expect(await focusedId(driver)).toBe("reference-translate");
    pressNativeKeys("Escape");
    await eventually(() => shown(driver, "reference-panel"), false);

    // Escape while a translation runs closes the panel and drops the request.
    await openReferenceOn(driver, TEXT.length - "kitap".length, "kitap".length, pointer.click);
    await pointer.click("#reference-translation");
    const dropped = await fake.dropped();
    await pointer.click("#reference-translate");
    await eventually(() => fake.held(), 1);
    pressNativeKeys("Escape");
    await eventually(() => shown(driver, "reference-panel"), false);
    await eventually(async () => (await fake.dropped()) > dropped, true);
    await fake.release();
    expect(await editorText(driver)).toBe(`${TEXT}\n`);
  });

  it("hides help with the editor's section, so the pointer reaches the news card under it", async () => {
    const { driver } = app;
    await fake.script("POST", "/api/auth/tellora/login", [
      { status: 200, body: signInApproval(`tellora_${randomSecret(43)}`, "ayse@example.com") },
    ]);
    await fake.script(
      "GET",
      `${NEWS}categories`,
      [
        {
          status: 200,
          body: JSON.stringify({
            accountScope: SCOPE,
            categories: [{ slug: "ekonomi", name: "Ekonomi" }],
            tariffEnabled: true,
          }),
          repeat: true,
        },
      ],
      HELP_HOST,
    );
    await fake.script("POST", `${NEWS}catalog`, [{ status: 200, body: newsPage(12) }], HELP_HOST);
    // A new connection opens the news section on its topic chooser.
    await signInFromSettings(driver, "ayse@example.com", randomSecret());
    await eventually(() => displayed(driver, "news-setup"), true);
    await driver.findElement(By.css('#news-checklist input[value="ekonomi"]')).click();
    await driver.findElement(By.id("news-save-topics")).click();
    await eventually(() => textOf(driver, "news-status"), "12 haber");

    await pointer.click("#tellora-tab");
    await pointer.click("#help-toggle");
    await eventually(() => displayed(driver, "help-panel"), true);
    const panel = await pointer.rectOf("#help-panel");
    // A long answer held until the news section covers the panel.
    const lines = Array.from(
      { length: 40 },
      (_, i) => `Haberdeyken gelen yanıtın ${i + 1}. satırı`,
    );
    await fake.script(
      "POST",
      ASK,
      [{ status: 200, headers: [JSON_TYPE], body: helpAnswer(lines.join("\n")), hold: true }],
      HELP_HOST,
    );
    await pointer.click("#help-question");
    askByKeys("Haberdeyken gelen yanıt");
    await eventually(() => fake.held(), 1);
    await pointer.click("#gazetto-tab");
    await eventually(() => displayed(driver, "help-panel"), false);
    await fake.release();
    await eventually(() => textOf(driver, "help-status"), ANSWERED);
    // Scrolls the feed so that the third card's "Kaynağı aç" stands where the panel was.
    const target = "#news-list article:nth-child(3) footer button:nth-child(1)";
    const middle = panel.y + panel.height / 2;
    await driver.executeScript(
      `const button = document.querySelector(arguments[0]).getBoundingClientRect();
       document.getElementById("gazetto").scrollTop += button.top + button.height / 2 - arguments[1];`,
      target,
      middle,
    );
    const button = await pointer.rectOf(target);
    const spot = { x: button.x + Math.min(button.width / 2, 40), y: button.y + button.height / 2 };
    expect(spot.x).toBeGreaterThan(panel.x);
    expect(spot.x).toBeLessThan(panel.x + panel.width);
    expect(Math.abs(spot.y - middle)).toBeLessThan(2);
    const opened = browser.opened().length;
    await pointer.clickAt(spot.x, spot.y);
    await eventually(() => browser.opened().slice(opened), [sourceUrl(3)]);

    // Back in the editor, help is where it was, its answer shown from its first line.
    await pointer.click("#tellora-tab");
    await eventually(() => displayed(driver, "help-panel"), true);
    expect(await shown(driver, "help-panel")).toBe(true);
    const answerOnTop = () =>
      driver.executeScript<boolean | null>(
        `const log = document.getElementById("help-messages").getBoundingClientRect();
         const last = document.querySelector("#help-messages p:last-child");
         return last.textContent.startsWith(arguments[0])
           ? Math.abs(last.getBoundingClientRect().top - log.top) < 2 : null;`,
        lines[0],
      );
    await eventually(answerOnTop, true);
    await pause(300);
    screenshotDisplay(join(SCREENSHOTS, "tellora-help-over-editor.png"));
  });
});
