/**
 * The editor's panels as a user meets them, with X keys and pointer where a user uses them:
 * AI colours over dialogs, the section tabs' focus ring, the find bar's Escape and its
 * replace-all message, its match's colour over dialogs, where a rewrite of a selected
 * paragraph goes, the AI panel's fields and buttons, and the reference panel across an aborted
 * close.
 */
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, type WebDriver } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startApp, type RunningApp } from "./harness/app";
import {
  chatReply,
  choose,
  editorText,
  eventually,
  feedback,
  openAIPanel,
  randomSecret,
  saveNewConnection,
  textOf,
} from "./harness/ai-ui";
import { startFakeServices, type FakeServices } from "./harness/fake-services";
import { API, HOSTS, JSON_TYPE, SCREENSHOTS, WIKTIONARY, hits } from "./harness/help-ui";
import { giveUpClose, pressNativeKeys, screenshotDisplay } from "./harness/page";
import { pause, pointerOf, xdotool } from "./harness/pointer";
import { openReferenceOn } from "./harness/reference-ui";
import { AI_TEXT, dataHomeWithContribution } from "./harness/seeded";

const shots = mkdtempSync(join(tmpdir(), "tellora-panels-shots-"));

type Rect = { x: number; y: number; width: number; height: number };

/**
 * The strongest colour (HSB saturation, 0 to 1) that the display shows of the element, or of a
 * rectangle of the display: a crop of the whole display, as the engine painted it for the user.
 */
async function saturation(
  pointer: Awaited<ReturnType<typeof pointerOf>>,
  selector: string | Rect,
): Promise<number> {
  const whole = join(shots, "display.png");
  screenshotDisplay(whole);
  const rect = typeof selector === "string" ? await pointer.screenRectOf(selector) : selector;
  const crop = `${Math.round(rect.width)}x${Math.round(rect.height)}+${Math.round(rect.x)}+${Math.round(rect.y)}`;
  const args = [whole, "-crop", crop, "+repage", "-colorspace", "HSB", "-channel", "G"];
  const format = ["-separate", "-format", "%[fx:maxima]", "info:"];
  return Number(execFileSync("convert", [...args, ...format], { encoding: "utf8" }));
}

const focused = (driver: WebDriver) =>
  driver.executeScript<[string, boolean]>(
    "const e = document.activeElement; return [e.id, e.matches(':focus-visible')];",
  );
const hidden = (driver: WebDriver, id: string) =>
  driver.executeScript<boolean>("return document.getElementById(arguments[0]).hidden", id);

describe("the editor's panels", () => {
  let fake: FakeServices;
  let app: RunningApp;
  let pointer: Awaited<ReturnType<typeof pointerOf>>;

  beforeAll(async () => {
    fake = await startFakeServices(HOSTS);
    app = await startApp({ dataHome: dataHomeWithContribution(), env: fake.programEnv });
    pointer = await pointerOf(app.driver);
    mkdirSync(SCREENSHOTS, { recursive: true });
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
  });

  /**
   * The strongest colours of the settings dialog's eyebrow and of the Blogger dialog's heading,
   * each dialog opened over the page and closed again; the settings one is kept as `shot`.
   */
  async function dialogHeadings(shot: string): Promise<[number, number]> {
    const { driver } = app;
    await pointer.click("#profile-toggle");
    await eventually(
      () => driver.executeScript("return document.getElementById('settings-dialog').open"),
      true,
    );
    await pause(300);
    screenshotDisplay(join(SCREENSHOTS, shot));
    const eyebrow = await saturation(pointer, ".settings-eyebrow");
    await pointer.click("#settings-close");

    await driver.findElement(By.css('#export-format option[value="blogger"]')).click();
    await eventually(
      () => driver.executeScript("return document.querySelector('.blogger-dialog')?.open === true"),
      true,
    );
    await pause(300);
    const heading = await saturation(pointer, "#blogger-heading");
    await driver.findElement(By.id("blogger-close")).click();
    return [eyebrow, heading];
  }

  it("keeps the AI colour on the AI text, off the headings of dialogs", async () => {
    const { driver } = app;
    const aiText = `#editor .ql-editor`;
    await eventually(() => editorText(driver).then((text) => text.includes(AI_TEXT)), true);
    // What tells colour from grey here: the model's colour on the AI text.
    await eventually(async () => (await saturation(pointer, aiText)) > 0.3, true);

    // The settings eyebrow is grey; the Blogger dialog's own ink is a dark green (saturation
    // 0.3), while the model's purple measures 0.56.
    const [eyebrow, heading] = await dialogHeadings("tellora-settings-over-ai-text.png");
    expect(eyebrow).toBeLessThan(0.2);
    expect(heading).toBeLessThan(0.45);
  });

  it("shows the focus ring on a section tab chosen by an arrow key after a click", async () => {
    const { driver } = app;
    await pointer.click("#gazetto-tab");
    xdotool("key", "Right");
    await eventually(() => focused(driver), ["tellora-tab", true]);
    await pause(1000);
    screenshotDisplay(join(SCREENSHOTS, "tellora-tab-focus-ring.png"));
    xdotool("key", "Left");
    await eventually(() => focused(driver), ["gazetto-tab", true]);
    await pointer.click("#tellora-tab");
    expect(await hidden(driver, "workspace")).toBe(false);
  });

  it("closes the find bar with Escape from its arrows, and drops a replace-all's count once undone", async () => {
    const { driver } = app;
    const text = await editorText(driver);
    await pointer.click("#editor .ql-editor p");
    pressNativeKeys("ctrl+f");
    await eventually(() => focused(driver).then(([id]) => id), "find-query");
    xdotool("type", "--delay", "40", "bunu");
    await eventually(() => textOf(driver, "find-count"), "1 / 1");
    xdotool("key", "Tab");
    await eventually(() => focused(driver).then(([id]) => id), "find-previous");
    xdotool("key", "Escape");
    await eventually(() => hidden(driver, "find-bar"), true);

    pressNativeKeys("ctrl+f");
    await pointer.click("#find-next");
    xdotool("key", "Escape");
    await eventually(() => hidden(driver, "find-bar"), true);

    pressNativeKeys("ctrl+f");
    await pointer.click("#replace-query");
    xdotool("type", "--delay", "40", "şunu");
    xdotool("key", "ctrl+Return");
    const message = "1 eşleşme değiştirildi. Geri al ile tek adımda geri getirebilirsin.";
    await eventually(() => textOf(driver, "message-text"), message);
    expect(await hidden(driver, "message-bar")).toBe(false);
    pressNativeKeys("ctrl+z");
    await eventually(() => editorText(driver), text);
    expect(await hidden(driver, "message-bar")).toBe(true);
    await pointer.click("#find-close");
  });

  it("keeps the find bar's match colour on the match, off the headings of dialogs", async () => {
    const { driver } = app;
    await pointer.click("#editor .ql-editor p");
    pressNativeKeys("ctrl+f");
    await eventually(() => focused(driver).then(([id]) => id), "find-query");
    xdotool("type", "--delay", "40", "bir");
    await eventually(() => textOf(driver, "find-count"), "1 / 1");
    xdotool("key", "Return");
    // The match's place on the display: the page's corner there, plus its box in the page.
    const page = await pointer.screenRectOf("html");
    const match = async () => {
      const box = await driver.executeScript<Rect | null>(
        `const match = CSS.highlights.get("find-match");
         return match ? [...match][0].getBoundingClientRect().toJSON() : null;`,
      );
      return box && { ...box, x: box.x + page.x, y: box.y + page.y };
    };
    // The match's yellow measures 0.56.
    await eventually(async () => {
      const box = await match();
      return box !== null && (await saturation(pointer, box)) > 0.45;
    }, true);

    const [eyebrow, heading] = await dialogHeadings("tellora-settings-over-find-match.png");
    expect(eyebrow).toBeLessThan(0.2);
    expect(heading).toBeLessThan(0.45);
    await pointer.click("#find-close");
  });

  it("puts a rewrite of a paragraph selected by a triple click where Home, Shift+End puts it", async () => {
    const { driver } = app;
    await fake.script("GET", "/v1/models", [
      { status: 200, body: JSON.stringify({ data: [{ id: "m-a" }] }), repeat: true },
    ]);
    await saveNewConnection(driver, {
      provider: "custom",
      name: "Yerel",
      baseUrl: `http://127.0.0.1:${fake.httpPort}/v1`,
      key: randomSecret(),
    });
    await openAIPanel(driver);
    await eventually(() => textOf(driver, "ai-catalog-status"), "Katalogda 1 uygun model");
    await choose(driver, "ai-operation", "rewrite");
    const editor = await driver.findElement(By.css("#editor .ql-editor"));
    await editor.click();
    await editor.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    await editor.sendKeys("Birinci paragraf.", Key.ENTER, "İkinci paragraf.", Key.ENTER, "Son.");
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("Yanıt bir.", "m-a") },
      { status: 200, body: chatReply("Yanıt iki.", "m-a") },
    ]);
    await pointer.click("#editor .ql-editor p:nth-child(1)", 3);
    await pointer.click("#ai-generate");
    await eventually(() => feedback(driver).then(([, error]) => error), "false");
    await eventually(
      () => editorText(driver),
      "Birinci paragraf. Yanıt bir.\nİkinci paragraf.\nSon.\n",
    );
    await pointer.click("#editor .ql-editor p:nth-child(2)");
    xdotool("key", "Home", "shift+End");
    await pointer.click("#ai-generate");
    await eventually(
      () => editorText(driver),
      "Birinci paragraf. Yanıt bir.\nİkinci paragraf. Yanıt iki.\nSon.\n",
    );
  });

  it("keeps every field of the AI panel above its buttons however far they scroll", async () => {
    const { driver } = app;
    await choose(driver, "ai-operation", "support");
    xdotool("windowsize", "--sync", pointer.window, "1440", "640");
    await eventually(() => driver.executeScript("return window.outerHeight"), 640);
    // At every scroll position, what the panel shows of a field stays above the buttons.
    const covered = await driver.executeScript<string[]>(
      `const actions = document.querySelector("#ai-panel .ai-actions").getBoundingClientRect();
       const fields = [...document.querySelectorAll("#ai-controls :is(select, textarea, input, button, label, p)")]
         .filter((field) => !field.closest(".ai-actions") && field.getClientRects().length > 0);
       const scroller = (element) => {
         for (let e = element.parentElement; e; e = e.parentElement)
           if (getComputedStyle(e).overflowY === "auto") return e;
       };
       const box = scroller(fields[0]);
       const found = new Set();
       for (let top = 0; top <= box.scrollHeight; top += 8) {
         box.scrollTop = top;
         const view = box.getBoundingClientRect();
         for (const field of fields) {
           const rect = field.getBoundingClientRect();
           const shownTop = Math.max(rect.top, view.top);
           const shownBottom = Math.min(rect.bottom, view.bottom);
           if (shownBottom - shownTop > 1 && shownBottom > actions.top + 1 && shownTop < actions.bottom)
             found.add(field.id || field.textContent.trim().slice(0, 30));
         }
       }
       box.scrollTop = 0;
       return [...found];`,
    );
    expect(covered).toEqual([]);
    // Half way down the fields, to be looked at.
    await driver.executeScript(`document.querySelector("#ai-panel .ai-fields").scrollTop = 120`);
    await pause(1000);
    screenshotDisplay(join(SCREENSHOTS, "tellora-ai-panel-short-window.png"));
    xdotool("windowsize", "--sync", pointer.window, "1440", "960");
  });

  it("shows no lookup or translation as running after a close was given up", async () => {
    const { driver } = app;
    // A store that refuses every write makes the close ask, and the answer "no" gives it up.
    writeFileSync(join(app.dataFolder, "workspace.json"), "{}");
    await driver.findElement(By.css("#editor .ql-editor")).sendKeys(" değişiklik");
    await eventually(
      () => driver.executeScript("return document.getElementById('save-status-text').textContent"),
      "Kaydedilemedi",
    );

    await fake.script(
      "GET",
      API,
      [{ status: 200, headers: [JSON_TYPE], body: hits("Son"), hold: true }],
      WIKTIONARY,
    );
    await openReferenceOn(driver, 0, "Birinci".length, pointer.click);
    await pointer.click("#reference-dictionary");
    await eventually(() => fake.held(), 1);
    expect(await textOf(driver, "reference-status")).toBe("Vikisözlük içinde aranıyor…");
    await giveUpClose(driver);
    expect(await textOf(driver, "reference-status")).toBe("Bir kaynak seç.");
    expect(
      await driver.executeScript(
        `return [...document.querySelectorAll("#reference-sources button")]
           .map((b) => [b.disabled, b.getAttribute("aria-pressed")]);`,
      ),
    ).toEqual(Array(4).fill([false, "false"]));
    await fake.release();

    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("first", "m-a"), hold: true },
    ]);
    await pointer.click("#reference-translation");
    await pointer.click("#reference-translate");
    await eventually(() => fake.held(), 1);
    await giveUpClose(driver);
    expect(await textOf(driver, "reference-status")).toBe("Dilleri seçip Çevir düğmesine bas.");
    expect(
      await driver.executeScript("return document.getElementById('reference-translate').disabled"),
    ).toBe(false);
    await pause(1000);
    screenshotDisplay(join(SCREENSHOTS, "tellora-reference-after-given-up-close.png"));
    await fake.release();
  });
});
