/**
 * Control characters a user brings into a document, by opening a text file or by pasting, in
 * the real program with X pointer and key input: opened ones show as U+FFFD with a counted
 * warning, a DOCX export that meets one pasted into the text says why it writes nothing, and
 * the title field shows one pasted into it as U+FFFD, a C1 control or DEL too.
 */
import { spawn } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { scratchFolder } from "../web/tests/conversion-fixtures";
import { eventually } from "./harness/ai-ui";
import { IDENTIFIER, startApp, waitForPageValue, type RunningApp } from "./harness/app";
import { shownMessage } from "./harness/conversions";
import { SCREENSHOTS } from "./harness/help-ui";
import { pressKeysInWindow, screenshotDisplay } from "./harness/page";
import { chooseInList, pointerOf } from "./harness/pointer";

const EDITOR_TEXT = "return document.querySelector('#editor .ql-editor').innerText";
const TITLE = "return document.getElementById('document-title').value";
const ACTIVE_ENTRY =
  "return document.querySelector('#document-list .is-active strong').textContent";
const WINDOW_NAMES =
  "return [document.getElementById('window-document').textContent, document.title]";
const DOCUMENT_COUNT = "return document.querySelectorAll('#document-list .document-item').length";
const UNSAFE_CHARACTER_REASON =
  "İşlem tamamlanamadı. Belgede DOCX’e kayıpsız aktarılamayan bir Unicode denetim karakteri var.";

const folder = scratchFolder("tellora-controls-");
let app: RunningApp | undefined;

afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => folder.remove());

/** Dismisses the message bar with the pointer. */
async function dismissMessage(running: RunningApp): Promise<void> {
  await (await pointerOf(running.driver)).click("#message-dismiss");
  await waitForPageValue(
    running.driver,
    "return document.getElementById('message-bar').hidden",
    true,
  );
}

// Each case starts the program and takes several pointer steps, slow on a loaded machine.
describe("control characters", { timeout: 240_000 }, () => {
  it("shows the colour codes of an opened Markdown file as U+FFFD and saves it as DOCX", async () => {
    const path = join(folder.path, "Renkli çıktı.md");
    const target = join(folder.path, "Renkli çıktı.docx");
    const markdown = "# Derleme\n\n```\n\u001b[31mHata\u001b[0m: 2 dosya\n```\n";
    writeFileSync(path, markdown);
    const running = await startApp({ dialogAnswers: [path, target] });
    app = running;
    const { driver } = running;
    await waitForPageValue(driver, DOCUMENT_COUNT, 1);
    await (await pointerOf(driver)).click("#open-document");
    await waitForPageValue(driver, DOCUMENT_COUNT, 2);
    expect(await shownMessage(running)).toBe(
      "Dosyadaki 2 denetim karakteri belgeye alınamadı; yerlerinde “\ufffd” gösteriliyor.",
    );
    expect(await driver.executeScript(EDITOR_TEXT)).toContain("\ufffd[31mHata\ufffd[0m: 2 dosya");
    expect(readFileSync(path, "utf8")).toBe(markdown);

    await dismissMessage(running);
    await chooseInList(driver, running.pid(), "#export-format", "docx");
    expect(await shownMessage(running)).toMatch(/^Renkli çıktı\.docx dosyası kaydedildi\. /);
    expect(existsSync(target)).toBe(true);
  });

  it("says why a DOCX export refuses a pasted control character, the earlier file kept", async () => {
    const target = join(folder.path, "Yapıştırılmış.docx");
    const running = await startApp({ dialogAnswers: [target, target] });
    app = running;
    const { driver } = running;
    await waitForPageValue(driver, DOCUMENT_COUNT, 1);
    await chooseInList(driver, running.pid(), "#export-format", "docx");
    expect(await shownMessage(running)).toMatch(/^Yapıştırılmış\.docx dosyası kaydedildi\. /);
    const written = readFileSync(target);
    await dismissMessage(running);

    // Terminal output on the clipboard, as a copy from a terminal leaves it.
    const holder = spawn("xclip", ["-quiet", "-selection", "clipboard", "-i"], {
      stdio: ["pipe", "ignore", "ignore"],
    });
    holder.stdin.end("\u001b[32mTamam\u001b[0m");
    try {
      const pointer = await pointerOf(driver);
      await pointer.click("#editor .ql-editor");
      pressKeysInWindow(pointer.window, "ctrl+v");
      await eventually(
        async () => (await driver.executeScript<string>(EDITOR_TEXT)).includes("\u001b[32mTamam"),
        true,
      );
    } finally {
      holder.kill();
    }

    await chooseInList(driver, running.pid(), "#export-format", "docx");
    expect(await shownMessage(running)).toBe(UNSAFE_CHARACTER_REASON);
    expect(running.dialogLog()).toHaveLength(1);
    expect(readFileSync(target)).toEqual(written);
  });

  it("shows a control character pasted into the title as U+FFFD, so the DOCX export writes", async () => {
    const target = join(folder.path, "Başlıklı.docx");
    const running = await startApp({ dialogAnswers: [target] });
    app = running;
    const { driver } = running;
    await waitForPageValue(driver, DOCUMENT_COUNT, 1);
    const holder = spawn("xclip", ["-quiet", "-selection", "clipboard", "-i"], {
      stdio: ["pipe", "ignore", "ignore"],
    });
    // C0 and C1 controls and DEL, each invisible in a title.
    holder.stdin.end("\u001b[1mRapor\u0007 \u009b1m\u0085Son\u007f");
    const safe = "\ufffd[1mRapor\ufffd \ufffd1m\ufffdSon\ufffd";
    try {
      const pointer = await pointerOf(driver);
      await pointer.click("#document-title");
      pressKeysInWindow(pointer.window, "ctrl+a");
      pressKeysInWindow(pointer.window, "ctrl+v");
      await waitForPageValue(driver, TITLE, safe);
    } finally {
      holder.kill();
    }
    expect(await driver.executeScript(ACTIVE_ENTRY)).toBe(safe);
    expect(await driver.executeScript(WINDOW_NAMES)).toEqual([safe, `${safe} — CorVellan`]);
    await eventually(
      () =>
        JSON.parse(readFileSync(join(running.dataHome, IDENTIFIER, "workspace.json"), "utf8"))
          .documents[0].title,
      safe,
    );
    screenshotDisplay(join(SCREENSHOTS, "tellora-title-control-characters.png"));

    await chooseInList(driver, running.pid(), "#export-format", "docx");
    expect(await shownMessage(running)).toMatch(/^Başlıklı\.docx dosyası kaydedildi\./);
    expect(existsSync(target)).toBe(true);
  });
});
