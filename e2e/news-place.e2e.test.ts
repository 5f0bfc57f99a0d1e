/**
 * Where a news article goes when the user never put the caret in the text, or when an AI
 * answer went into the text behind the news section, by real X pointer; and a feed load that
 * a close given up cut off.
 */
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, type WebDriver } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningApp } from "./harness/app";
import { chatReply, choose, editorText, eventually, fill, textOf } from "./harness/ai-ui";
import type { FakeServices } from "./harness/fake-services";
import { SCREENSHOTS } from "./harness/help-ui";
import {
  ADAPT,
  card,
  CATEGORIES,
  HOST,
  INSERT,
  NEWS,
  shown,
  SOURCE_LINE,
  startNewsWorkspace,
  storedDocument,
} from "./harness/news-ui";
import { mainWindowId, pressKeysInWindow, screenshotDisplay, giveUpClose } from "./harness/page";
import { pause, pointerOf, xdotool } from "./harness/pointer";

const summaryOf = (n: number) => `Piyasalarda ${n}. günün özeti.`;

/** The sidebar's documents and the place of the active one among them. */
const documentList = (driver: WebDriver) =>
  driver.executeScript<[number, number]>(
    `const items = [...document.querySelectorAll("#document-list .document-item")];
     return [items.length, items.findIndex((item) => item.classList.contains("is-active"))];`,
  );

describe("the place of a news article, by pointer", () => {
  let fake: FakeServices;
  let app: RunningApp;
  let pointer: Awaited<ReturnType<typeof pointerOf>>;

  /** Clicks a control by pointer, brought into view first. */
  async function pressInView(selector: string): Promise<void> {
    await app.driver.executeScript(
      "document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })",
      selector,
    );
    await pointer.click(selector);
  }

  /** Clicks a card's button by pointer. */
  const pressCard = (n: number, which: number) =>
    pressInView(`${card(n)} footer button:nth-child(${which})`);

  /** The refusal shown in card `n`, if any. */
  const refusal = (n: number) =>
    app.driver.executeScript<string | null>(
      `return document.querySelector(arguments[0] + " [role=alert]")?.textContent ?? null`,
      card(n),
    );

  /** Puts article `n` into the text by `way`; answers the text it adds at the place. */
  async function putArticle(n: number, way: number, reply: string): Promise<string> {
    const { driver } = app;
    if (way === INSERT) {
      await pressCard(n, INSERT);
      return `${summaryOf(n)}\n${SOURCE_LINE}\n`;
    }
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply(reply, "gw-model") },
    ]);
    await pressCard(n, ADAPT);
    await eventually(() => shown(driver, "workspace"), true);
    await eventually(() => textOf(driver, "ai-catalog-status"), "Katalogda 1 uygun model");
    await choose(driver, "ai-mode", "connector");
    await pressInView("#ai-generate");
    return `${reply}\n${SOURCE_LINE}\n`;
  }

  beforeAll(async () => {
    ({ fake, app, pointer } = await startNewsWorkspace(["ekonomi"]));
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
  });

  it("puts an article at the end of the text the user only read, or chose in the sidebar", async () => {
    const { driver } = app;
    // The text is read, never clicked into.
    await pointer.click("#tellora-tab");
    const before = await editorText(driver);
    await pointer.click("#gazetto-tab");
    const inserted = await putArticle(1, INSERT, "");
    await eventually(() => shown(driver, "workspace"), true);
    expect(await refusal(1)).toBeNull();
    await eventually(() => editorText(driver), `${before}${inserted}`);
    await eventually(() => storedDocument(app).text, `${before}${inserted}`);

    // A new document, then back to the first one in the sidebar: its caret was left at its end.
    await pointer.click("#new-document");
    await eventually(() => documentList(driver), [2, 0]);
    await pointer.click("#document-list .document-item:nth-child(2)");
    await eventually(() => documentList(driver), [2, 1]);
    const again = await editorText(driver);
    await pointer.click("#gazetto-tab");
    const adapted = await putArticle(2, ADAPT, "Uyarlanmış ikinci haber.");
    await eventually(() => editorText(driver), `${again}${adapted}`);
    await eventually(() => storedDocument(app).text.endsWith(adapted), true);
    screenshotDisplay(join(SCREENSHOTS, "tellora-news-at-end.png"));
  });

  it("puts an article after an AI answer that went in behind the news section", async () => {
    const { driver } = app;
    for (const [way, n] of [
      [INSERT, 3],
      [ADAPT, 4],
    ] as const) {
      // The caret at the end of the text, an AI request held, the news section opened.
      await pointer.click("#tellora-tab");
      await pointer.click("#editor .ql-editor > :first-child");
      pressKeysInWindow(mainWindowId(), "ctrl+End");
      if (await driver.executeScript("return document.getElementById('ai-panel').hidden")) {
        await pointer.click("#ai-toggle");
      }
      const answer = `Ek cümle ${n}.`;
      await fake.script("POST", "/v1/chat/completions", [
        { status: 200, hold: true, body: chatReply(answer, "gw-model") },
      ]);
      await choose(driver, "ai-operation", "custom");
      await fill(driver, "ai-instruction", "Bir cümle ekle.");
      await choose(driver, "ai-mode", "connector");
      await pressInView("#ai-generate");
      await eventually(() => fake.held(), 1);
      const before = await editorText(driver);
      await pointer.click("#gazetto-tab");
      await fake.release();
      await eventually(async () => (await editorText(driver)).includes(answer), true);
      expect(await shown(driver, "gazetto")).toBe(true);
      const withAnswer = await editorText(driver);
      expect(withAnswer.startsWith(before.replace(/\n$/, ""))).toBe(true);
      const put = await putArticle(n, way, `Uyarlanmış ${n}. haber.`);
      expect(await refusal(n)).toBeNull();
      await eventually(() => editorText(driver), `${withAnswer}${put}`);
      await eventually(() => storedDocument(app).text.endsWith(put), true);
    }
  });

  it("puts an article at the end of a document shown after the user clicked into another", async () => {
    const { driver } = app;
    const window = mainWindowId();
    // Each way of showing a document: the sidebar, the sidebar with the news section opened
    // by keys, and a file opened from the news section.
    const ways = [
      { via: "sidebar", way: INSERT, n: 5 },
      { via: "keys", way: ADAPT, n: 6 },
      { via: "open", way: INSERT, n: 7 },
    ] as const;
    const notes = join(app.dataHome, "acilan-not.txt");
    writeFileSync(notes, "Açılan notun ilk satırı.\nİkinci satırı.\n");
    // Two documents that hold text, so that the start and the end of each differ.
    await pointer.click("#tellora-tab");
    if ((await documentList(driver))[0] < 2) {
      await pointer.click("#new-document");
      await eventually(async () => (await documentList(driver))[0], 2);
    }
    for (const _ of [1, 2]) {
      if ((await editorText(driver)).trim() === "") {
        await pointer.click("#editor .ql-editor");
        xdotool("type", "--delay", "40", "Boş kalmasın.");
        await eventually(() => storedDocument(app).text, "Boş kalmasın.\n");
      }
      const { id: left } = storedDocument(app);
      await pointer.click("#document-list .document-item:not(.is-active)");
      await eventually(() => storedDocument(app).id !== left, true);
    }
    for (const { via, way, n } of ways) {
      await pointer.click("#tellora-tab");
      await pointer.click("#editor .ql-editor > :first-child");
      if (via === "open") {
        await pointer.click("#gazetto-tab");
        app.answerDialogs(notes);
        pressKeysInWindow(window, "ctrl+o");
        await eventually(
          () => storedDocument(app).text,
          "Açılan notun ilk satırı.\nİkinci satırı.\n",
        );
        // The opened text is looked at, not clicked into.
        await pointer.click("#tellora-tab");
        await pointer.click("#gazetto-tab");
      } else {
        const { id: left } = storedDocument(app);
        await pointer.click("#document-list .document-item:not(.is-active)");
        await eventually(() => storedDocument(app).id !== left, true);
        if (via === "keys") {
          // The tab row takes the focus, and an arrow key opens the news section.
          await pointer.click("#tellora-tab");
          pressKeysInWindow(window, "Right");
        } else {
          await pointer.click("#gazetto-tab");
        }
      }
      await eventually(() => shown(driver, "gazetto"), true);
      const { id, text: before } = storedDocument(app);
      expect(await editorText(driver)).toBe(before);
      const put = await putArticle(n, way, `Uyarlanmış ${n}. haber.`);
      expect(await refusal(n)).toBeNull();
      await eventually(() => editorText(driver), `${before}${put}`);
      await eventually(() => storedDocument(app), { id, text: `${before}${put}` });
    }
    screenshotDisplay(join(SCREENSHOTS, "tellora-news-after-switch.png"));
  });

  it("puts an article where a key typed before the pointer's button came up left the caret", async () => {
    const { driver } = app;
    await pointer.click("#tellora-tab");
    // The caret the page keeps at the end of the text first.
    await pointer.click("#editor .ql-editor > :first-child");
    pressKeysInWindow(mainWindowId(), "ctrl+End");
    const firstLine = () =>
      driver.executeScript<string>(
        `return document.querySelector("#editor .ql-editor > :first-child").textContent`,
      );
    const line = await firstLine();
    // A press just after the first line's last letter, and a key before the button comes up.
    const end = await driver.executeScript<{ x: number; y: number }>(
      `const text = document.querySelector("#editor .ql-editor > :first-child").lastChild;
       const range = document.createRange();
       range.setStart(text, text.length - 1);
       range.setEnd(text, text.length);
       const box = range.getBoundingClientRect();
       return { x: box.right + 2, y: (box.top + box.bottom) / 2 };`,
    );
    const point = await pointer.screenRectOf("#editor .ql-editor");
    const page = await pointer.rectOf("#editor .ql-editor");
    const [x, y] = [point.x - page.x + end.x, point.y - page.y + end.y].map(Math.round);
    xdotool("mousemove", String(x), String(y), "mousedown", "1");
    await pause(300);
    xdotool("type", "X");
    await eventually(firstLine, `${line}X`);
    xdotool("mouseup", "1");
    await pause(300);
    await pointer.click("#gazetto-tab");
    await eventually(() => shown(driver, "gazetto"), true);
    const before = await editorText(driver);
    const put = await putArticle(8, INSERT, "");
    const at = before.indexOf(`${line}X`) + line.length + 1;
    await eventually(
      () => editorText(driver),
      `${before.slice(0, at)}\n${put}${before.slice(at + 1)}`,
    );
    await eventually(() => storedDocument(app).text, await editorText(driver));
  });

  it("says that a feed load a close given up cut off stopped, and keeps the feed", async () => {
    const { driver } = app;
    await pointer.click("#gazetto-tab");
    await eventually(() => textOf(driver, "news-status"), "12 haber");
    // A store that refuses every write makes the close ask, and the answer "no" gives it up.
    writeFileSync(join(app.dataFolder, "workspace.json"), "{}");
    await pointer.click("#tellora-tab");
    await driver.findElement(By.css("#editor .ql-editor")).sendKeys(" değişiklik");
    await eventually(() => textOf(driver, "save-status-text"), "Kaydedilemedi");
    await pointer.click("#gazetto-tab");
    await fake.script(
      "GET",
      `${NEWS}categories`,
      [
        { status: 200, hold: true, body: CATEGORIES },
        { status: 200, body: CATEGORIES, repeat: true },
      ],
      HOST,
    );
    await pressInView("#news-refresh");
    await eventually(() => fake.held(), 1);
    await giveUpClose(driver);
    await fake.release();
    await eventually(
      () => textOf(driver, "news-status"),
      "Yükleme pencere kapanırken durdu. Yeniden yüklemek için Yenile’ye bas.",
    );
    const feed = () =>
      driver.executeScript<[number, string[], number]>(
        `return [document.querySelectorAll("#news-list article").length,
          ["news-search", "news-category"].map((id) => document.getElementById(id).getAttribute("aria-disabled")),
          document.getElementById("news-category").options.length];`,
      );
    const [cards, marks, topics] = await feed();
    expect([cards, marks]).toEqual([12, ["false", "false"]]);
    expect(topics).toBeGreaterThan(1);
    screenshotDisplay(join(SCREENSHOTS, "tellora-news-stopped-at-close.png"));
    await pressInView("#news-refresh");
    await eventually(() => textOf(driver, "news-status"), "12 haber");
  });
});
