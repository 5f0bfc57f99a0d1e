import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ROOT, startApp, waitForPageValue, type RunningApp } from "./harness/app";

const ARTIFACTS = join(ROOT, "e2e/artifacts");

/** Writes a PNG of the page as the web view draws it. */
async function screenshotPage(app: RunningApp, name: string): Promise<void> {
  writeFileSync(join(ARTIFACTS, name), await app.driver.takeScreenshot(), "base64");
}

describe("the settings dialog and the AI panel", () => {
  let app: RunningApp;

  beforeAll(async () => {
    app = await startApp();
    mkdirSync(ARTIFACTS, { recursive: true });
    await waitForPageValue(
      app.driver,
      "return document.getElementById('save-status-text').textContent",
      "Bu bilgisayara kaydedildi",
    );
  });

  afterAll(async () => {
    await app?.stop();
  });

  it("opens the settings dialog from the profile button and closes it", async () => {
    await app.driver.findElement(By.id("profile-toggle")).click();
    await waitForPageValue(
      app.driver,
      "return document.getElementById('settings-dialog').open",
      true,
    );
    // This build has no update channel: the section shows the version and says so.
    await waitForPageValue(
      app.driver,
      `return [document.getElementById("update-version").textContent,
               document.getElementById("update-check").disabled,
               document.getElementById("update-install").hidden];`,
      ["v0.6.9", true, true],
    );
    await screenshotPage(app, "settings-dialog.png");
    await app.driver.findElement(By.id("settings-close")).click();
    await waitForPageValue(
      app.driver,
      "return document.getElementById('settings-dialog').open",
      false,
    );
  });

  it("opens the AI panel beside the editor from the AI button", async () => {
    await app.driver.findElement(By.id("ai-toggle")).click();
    await waitForPageValue(
      app.driver,
      `const panel = document.getElementById("ai-panel");
       return [panel.hidden, panel.getBoundingClientRect().width > 200,
               document.getElementById("ai-toggle").getAttribute("aria-expanded")];`,
      [false, true, "true"],
    );
    // The page moves when the panel takes its room; the ruler follows it.
    await waitForPageValue(
      app.driver,
      `const page = document.querySelector("#page-scroll .page").getBoundingClientRect();
       const ruler = document.getElementById("page-ruler").getBoundingClientRect();
       return Math.abs(page.left - ruler.left) < 1 && Math.abs(page.width - ruler.width) < 1;`,
      true,
    );
    await screenshotPage(app, "ai-panel.png");
    const editor = await app.driver.findElement(By.css("#editor .ql-editor")).getRect();
    const panel = await app.driver.findElement(By.id("ai-panel")).getRect();
    expect(panel.x).toBeGreaterThanOrEqual(editor.x + editor.width);
  });
});
