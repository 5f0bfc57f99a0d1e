import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, type WebDriver } from "selenium-webdriver";
import { afterEach, describe, expect, it } from "vitest";
import { IDENTIFIER, startApp, type RunningApp } from "./harness/app";
import {
  pressKeysInWindow,
  pressNativeKeys,
  typeInEditor,
  typeNatively,
  waitForWindows,
} from "./harness/page";

const SAVED = "Bu bilgisayara kaydedildi";
const STATUS = "return document.getElementById('save-status-text').textContent";
const EDITOR_TEXT =
  "return document.querySelector('#editor .ql-editor').innerText.replace(/\\n$/, '')";
const TITLE = "return document.getElementById('document-title').value";
const DOCUMENT_COUNT = "return document.getElementById('document-count').textContent";
const SHOWN_MESSAGE = `const bar = document.getElementById("message-bar");
  return bar.hidden ? null : document.getElementById("message-text").textContent;`;

/** The editor's undo history joins the changes made within this many milliseconds. */
const HISTORY_DELAY = 800;
const LINK_REFUSED = "Bağlantı adresi https://, http:// veya mailto: ile başlamalı.";
const DOCUMENT_LIMIT =
  "Bu ilk sürümde en fazla 100 belge saklanabilir. Mevcut belgelerinden birini kullanabilirsin.";

interface StoredDocument {
  id: string;
  title: string;
  delta: { ops: { insert: string; attributes?: Record<string, unknown> }[] };
  createdAt: string;
  updatedAt: string;
}

function scratchFolder(): string {
  return mkdtempSync(join(tmpdir(), "tellora-behaviour-"));
}

function storedDocument(id: string, title: string, text: string): StoredDocument {
  const now = "2026-01-02T03:04:05.000Z";
  return { id, title, delta: { ops: [{ insert: `${text}\n` }] }, createdAt: now, updatedAt: now };
}

/** A data home whose workspace holds these documents, the first one active. */
function dataHomeWith(documents: StoredDocument[]): string {
  const dataHome = join(scratchFolder(), "data");
  mkdirSync(join(dataHome, IDENTIFIER), { recursive: true });
  const workspace = { version: 1, activeId: documents[0]!.id, documents };
  writeFileSync(join(dataHome, IDENTIFIER, "workspace.json"), JSON.stringify(workspace));
  return dataHome;
}

function storedWorkspace(dataHome: string): { activeId: string; documents: StoredDocument[] } {
  return JSON.parse(readFileSync(join(dataHome, IDENTIFIER, "workspace.json"), "utf8"));
}

/** Waits until `script` answers `expected`; a timeout fails with the last answer seen. */
async function pageShows(driver: WebDriver, script: string, expected: unknown): Promise<void> {
  let last: unknown;
  const matches = async () =>
    JSON.stringify((last = await driver.executeScript(script))) === JSON.stringify(expected);
  await driver.wait(matches, 10_000).catch(() => expect(last).toEqual(expected));
}

/** Hides the message bar, so that the next message is seen even when its text repeats. */
async function dismissMessage(driver: WebDriver): Promise<void> {
  await driver.executeScript("document.getElementById('message-bar').hidden = true");
}

/** Presses keys natively and waits until the message bar shows `message`. */
async function pressExpectingMessage(
  driver: WebDriver,
  keys: string,
  message: string,
): Promise<void> {
  await dismissMessage(driver);
  pressNativeKeys(keys);
  await pageShows(driver, SHOWN_MESSAGE, message);
}

async function waitUntil(condition: () => boolean, what: string): Promise<void> {
  for (let attempt = 0; attempt < 200; attempt++) {
    if (condition()) return;
    await new Promise((done) => setTimeout(done, 100));
  }
  throw new Error(`gave up waiting: ${what}`);
}

/** Starts the program and makes a new, empty document, which takes the focus. */
async function startOnNewDocument(): Promise<RunningApp> {
  const started = await startApp();
  await pageShows(started.driver, STATUS, SAVED);
  pressNativeKeys("ctrl+n");
  await pageShows(started.driver, DOCUMENT_COUNT, "2");
  return started;
}

/** Rows of the editor's text area (from its top) holding the red of the spelling marks. */
async function rowsMarkedRed(driver: WebDriver): Promise<number[]> {
  const shot = join(scratchFolder(), "editor.png");
  const area = await driver.findElement(By.css("#editor .ql-editor"));
  writeFileSync(shot, await area.takeScreenshot(), "base64");
  const width = Number(execFileSync("identify", ["-format", "%w", shot], { encoding: "utf8" }));
  const rgb = execFileSync("convert", [shot, "-depth", "8", "rgb:-"], {
    maxBuffer: 256 * 1024 * 1024,
  });
  const rows = new Set<number>();
  for (let index = 0; index + 2 < rgb.length; index += 3) {
    // The marks are dotted and smoothed: every clearly red pixel counts, not only pure red.
    const [r, g, b] = [rgb[index]!, rgb[index + 1]!, rgb[index + 2]!];
    if (r > 200 && r - g > 80 && r - b > 80) rows.add(Math.floor(index / 3 / width));
  }
  return [...rows];
}

describe("the editor page in the running program", () => {
  let app: RunningApp | undefined;

  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });

  it("opens own, text and Markdown files with their titles and refuses an oversized one", async () => {
    const folder = scratchFolder();
    const own = join(folder, "kayıt.tlra");
    const ownDocument = storedDocument("acilan-belge-1", "Saklı başlık", "Kendi biçimim");
    writeFileSync(
      own,
      `${JSON.stringify({ format: "tellora-document", version: 1, document: ownDocument }, null, 2)}\n`,
    );
    const text = join(folder, "Gezi notları.txt");
    writeFileSync(text, "Düz metin\n");
    const markdown = join(folder, "Taslak.v2.md");
    writeFileSync(markdown, "# Başlık\n");
    const oversized = join(folder, "büyük.txt");
    writeFileSync(oversized, Buffer.alloc(8_000_001, "a"));

    app = await startApp({ dialogAnswers: [own, text, markdown, oversized] });
    const { driver } = app;
    await pageShows(driver, STATUS, SAVED);
    const cases: [string, string, string][] = [
      [own, "Saklı başlık", "Kendi biçimim"],
      [text, "Gezi notları", "Düz metin"],
      [markdown, "Taslak.v2", "# Başlık"],
    ];
    for (const [, title, body] of cases) {
      pressNativeKeys("ctrl+o");
      await pageShows(driver, TITLE, title);
      await pageShows(driver, EDITOR_TEXT, body);
    }
    await pageShows(driver, DOCUMENT_COUNT, "4");

    await pressExpectingMessage(
      driver,
      "ctrl+o",
      "İşlem tamamlanamadı. Dosya açılamadı. Asıl dosya değiştirilmedi.",
    );
    expect(await driver.executeScript(DOCUMENT_COUNT)).toBe("4");
    expect(await driver.executeScript(TITLE)).toBe("Taslak.v2");
    expect(app.dialogLog().map((entry) => [entry.kind, entry.title])).toEqual(
      Array(4).fill(["open", "Belge aç"]),
    );
  });

  it("refuses to overwrite a file changed outside, and Save As binds the new file", async () => {
    const folder = scratchFolder();
    const first = join(folder, "ilk.tlra");
    const second = join(folder, "ikinci.tlra");
    app = await startApp({ dialogAnswers: [first, second] });
    const { driver } = app;
    await pageShows(driver, STATUS, SAVED);
    await pressExpectingMessage(driver, "ctrl+s", "ilk.tlra dosyası kaydedildi.");

    const outside = "dışarıda değişti\n";
    writeFileSync(first, outside);
    await typeInEditor(driver, "Ek ");
    await pressExpectingMessage(
      driver,
      "ctrl+s",
      "İşlem tamamlanamadı. Belge kaydedilemedi. Önceki kayıt korundu.",
    );
    expect(readFileSync(first, "utf8")).toBe(outside);

    await pressExpectingMessage(driver, "ctrl+shift+s", "ikinci.tlra dosyası kaydedildi.");
    await typeInEditor(driver, "Son ");
    await pressExpectingMessage(driver, "ctrl+s", "ikinci.tlra dosyası kaydedildi.");
    // Two dialogs only: the last save went to the file Save As had bound.
    expect(app.dialogLog().map((entry) => entry.kind)).toEqual(["save", "save"]);
    const saved = JSON.parse(readFileSync(second, "utf8"));
    const body = saved.document.delta.ops.map((op: { insert: string }) => op.insert).join("");
    expect(body).toMatch(/^Ek Son /);
    expect(readFileSync(first, "utf8")).toBe(outside);
  });

  it("turns each menu accelerator into its page action", async () => {
    app = await startApp({ dialogAnswers: Array(6).fill("cancel") });
    const { driver } = app;
    await pageShows(driver, STATUS, SAVED);

    pressNativeKeys("ctrl+n");
    await pageShows(driver, DOCUMENT_COUNT, "2");
    await pageShows(driver, EDITOR_TEXT, "");

    const dialogs: [string, string][] = [
      ["ctrl+o", "open"],
      ["ctrl+s", "save"],
      ["ctrl+shift+s", "save"],
    ];
    for (const [keys, kind] of dialogs) {
      const before = app.dialogLog().length;
      pressNativeKeys(keys);
      await waitUntil(() => app!.dialogLog().length === before + 1, `the dialog of ${keys}`);
      expect(app.dialogLog().at(-1)?.kind).toBe(kind);
    }
    // Export to PDF asks for a file; printing opens the print window with its dialog.
    const before = app.dialogLog().length;
    await dismissMessage(driver);
    pressNativeKeys("ctrl+shift+e");
    await waitUntil(() => app!.dialogLog().length === before + 1, "the dialog of ctrl+shift+e");
    expect(app.dialogLog().at(-1)?.kind).toBe("save");
    pressNativeKeys("ctrl+p");
    await waitForWindows("Tellora · Yazdırma", 1);
    const [printDialog] = await waitForWindows("Yazdır", 1);
    // The cancelled dialog takes the print window with it; asked to close as well, the window
    // could be gone by the time the request reaches the X server.
    pressKeysInWindow(printDialog!, "Escape");
    await waitForWindows("Yazdır", 0);
    await waitForWindows("Tellora · Yazdırma", 0);

    pressNativeKeys("ctrl+f");
    await pageShows(
      driver,
      "return [document.getElementById('find-bar').hidden, document.activeElement.id]",
      [false, "find-query"],
    );
  });

  it("undoes, redoes, cuts, copies, pastes and selects all through the native keys", async () => {
    app = await startOnNewDocument();
    const { driver } = app;
    typeNatively("Bir iki");
    await pageShows(driver, EDITOR_TEXT, "Bir iki");
    // Typing is one undo step only when no key waited longer than the history's grouping delay
    // for the page, which a busy machine does not promise; the cut after a pause is one step.
    await new Promise((done) => setTimeout(done, HISTORY_DELAY + 200));

    const steps: [string, string][] = [
      ["ctrl+a ctrl+x", ""],
      ["ctrl+z", "Bir iki"],
      ["ctrl+shift+z", ""],
      // Ctrl+Y redoes as well.
      ["ctrl+z", "Bir iki"],
      ["ctrl+y", ""],
      ["ctrl+v", "Bir iki"],
      ["ctrl+a ctrl+c End ctrl+v", "Bir ikiBir iki"],
    ];
    for (const [keys, text] of steps) {
      for (const combination of keys.split(" ")) pressNativeKeys(combination);
      await pageShows(driver, EDITOR_TEXT, text);
    }

    // In the find field the same keys act on the field, not on the document.
    pressNativeKeys("ctrl+f");
    await pageShows(driver, "return document.activeElement.id", "find-query");
    typeNatively("iki");
    const field = "return document.getElementById('find-query').value";
    await pageShows(driver, field, "iki");
    // Each typed letter is one step of the field's own history.
    pressNativeKeys("ctrl+z");
    await pageShows(driver, field, "ik");
    pressNativeKeys("ctrl+shift+z");
    await pageShows(driver, field, "iki");
    pressNativeKeys("ctrl+z");
    await pageShows(driver, field, "ik");
    pressNativeKeys("ctrl+y");
    await pageShows(driver, field, "iki");
    expect(await driver.executeScript(EDITOR_TEXT)).toBe("Bir ikiBir iki");
  });

  it("refuses a pasted link of another scheme and keeps a document it cannot edit as stored", async () => {
    const readOnly = storedDocument("salt-okunur-1", "Eski başlıklar", "");
    readOnly.delta.ops = [{ insert: "Derin başlık" }, { insert: "\n", attributes: { header: 7 } }];
    const editable = storedDocument("duzenlenir-1", "Düzenlenir", "Önce");
    const dataHome = dataHomeWith([readOnly, editable]);
    app = await startApp({ dataHome });
    const { driver } = app;
    await pageShows(driver, STATUS, "Salt okunur · aslı korunuyor");
    expect(
      await driver.executeScript(
        `return [document.querySelector('#editor .ql-editor').isContentEditable,
                 document.getElementById('document-compatibility').hidden]`,
      ),
    ).toEqual([false, false]);
    await pageShows(driver, EDITOR_TEXT, "Derin başlık");

    await driver.findElement(By.css(".document-item:not(.is-active)")).click();
    await pageShows(driver, STATUS, SAVED);
    await pageShows(driver, TITLE, "Düzenlenir");
    // Put a link of another scheme on the clipboard through the page's own copy.
    await driver.executeScript(
      `const source = document.createElement("div");
       source.id = "link-source";
       source.innerHTML = '<a href="ftp://example.com/dosya">uzak dosya</a>';
       document.body.append(source);
       const range = document.createRange();
       range.selectNodeContents(source);
       getSelection().removeAllRanges();
       getSelection().addRange(range);
       document.addEventListener("copy", () => { window.linkCopied = true; }, { once: true });`,
    );
    pressNativeKeys("ctrl+c");
    // The keys reach the page later than this call returns: the link must leave the page
    // only once it was copied.
    await pageShows(driver, "return window.linkCopied === true", true);
    await driver.executeScript("document.getElementById('link-source').remove()");
    await driver.findElement(By.css("#editor .ql-editor")).click();
    await pressExpectingMessage(driver, "ctrl+v", LINK_REFUSED);
    expect(await driver.executeScript(EDITOR_TEXT)).toBe("Önce");
    expect(await driver.executeScript("return document.querySelector('.ql-editor a')")).toBeNull();

    // Switching stored the workspace: the read-only document went back as it was read.
    await waitUntil(
      () => storedWorkspace(dataHome).activeId === editable.id,
      "the store after switching",
    );
    const kept = storedWorkspace(dataHome).documents.find((item) => item.id === readOnly.id);
    expect(kept?.delta).toEqual(readOnly.delta);
  });

  it("finds by Turkish letter case and undoes a replace-all in one step", async () => {
    app = await startOnNewDocument();
    const { driver } = app;
    await typeInEditor(driver, "I ı İ i");
    await pageShows(driver, EDITOR_TEXT, "I ı İ i");
    pressNativeKeys("ctrl+f");
    await pageShows(driver, "return document.activeElement.id", "find-query");

    const query = driver.findElement(By.id("find-query"));
    const count = "return document.getElementById('find-count').textContent";
    // Folding by the Turkish rules: I pairs with ı, İ with i; a plain fold would find I for "i".
    const cases: [string, string][] = [
      ["ı", "1 / 2"],
      ["i", "1 / 2"],
      ["I", "1 / 2"],
      ["x", "Sonuç yok"],
    ];
    for (const [searched, shown] of cases) {
      await query.clear();
      await query.sendKeys(searched);
      await pageShows(driver, count, shown);
    }

    // Each replace-all shows what the search matched and goes back with one undo.
    const replacements: [string, string, string][] = [
      ["ı", "u", "u u İ i"],
      ["i", "e", "I ı e e"],
    ];
    const replacement = driver.findElement(By.id("replace-query"));
    for (const [searched, replacedBy, result] of replacements) {
      await query.clear();
      await query.sendKeys(searched);
      await pageShows(driver, count, "1 / 2");
      await replacement.clear();
      await replacement.sendKeys(replacedBy);
      await dismissMessage(driver);
      await driver.findElement(By.id("replace-all")).click();
      await pageShows(
        driver,
        SHOWN_MESSAGE,
        "2 eşleşme değiştirildi. Geri al ile tek adımda geri getirebilirsin.",
      );
      await pageShows(driver, EDITOR_TEXT, result);
      pressNativeKeys("ctrl+z");
      await pageShows(driver, EDITOR_TEXT, "I ı İ i");
    }
  });

  it("shows the match Enter steps to while the keys stay in the find field", async () => {
    const lines = Array.from({ length: 150 }, (_, n) =>
      [2, 75, 140].includes(n) ? `Satır ${n}: gazeteci geldi.` : `Satır ${n}: boş bir satır.`,
    );
    app = await startApp({
      dataHome: dataHomeWith([storedDocument("uzun-1", "Uzun", lines.join("\n"))]),
    });
    const { driver } = app;
    await pageShows(driver, STATUS, SAVED);
    const before = await driver.executeScript(EDITOR_TEXT);
    pressNativeKeys("ctrl+f");
    await pageShows(driver, "return document.activeElement.id", "find-query");
    typeNatively("gazeteci");
    const count = "return document.getElementById('find-count').textContent";
    await pageShows(driver, count, "1 / 3");
    pressNativeKeys("Return");
    await pageShows(driver, count, "2 / 3");
    // The painted match: its text, its line, and how far its middle is from the view's middle.
    const painted = `
      const ranges = [...(CSS.highlights.get("find-match") ?? [])];
      if (ranges.length !== 1) return ranges.length;
      const range = ranges[0];
      const box = range.getBoundingClientRect();
      const view = document.getElementById("page-scroll").getBoundingClientRect();
      const off = box.top + box.height / 2 - (view.top + view.height / 2);
      return [range.toString(), range.startContainer.parentElement.closest("p").textContent,
              Math.abs(off) < box.height, document.activeElement.id];`;
    await pageShows(driver, painted, ["gazeteci", "Satır 75: gazeteci geldi.", true, "find-query"]);
    expect(await driver.executeScript(EDITOR_TEXT)).toBe(before);
    expect(await driver.findElement(By.id("undo")).getAttribute("disabled")).toBe("true");

    pressNativeKeys("Escape");
    await pageShows(
      driver,
      `return [CSS.highlights.has("find-match"), document.activeElement.closest("#editor") !== null,
               getSelection().toString()]`,
      [false, true, "gazeteci"],
    );
  });

  it("refuses a 101st document, made or opened", async () => {
    const documents = Array.from({ length: 100 }, (_, index) =>
      storedDocument(`belge-${index}`, `Belge ${index}`, `Metin ${index}`),
    );
    app = await startApp({ dataHome: dataHomeWith(documents), dialogAnswers: ["cancel"] });
    const { driver } = app;
    await pageShows(driver, STATUS, SAVED);
    await pageShows(driver, DOCUMENT_COUNT, "100");
    for (const keys of ["ctrl+n", "ctrl+o"]) {
      await pressExpectingMessage(driver, keys, DOCUMENT_LIMIT);
      expect(await driver.executeScript(DOCUMENT_COUNT)).toBe("100");
    }
    expect(app.dialogLog()).toEqual([]);
  });

  // Spell checking starts once the first workspace is in place: after the welcome
  // document's first store, or after the load when a stored workspace needs no store. The
  // misspelt words come first, before typing leads to any store of its own.
  it.each([
    ["on a fresh profile, in a new document", undefined],
    ["over a stored empty document", [storedDocument("yazim-1", "Boş", "")]],
  ])(
    "marks misspelt words typed at once and leaves correct Turkish alone %s",
    async (_, stored) => {
      app = await startApp({ dataHome: stored && dataHomeWith(stored) });
      const { driver } = app;
      await pageShows(driver, STATUS, SAVED);
      if (!stored) await driver.findElement(By.id("new-document")).click();
      await typeInEditor(
        driver,
        `Yanlız thsi wrnog.${Key.ENTER}Bugün hava çok güzel, kısa bir yürüyüşe çıkacağız. `,
      );
      let marked: number[] = [];
      await driver.wait(async () => (marked = await rowsMarkedRed(driver)).length > 0, 20_000);
      // Every mark is on the first line: the Turkish sentence below it has none.
      const firstLineBottom = await driver.executeScript<number>(
        `const root = document.querySelector("#editor .ql-editor");
       return root.children[0].getBoundingClientRect().bottom - root.getBoundingClientRect().top;`,
      );
      expect(Math.max(...marked)).toBeLessThan(firstLineBottom);
    },
  );
});
