/**
 * News articles going into the text as a new user meets it, with real X pointer and keys: the
 * first-run document right after start, a heading that keeps its format, undo while the news
 * section covers the text, the followed-topic buttons and the feed's other controls by
 * keyboard while their loads run, an adaptation by keyboard right after a restart, a
 * refused insertion said beside its card, and the support fields an adaptation fills shown in
 * a short window.
 */
import { join } from "node:path";
import { By, type WebDriver } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startApp, type RunningApp } from "./harness/app";
import { chatReply, choose, editorText, eventually, fill, textOf } from "./harness/ai-ui";
import type { FakeServices } from "./harness/fake-services";
import { SCREENSHOTS } from "./harness/help-ui";
import {
  ADAPT,
  article,
  ARTICLES,
  card,
  HOST,
  INSERT,
  NEWS,
  page,
  shown,
  SOURCE_LINE,
  startNewsWorkspace,
  storedDocument,
} from "./harness/news-ui";
import { mainWindowId, pressKeysInWindow, screenshotDisplay, typeNatively } from "./harness/page";
import { pause, pointerOf, xdotool } from "./harness/pointer";

/** The editor's lines as the page shows them: tag and text. */
const editorLines = (driver: WebDriver) =>
  driver.executeScript<string[]>(
    `return [...document.querySelectorAll("#editor .ql-editor > *")]
       .map((line) => line.tagName + " " + line.textContent);`,
  );

const reveal = (driver: WebDriver, selector: string) =>
  driver.executeScript(
    "document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })",
    selector,
  );

const shot = (name: string) => screenshotDisplay(join(SCREENSHOTS, `tellora-${name}.png`));

describe("news into the text, by pointer and keys", () => {
  let fake: FakeServices;
  let app: RunningApp;
  let pointer: Awaited<ReturnType<typeof pointerOf>>;

  /** Types into the editor as a person would, and waits until the page has every key. */
  async function typeAndWait(text: string): Promise<void> {
    typeNatively(text);
    await eventually(async () => (await editorText(app.driver)).includes(text), true);
  }

  /** Starts the program again on the same data; answers once its followed feed is shown. */
  async function restart(): Promise<WebDriver> {
    await app.stop();
    app = await startApp({ dataHome: app.dataHome, env: fake.programEnv, newsSection: true });
    await app.driver.manage().setTimeouts({ script: 60_000 });
    pointer = await pointerOf(app.driver);
    await eventually(() => textOf(app.driver, "news-status"), "12 haber", 60_000);
    return app.driver;
  }

  /** Adapts the article of card `n` by Return on its button; answers once the models are in. */
  async function adaptByKey(n: number): Promise<void> {
    await app.driver.executeScript(
      "document.querySelector(arguments[0]).focus()",
      `${card(n)} footer button:nth-child(${ADAPT})`,
    );
    pressKeysInWindow(mainWindowId(), "Return");
    await eventually(() => shown(app.driver, "workspace"), true);
    await eventually(() => textOf(app.driver, "ai-catalog-status"), "Katalogda 1 uygun model");
  }

  /** Clicks a card's button by pointer, with the card brought into view first. */
  async function pressCard(n: number, which: number): Promise<void> {
    await reveal(app.driver, card(n));
    await pointer.click(`${card(n)} footer button:nth-child(${which})`);
  }

  beforeAll(async () => {
    ({ fake, app, pointer } = await startNewsWorkspace(["ekonomi", "spor"]));
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
  });

  it("inserts the twelfth article at the end of the first-run document right after start", async () => {
    const { driver } = app;
    await pressCard(12, INSERT);
    await eventually(() => shown(driver, "workspace"), true);
    const text = await editorText(driver);
    expect(text.endsWith(`Piyasalarda 12. günün özeti.\n${SOURCE_LINE}\n`)).toBe(true);
    expect(text.length).toBeGreaterThan(`Piyasalarda 12. günün özeti.\n${SOURCE_LINE}\n`.length);
    await eventually(() => storedDocument(app).text === text, true);
  });

  it("keeps a heading a heading when an article goes in or is adapted at its end", async () => {
    const { driver } = app;
    const window = mainWindowId();
    // A heading typed at the end of the text, a line below it, the caret back at its end.
    await pointer.click("#editor .ql-editor > p:first-child");
    pressKeysInWindow(window, "ctrl+End");
    pressKeysInWindow(window, "Return");
    await typeAndWait("Piyasa notlari");
    await pointer.click("#toolbar .ql-header .ql-picker-label");
    await pointer.click('#toolbar .ql-header .ql-picker-item[data-value="1"]');
    await eventually(async () => (await editorLines(driver)).at(-1), "H1 Piyasa notlari");
    pressKeysInWindow(window, "End");
    pressKeysInWindow(window, "Return");
    await typeAndWait("Son satir.");
    pressKeysInWindow(window, "Up");
    pressKeysInWindow(window, "End");

    await pointer.click("#gazetto-tab");
    await pressCard(2, INSERT);
    await eventually(() => shown(driver, "workspace"), true);
    const inserted = ["H1 Piyasa notlari", "P Piyasalarda 2. günün özeti.", `P ${SOURCE_LINE}`];
    await eventually(
      async () => (await editorLines(driver)).slice(-4),
      [...inserted, "P Son satir."],
    );
    shot("news-heading-kept");

    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("Uyarlanmış piyasa metni.", "gw-model") },
    ]);
    // The caret back at the end of the heading, two lines up.
    await pointer.click("#editor .ql-editor > h1:last-of-type");
    pressKeysInWindow(window, "End");
    await pointer.click("#gazetto-tab");
    await pressCard(3, ADAPT);
    await eventually(() => textOf(driver, "ai-catalog-status"), "Katalogda 1 uygun model");
    await choose(driver, "ai-mode", "connector");
    await driver.findElement(By.id("ai-generate")).click();
    await eventually(
      async () => (await editorLines(driver)).slice(-6),
      [
        "H1 Piyasa notlari",
        "P Uyarlanmış piyasa metni.",
        `P ${SOURCE_LINE}`,
        ...inserted.slice(1),
        "P Son satir.",
      ],
    );
  });

  it("leaves the covered text alone on Ctrl+Z in the news section", async () => {
    const { driver } = app;
    const window = mainWindowId();
    await pointer.click("#editor .ql-editor > p:first-child");
    pressKeysInWindow(window, "ctrl+End");
    await typeAndWait(" Yeni cumle.");
    expect((await editorText(driver)).endsWith("Son satir. Yeni cumle.\n")).toBe(true);
    await pointer.click("#gazetto-tab");
    pressKeysInWindow(window, "ctrl+z");
    pressKeysInWindow(window, "ctrl+z");
    // The news search field takes its own undo; once it has, the keys before it were handled.
    await reveal(driver, "#news-query");
    await pointer.click("#news-query");
    typeNatively("ab");
    const field = () => driver.executeScript("return document.getElementById('news-query').value");
    await eventually(field, "ab");
    pressKeysInWindow(window, "ctrl+z");
    await eventually(async () => ["", "a"].includes(String(await field())), true);
    expect((await editorText(driver)).endsWith("Son satir. Yeni cumle.\n")).toBe(true);
    await eventually(() => storedDocument(app).text.endsWith("Son satir. Yeni cumle.\n"), true);
    await driver.findElement(By.id("news-query")).clear();
  });

  it("keeps the keyboard on a followed-topic button it pressed", async () => {
    const { driver } = app;
    const window = mainWindowId();
    const chips = "#news-followed button";
    await driver.executeScript(`document.querySelector(arguments[0]).focus()`, chips);
    pressKeysInWindow(window, "Return");
    const pressed = () =>
      driver.executeScript<string[]>(
        `return [...document.querySelectorAll(arguments[0])]
           .map((chip) => chip.getAttribute("aria-pressed") + (chip === document.activeElement ? "*" : ""));`,
        chips,
      );
    await eventually(pressed, ["true*", "false"]);
    await eventually(() => textOf(driver, "news-status"), "12 haber");
    pressKeysInWindow(window, "Tab");
    await eventually(pressed, ["true", "false*"]);
  });

  it("keeps the keyboard on Yenile, Ara, Konu and Daha fazla haber while their loads run", async () => {
    const { driver } = app;
    const window = mainWindowId();
    const catalogCalls = async () =>
      (await fake.requests()).filter((request) => request.path === `${NEWS}catalog`).length;
    /** The focused control, by id or text, and whether it is marked disabled. */
    const focus = () =>
      driver.executeScript<[string, string | null]>(
        `const e = document.activeElement;
         return [e === document.body ? "body" : e.id || e.textContent, e.getAttribute("aria-disabled")];`,
      );
    const category = () =>
      driver.executeScript<[string, string[]]>(
        `const list = document.getElementById("news-category");
         return [list.value, [...list.options].map((option) => option.value)];`,
      );
    // One Down moves the list to the topic after the one shown now.
    const [shown, topics] = await category();
    const moved = topics[topics.indexOf(shown) + 1];
    const MORE = [article(13), article(14)];
    // Each control pressed by a key; its load is held, then answered with the page given.
    const steps = [
      ["news-refresh", "Return", page(ARTICLES, 12), "12 haber", "Ekonomi"],
      ["news-search", "Return", page(ARTICLES, 12), "12 haber", "news-category"],
      ["news-category", "Down", page(ARTICLES, 12), "12 haber", "news-configure"],
    ] as const;
    for (const [id, key, reply, status, next] of steps) {
      const calls = await catalogCalls();
      await fake.script("POST", `${NEWS}catalog`, [{ status: 200, hold: true, body: reply }], HOST);
      await driver.executeScript("document.getElementById(arguments[0]).focus()", id);
      pressKeysInWindow(window, key);
      await eventually(() => fake.held(), 1);
      await eventually(focus, [id, "true"]);
      if (id === "news-refresh") shot("news-refresh-loading");
      // Marked disabled, the list takes no key meanwhile.
      if (id === "news-category") pressKeysInWindow(window, "Down");
      await fake.release();
      await eventually(() => textOf(driver, "news-status"), status);
      expect(await catalogCalls()).toBe(calls + 1);
      expect(await focus()).toEqual([id, "false"]);
      pressKeysInWindow(window, "Tab");
      await eventually(async () => (await focus())[0], next);
    }
    expect((await category())[0]).toBe(moved);

    // The last page hides "Daha fazla haber": the focus goes on to the first article it brought.
    await fake.script(
      "POST",
      `${NEWS}catalog`,
      [{ status: 200, hold: true, body: page(MORE, null) }],
      HOST,
    );
    await driver.executeScript("document.getElementById('news-more').focus()");
    pressKeysInWindow(window, "Return");
    await eventually(() => fake.held(), 1);
    await eventually(focus, ["news-more", "true"]);
    shot("news-more-loading");
    await fake.release();
    await eventually(() => textOf(driver, "news-status"), "14 haber");
    const focusedCard = () =>
      driver.executeScript<[string, string]>(
        `const e = document.activeElement;
         return [e.closest("article")?.querySelector("h3").textContent, e.textContent];`,
      );
    await eventually(focusedCard, ["Haber başlığı 13", "Kaynağı aç ↗"]);
    pressKeysInWindow(window, "Tab");
    await eventually(focusedCard, ["Haber başlığı 13", "Tellora’ya ekle"]);
  });

  it("adapts the first article by keyboard at the end of the text after a restart", async () => {
    const driver = await restart();
    const before = await editorText(driver);
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("Uyarlanmış ilk haber.", "gw-model") },
    ]);
    await adaptByKey(1);
    await choose(driver, "ai-mode", "connector");
    await driver.findElement(By.id("ai-generate")).click();
    await eventually(() => editorText(driver), `${before}Uyarlanmış ilk haber.\n${SOURCE_LINE}\n`);
  });

  it("says a refused insertion beside its card, in view, until its cause is gone", async () => {
    const { driver } = app;
    // A request of the AI panel keeps it busy: no article goes in meanwhile.
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, hold: true, body: chatReply("Ek cümle.", "gw-model") },
    ]);
    await choose(driver, "ai-operation", "custom");
    await fill(driver, "ai-instruction", "Bir cümle ekle.");
    await driver.findElement(By.id("ai-generate")).click();
    await eventually(() => fake.held(), 1);
    await pointer.click("#gazetto-tab");
    await pressCard(12, INSERT);
    const message = () =>
      driver.executeScript<[string, boolean] | null>(
        `const note = document.querySelector(arguments[0] + " [role=alert]");
         if (note === null) return null;
         const box = note.getBoundingClientRect();
         return [note.textContent, box.top >= 0 && box.bottom <= window.innerHeight];`,
        card(12),
      );
    await eventually(message, ["Tellora’da düzenlenebilir bir belge aç.", true]);
    shot("news-card-refused");
    await fake.release();
    await eventually(async () => (await editorText(driver)).includes("Ek cümle."), true);
    await pointer.click("#tellora-tab");
    await pointer.click("#gazetto-tab");
    expect(await message()).toBeNull();
    await pressCard(12, INSERT);
    await eventually(() => shown(driver, "workspace"), true);
    await eventually(
      async () =>
        (await editorText(driver)).includes(`Piyasalarda 12. günün özeti.\n${SOURCE_LINE}`),
      true,
    );
  });

  it("shows the support fields an adaptation fills, in a short window", async () => {
    const driver = await restart();
    xdotool("windowsize", "--sync", pointer.window, "1440", "640");
    await eventually(() => driver.executeScript("return window.outerHeight"), 640);
    // The catalogue comes after the panel opened, and lays out its fields above these.
    await adaptByKey(2);
    // Whether the fields' box shows the support kind and the source whole, and the kind.
    const inView = () =>
      driver.executeScript<[boolean, boolean, string]>(
        `const view = document.querySelector("#ai-panel .ai-fields").getBoundingClientRect();
         const whole = (element) => {
           const rect = element.getBoundingClientRect();
           return rect.height > 0 && rect.top >= view.top && rect.bottom <= view.bottom;
         };
         const kind = document.getElementById("ai-support-kind");
         return [whole(kind.closest("label")), whole(document.getElementById("ai-support-source")), kind.value];`,
      );
    await eventually(inView, [true, true, "news"]);
    await pause(1000);
    shot("ai-panel-news-short-window");
    xdotool("windowsize", "--sync", pointer.window, "1440", "960");
  });
});
