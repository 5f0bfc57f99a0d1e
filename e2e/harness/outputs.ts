// What the output tests share: the program on a data folder holding a document with every
// output construct, the print window's titles and the message bar.
import { mkdirSync, mkdtempSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { WebDriver } from "selenium-webdriver";
import { expect } from "vitest";
import { validateDocument, type Document } from "../../web/src/model/document-codec";
import { everyConstructDocument } from "../../web/tests/output-fixtures";
import { IDENTIFIER, ROOT, startApp, waitForPageValue, type RunningApp } from "./app";

export const PRINT_WINDOW = "Tellora · Yazdırma";
export const PRINT_DIALOG = "Yazdır";
export const DIAGNOSTIC = "Tellora Linux print: ";
// Tests that make several PDFs: each print job may take long on a loaded machine.
export const PDF_TEST_LIMIT = 600_000;
export const MESSAGE = `return document.getElementById("message-bar").hidden ? "" : document.getElementById("message-text").textContent`;
export const ARTIFACTS = join(ROOT, "e2e/artifacts");

export function document(): Document {
  return validateDocument(everyConstructDocument("footnote"));
}

/** A data folder whose workspace holds the document with every output construct. */
function seededDataHome(): string {
  const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-outputs-")), "data");
  mkdirSync(join(dataHome, IDENTIFIER), { recursive: true });
  const workspace = { version: 1, activeId: document().id, documents: [document()] };
  writeFileSync(join(dataHome, IDENTIFIER, "workspace.json"), JSON.stringify(workspace));
  return dataHome;
}

/** The program on a seeded data folder, once its page has loaded the document. */
export async function startSeeded(
  env: Record<string, string>,
  captureErrors = false,
): Promise<RunningApp> {
  const app = await startApp({ dataHome: seededDataHome(), env, captureErrors });
  await waitForPageValue(
    app.driver,
    `return document.body.classList.contains("is-loading")`,
    false,
  );
  return app;
}

export function pdfFolders(): string[] {
  return readdirSync(tmpdir()).filter((name) => name.startsWith("tellora-pdf-"));
}

/** Waits for the message bar's text; a PDF on a loaded machine takes a while. */
export async function waitForMessage(driver: WebDriver, expected: string): Promise<void> {
  await driver
    .wait(async () => (await driver.executeScript(MESSAGE)) === expected, 90_000)
    .catch(async () => {
      expect(await driver.executeScript(MESSAGE)).toBe(expected);
    });
}

export const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
