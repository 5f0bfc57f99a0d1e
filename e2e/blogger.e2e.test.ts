/**
 * The Blogger dialog in tellora-automation, opened from the export list and driven through
 * the page's controls over WebDriver.
 */
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, type WebDriver } from "selenium-webdriver";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { validateDocument, type Document } from "../web/src/model/document-codec";
import { renderBloggerDocument } from "../web/src/model/print-document";
import { sourcePrefix } from "../web/src/model/print-markup";
import { makeDocument } from "../web/tests/document-fixtures";
import { everyConstructDocument } from "../web/tests/output-fixtures";
import { IDENTIFIER, startApp, waitForPageValue, type RunningApp } from "./harness/app";
import { SCREENSHOTS } from "./harness/help-ui";
import { MESSAGE, waitForMessage } from "./harness/outputs";
import { screenshotDisplay } from "./harness/page";

/** A data folder whose workspace holds this one document. */
function dataHomeWith(record: Document): string {
  const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-blogger-")), "data");
  mkdirSync(join(dataHome, IDENTIFIER), { recursive: true });
  const workspace = { version: 1, activeId: record.id, documents: [validateDocument(record)] };
  writeFileSync(join(dataHome, IDENTIFIER, "workspace.json"), JSON.stringify(workspace));
  return dataHome;
}

async function startWith(record: Document, env: Record<string, string> = {}) {
  const app = await startApp({ dataHome: dataHomeWith(record), env });
  await waitForPageValue(
    app.driver,
    `return document.body.classList.contains("is-loading")`,
    false,
  );
  return app;
}

const dialogOpen = `return document.querySelector(".blogger-dialog")?.open === true`;

/** Chooses "Blogger" in the export list as a user would. */
async function chooseBlogger(driver: WebDriver): Promise<void> {
  await driver.findElement(By.css('#export-format option[value="blogger"]')).click();
}

/** Waits until no operation of the dialog runs: its close button is enabled again. */
async function idle(driver: WebDriver): Promise<void> {
  await waitForPageValue(driver, `return document.getElementById("blogger-close").disabled`, false);
}

describe("the Blogger dialog", () => {
  let app: RunningApp | undefined;

  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });

  afterAll(async () => {
    await app?.stop();
  });

  it("shows the document as it will be posted; a note link only moves the focus", async () => {
    const record = everyConstructDocument("footnote");
    app = await startWith(record);
    const { driver } = app;
    await chooseBlogger(driver);
    await waitForPageValue(driver, dialogOpen, true);
    expect(await driver.findElement(By.id("blogger-heading")).getText()).toBe("Blogger’da yayınla");
    expect(
      await driver.executeScript(`return document.getElementById("export-format").value`),
    ).toBe("");
    const projected = renderBloggerDocument(validateDocument(record));
    expect(await driver.findElement(By.id("blogger-preview-title")).getText()).toBe(
      projected.title,
    );
    // The preview holds the projection's markup as the page parses it.
    expect(
      await driver.executeScript(
        `const made = document.createElement("template");
         made.innerHTML = arguments[0];
         return made.innerHTML === document.getElementById("blogger-preview-body").innerHTML;`,
        projected.html,
      ),
    ).toBe(true);
    await idle(driver);
    screenshotDisplay(join(SCREENSHOTS, "tellora-blogger-idle.png"));

    const prefix = sourcePrefix(record.id);
    const address = await driver.getCurrentUrl();
    await driver.findElement(By.css(`#blogger-preview-body a[href="#${prefix}-note-1"]`)).click();
    await waitForPageValue(driver, `return document.activeElement?.id ?? ""`, `${prefix}-note-1`);
    expect(await driver.getCurrentUrl()).toBe(address);
    await driver.findElement(By.css('#blogger-preview-body a[href^="https:"]')).click();
    expect(await driver.getCurrentUrl()).toBe(address);
    expect(await driver.executeScript(dialogOpen)).toBe(true);

    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForPageValue(driver, dialogOpen, false);
  });

  it("does not open for a document whose Blogger text is too large", async () => {
    app = await startWith(makeDocument(`${"ğ".repeat(460_000)}\n`, { title: "Uzun" }));
    const { driver } = app;
    await driver.executeScript(`document.getElementById("message-bar").hidden = true`);
    await chooseBlogger(driver);
    await waitForMessage(
      driver,
      "İşlem tamamlanamadı. Blogger için hazırlanan yazı boyut sınırını aşıyor.",
    );
    expect(await driver.executeScript(dialogOpen)).toBe(false);
    expect(await driver.executeScript(MESSAGE)).toContain("Blogger");
  });
});
