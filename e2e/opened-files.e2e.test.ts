/**
 * Text files in other encodings and the notices of opens, in the real program with X pointer
 * input: a file that is not UTF-8 (UTF-16 without a mark too) is refused with why, a UTF-8
 * byte-order mark never reaches the text or its export, a control character in a file's name
 * shows as U+FFFD in the title, and the notice of an open goes when another document is shown.
 */
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { scratchFolder } from "../web/tests/conversion-fixtures";
import { buildZip, minimalDocxEntries } from "../web/tests/zip-builder";
import { eventually } from "./harness/ai-ui";
import { IDENTIFIER, startApp, waitForPageValue, type RunningApp } from "./harness/app";
import { SHOWN_MESSAGE, shownMessage } from "./harness/conversions";
import { SCREENSHOTS } from "./harness/help-ui";
import { screenshotDisplay } from "./harness/page";
import { chooseInList, pointerOf } from "./harness/pointer";

const DOCUMENT_COUNT = "return document.querySelectorAll('#document-list .document-item').length";
const EDITOR_TEXT = "return document.querySelector('#editor .ql-editor').innerText";
const TITLE = "return document.getElementById('document-title').value";
const NOT_UTF8 = "İşlem tamamlanamadı. Dosyanın UTF-8 metni okunamadı; asıl dosya korundu.";
const TABLES_WARNING = "Tabloların metni paragraf olarak alındı; tablo düzeni korunmadı.";

const folder = scratchFolder("tellora-opened-");
let app: RunningApp | undefined;

afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => folder.remove());

/** Writes `bytes` to a new file of the scratch folder; answers its path. */
function fixture(name: string, bytes: Uint8Array | string): string {
  const path = join(folder.path, name);
  writeFileSync(path, bytes);
  return path;
}

describe("opened text files and the notices of opens", { timeout: 240_000 }, () => {
  it("refuses text that is not UTF-8 with why, and leaves a byte-order mark out", async () => {
    // "Güneş doğdu" as Windows-1254 writes it, and as UTF-16 with its mark; ASCII letters as
    // UTF-16 without one, every second byte NUL.
    const turkish = Buffer.from([0x47, 0xfc, 0x6e, 0x65, 0xfe, 0x20, 0x64, 0x6f, 0xf0, 0x64, 0x75]);
    const windows = fixture("Mektup.txt", turkish);
    const utf16 = fixture("Şiir.md", Buffer.from("\ufeffGüneş doğdu\n", "utf16le"));
    const unmarked = fixture("Notlar.txt", Buffer.from("Bir not, iki not.\n", "utf16le"));
    // A name may hold a control character; the title shows it as U+FFFD.
    const marked = fixture("İşaretli\u0007\u0085.txt", "\ufeffGüneş doğdu\nİkinci satır\n");
    const target = join(folder.path, "Dışa aktarılan.txt");
    const running = await startApp({ dialogAnswers: [windows, utf16, unmarked, marked, target] });
    app = running;
    const { driver } = running;
    const pointer = await pointerOf(driver);
    await waitForPageValue(driver, DOCUMENT_COUNT, 1);

    for (const refused of [windows, utf16, unmarked]) {
      const before = readFileSync(refused);
      await pointer.click("#open-document");
      await waitForPageValue(driver, SHOWN_MESSAGE, NOT_UTF8);
      expect(await driver.executeScript(DOCUMENT_COUNT)).toBe(1);
      expect(readFileSync(refused)).toEqual(before);
    }
    screenshotDisplay(join(SCREENSHOTS, "tellora-open-not-utf8.png"));

    // The refusal goes as the next file opens.
    await pointer.click("#open-document");
    await waitForPageValue(driver, DOCUMENT_COUNT, 2);
    expect(await driver.executeScript(SHOWN_MESSAGE)).toBeNull();
    expect(await driver.executeScript(TITLE)).toBe("İşaretli\ufffd\ufffd");
    expect(await driver.executeScript(EDITOR_TEXT)).toMatch(/^Güneş doğdu\nİkinci satır\n/);
    const storedTitles = () =>
      JSON.parse(
        readFileSync(join(running.dataHome, IDENTIFIER, "workspace.json"), "utf8"),
      ).documents.map((document: { title: string }) => document.title);
    await eventually(() => storedTitles().includes("İşaretli\ufffd\ufffd"), true);

    await chooseInList(driver, running.pid(), "#export-format", "txt");
    expect(await shownMessage(running)).toBe("Dışa aktarılan.txt dosyası kaydedildi.");
    expect(readFileSync(target, "utf8").startsWith("Güneş doğdu\nİkinci satır\n")).toBe(true);
  });

  it("takes the notice of a DOCX import away when another document is shown", async () => {
    const table = "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Hücre</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
    const docx = fixture("Tablolu.docx", buildZip(minimalDocxEntries(table)));
    const markdown = fixture("Notlar.md", "# Notlar\n\nBir satır.\n");
    const running = await startApp({ dialogAnswers: [docx, markdown, docx] });
    app = running;
    const { driver } = running;
    const pointer = await pointerOf(driver);
    await waitForPageValue(driver, DOCUMENT_COUNT, 1);

    await pointer.click("#open-document");
    await waitForPageValue(driver, DOCUMENT_COUNT, 2);
    expect(await shownMessage(running)).toBe(TABLES_WARNING);
    // A Markdown file opened next.
    await pointer.click("#open-document");
    await waitForPageValue(driver, DOCUMENT_COUNT, 3);
    expect(await driver.executeScript(TITLE)).toBe("Notlar");
    expect(await driver.executeScript(SHOWN_MESSAGE)).toBeNull();

    // The notice stays over its own document, and goes when the sidebar shows another.
    await pointer.click("#open-document");
    await waitForPageValue(driver, DOCUMENT_COUNT, 4);
    expect(await shownMessage(running)).toBe(TABLES_WARNING);
    await pointer.click("#editor .ql-editor");
    expect(await driver.executeScript(SHOWN_MESSAGE)).toBe(TABLES_WARNING);
    await pointer.click("#document-list .document-item:nth-child(2)");
    await waitForPageValue(driver, TITLE, "Notlar");
    expect(await driver.executeScript(SHOWN_MESSAGE)).toBeNull();
  });
});
