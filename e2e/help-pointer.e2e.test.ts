/**
 * The help and reference panels driven as a user drives them, with real X pointer input
 * (xdotool) against the fake help service and wikis.
 */
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By } from "selenium-webdriver";
import { startApp, type RunningApp } from "./harness/app";
import { editorText, eventually, textOf, typeDocument } from "./harness/ai-ui";
import { startFakeServices, type FakeServices } from "./harness/fake-services";
import { screenshotDisplay } from "./harness/page";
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
  hostOf,
  hits,
  holdQuestion,
  messages,
} from "./harness/help-ui";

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
});
