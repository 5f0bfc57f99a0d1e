import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, until, type WebDriver } from "selenium-webdriver";
import { afterEach, describe, expect, it } from "vitest";
import type { Attribution } from "../web/src/model/attribution";
import { ROOT, startApp, type RunningApp } from "./harness/app";
import { AI_TEXT, dataHomeWithContribution, TEXT } from "./harness/seeded";

const REVERTED = "Yeni Önce yazılmış bir cümle. \n";
const EDITOR_TEXT = `return document.querySelector("#editor .ql-editor").innerText`;
/** The text of every highlighted range, per highlight name. */
const HIGHLIGHTED = `return Object.fromEntries([...CSS.highlights.entries()]
  .map(([name, highlight]) => [name, [...highlight].map((range) => range.toString())]));`;
const SOURCE_LEGEND = `return document.getElementById("document-source-legend").textContent`;

/** Puts the editor's selection on `length` characters from the `offset`-th of its first line. */
async function selectInEditor(driver: WebDriver, offset: number, length: number): Promise<void> {
  await driver.executeScript(
    `const root = document.querySelector("#editor .ql-editor");
     root.focus();
     const text = root.querySelector("p").firstChild;
     document.getSelection().setBaseAndExtent(text, arguments[0], text, arguments[0] + arguments[1]);`,
    offset,
    length,
  );
}

/** Waits until the page script answers `expected`; a timeout names the last answer. */
async function waitForPageValue(driver: WebDriver, script: string, expected: unknown) {
  let last: unknown;
  for (let attempt = 0; attempt < 100; attempt++) {
    last = await driver.executeScript(script);
    if (JSON.stringify(last) === JSON.stringify(expected)) return;
    await new Promise((done) => setTimeout(done, 100));
  }
  expect(last, script).toEqual(expected);
}

async function click(driver: WebDriver, id: string): Promise<void> {
  await driver.findElement(By.id(id)).click();
}

describe("AI contributions in the live editor", () => {
  let app: RunningApp | undefined;

  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });

  it("highlights and lists a stored contribution, and undo and redo carry its attribution", async () => {
    app = await startApp({ dataHome: dataHomeWithContribution() });
    const { driver } = app;
    await waitForPageValue(driver, EDITOR_TEXT, TEXT);
    await waitForPageValue(driver, HIGHLIGHTED, { "tellora-model-0": [AI_TEXT] });
    expect(await driver.executeScript(SOURCE_LEGEND)).toContain("gpt-test");
    expect(
      await driver.executeScript(`return document.getElementById("source-status").textContent`),
    ).toContain("AI izi: 1 model");
    const artifacts = join(ROOT, "e2e/artifacts");
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, "ai-results.png"), await driver.takeScreenshot(), "base64");

    // Typing in front moves the highlight with the words.
    await selectInEditor(driver, 0, 0);
    await driver.actions().sendKeys("Yeni ").perform();
    await waitForPageValue(driver, EDITOR_TEXT, `Yeni ${TEXT}`);
    await waitForPageValue(driver, HIGHLIGHTED, { "tellora-model-0": [AI_TEXT] });

    // Reverting from the toolbar over the contribution is one undo step.
    await selectInEditor(driver, `Yeni ${TEXT}`.indexOf("bunu"), 4);
    const revert = driver.findElement(By.xpath(`//button[normalize-space()="↶ Geri al"]`));
    await driver.wait(until.elementIsVisible(revert), 10_000);
    await revert.click();
    await waitForPageValue(driver, EDITOR_TEXT, REVERTED);
    await waitForPageValue(driver, HIGHLIGHTED, {});

    await click(driver, "undo");
    await waitForPageValue(driver, EDITOR_TEXT, `Yeni ${TEXT}`);
    await waitForPageValue(driver, HIGHLIGHTED, { "tellora-model-0": [AI_TEXT] });
    await click(driver, "redo");
    await waitForPageValue(driver, EDITOR_TEXT, REVERTED);
    await waitForPageValue(driver, HIGHLIGHTED, {});
    await click(driver, "undo");
    await waitForPageValue(driver, HIGHLIGHTED, { "tellora-model-0": [AI_TEXT] });

    // The restored tokens are what the workspace stores.
    await waitForPageValue(
      driver,
      `return document.getElementById("save-status-text").textContent`,
      "Bu bilgisayara kaydedildi",
    );
    const stored = JSON.parse(readFileSync(join(app.dataFolder, "workspace.json"), "utf8")) as {
      documents: { attribution: Attribution }[];
    };
    const tokens = stored.documents[0]!.attribution.tokens;
    const words = tokens.map((token) => `Yeni ${TEXT}`.slice(token.start, token.end)).join("");
    expect(words).toBe(AI_TEXT);
  });
});
