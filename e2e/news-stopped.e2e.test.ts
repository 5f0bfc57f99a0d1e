/**
 * A news search that a given-up close stopped, by real X pointer and keys: the cards shown
 * before it stay, and pressing the search again runs it.
 */
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningApp } from "./harness/app";
import { eventually, randomSecret, textOf } from "./harness/ai-ui";
import type { FakeServices } from "./harness/fake-services";
import { SCREENSHOTS } from "./harness/help-ui";
import { article, HOST, NEWS, page, startSignedInFeed } from "./harness/news-ui";
import { giveUpClose, screenshotDisplay, typeNatively } from "./harness/page";
import { pointerOf } from "./harness/pointer";

const TOKEN = `tellora_${randomSecret(43)}`;
const STOPPED = "Yükleme pencere kapanırken durdu. Yeniden yüklemek için Yenile’ye bas.";

describe("a news search a given-up close stopped", { timeout: 240_000 }, () => {
  let fake: FakeServices;
  let app: RunningApp;

  beforeAll(async () => {
    const sign = { token: TOKEN, email: "ayse@example.com", password: randomSecret() };
    const articles = Array.from({ length: 3 }, (_, i) => article(i + 1));
    ({ fake, app } = await startSignedInFeed(sign, ["ekonomi"], articles));
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
  });

  it("keeps the cards shown before it, and runs again from Ara", async () => {
    const { driver } = app;
    const pointer = await pointerOf(driver);
    const cards = () =>
      driver.executeScript<string[]>(
        `return [...document.querySelectorAll("#news-list article h3")].map((h) => h.textContent);`,
      );
    const shownBefore = await cards();
    expect(shownBefore).toHaveLength(3);
    // A store that refuses every write makes the close ask, and the answer "no" gives it up.
    writeFileSync(join(app.dataFolder, "workspace.json"), "{}");
    await pointer.click("#tellora-tab");
    await driver.findElement(By.css("#editor .ql-editor")).sendKeys(" değişiklik");
    await eventually(() => textOf(driver, "save-status-text"), "Kaydedilemedi");
    await pointer.click("#gazetto-tab");
    await fake.script(
      "POST",
      `${NEWS}catalog`,
      [
        { status: 200, hold: true, body: page([article(9)], null) },
        { status: 200, body: page([article(9)], null) },
      ],
      HOST,
    );
    await pointer.click("#news-query");
    typeNatively("deprem");
    await eventually(
      () => driver.executeScript("return document.getElementById('news-query').value"),
      "deprem",
    );
    await pointer.click("#news-search");
    await eventually(() => fake.held(), 1);
    await giveUpClose(driver);
    await fake.release();
    await eventually(() => textOf(driver, "news-status"), STOPPED);
    expect(await cards()).toEqual(shownBefore);
    screenshotDisplay(join(SCREENSHOTS, "tellora-news-search-stopped-at-close.png"));

    await pointer.click("#news-search");
    await eventually(() => textOf(driver, "news-status"), "1 haber");
    expect(await cards()).toEqual([article(9).title]);
    const searches = (await fake.requests()).filter((r) => r.path === `${NEWS}catalog`);
    expect(searches.slice(-2).map((r) => JSON.parse(r.body).q)).toEqual(["deprem", "deprem"]);
  });
});
