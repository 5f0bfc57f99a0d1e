import { execFileSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until, type WebDriver } from "selenium-webdriver";
import { afterEach, describe, expect, it } from "vitest";
import {
  IDENTIFIER,
  ROOT,
  programEnd,
  spawnProgram,
  startApp,
  waitForPageValue,
  type RunningApp,
} from "./harness/app";
import {
  mainWindowId,
  pressKeysInWindow,
  pressNativeKeys,
  typeInEditor,
  typeNatively,
  windowsTitled,
} from "./harness/page";

const SAVED = "Bu bilgisayara kaydedildi";
const STATUS = "return document.getElementById('save-status-text').textContent";
const EDITOR_TEXT = "return document.querySelector('#editor .ql-editor').textContent";
const SHOWN_MESSAGE = `const bar = document.getElementById("message-bar");
  return bar.hidden ? null : document.getElementById("message-text").textContent;`;

interface StoredWorkspace {
  activeId: string;
  documents: { id: string; title: string; delta: { ops: { insert: string }[] } }[];
}

function freshDataHome(): string {
  return join(mkdtempSync(join(tmpdir(), "tellora-editor-")), "data");
}

function workspaceFile(dataHome: string): string {
  return join(dataHome, IDENTIFIER, "workspace.json");
}

function storedWorkspace(dataHome: string): StoredWorkspace {
  return JSON.parse(readFileSync(workspaceFile(dataHome), "utf8")) as StoredWorkspace;
}

function activeText(workspace: StoredWorkspace): string {
  const active = workspace.documents.find((item) => item.id === workspace.activeId);
  return active?.delta.ops.map((op) => op.insert).join("") ?? "";
}

/** Waits for `condition`; fails at once when `program` (if given) has ended meanwhile. */
async function until_(
  condition: () => boolean,
  what: string,
  program?: ChildProcess,
): Promise<void> {
  for (let attempt = 0; attempt < 300; attempt++) {
    if (condition()) return;
    if (program && (program.exitCode !== null || program.signalCode !== null)) {
      throw new Error(
        `the program ended (${program.exitCode ?? program.signalCode}) before ${what}`,
      );
    }
    await new Promise((done) => setTimeout(done, 100));
  }
  throw new Error(`gave up waiting: ${what}`);
}

/** Records every text the save status shows from now on. */
async function recordStatus(driver: WebDriver): Promise<void> {
  await driver.executeScript(
    `const status = document.getElementById("save-status-text");
     window.statusLog = [];
     new MutationObserver(() => window.statusLog.push(status.textContent))
       .observe(status, { childList: true, characterData: true, subtree: true });`,
  );
}

describe("the editor and its workspace", () => {
  let app: RunningApp | undefined;

  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });

  it("starts with the welcome document, stored at once, and stores what is typed", async () => {
    app = await startApp();
    await waitForPageValue(app.driver, STATUS, SAVED);
    const shown = await app.driver.executeScript<unknown[]>(
      `return [document.getElementById("document-title").value,
               document.querySelector(".document-item.is-active strong").textContent,
               document.body.classList.contains("is-loading")]`,
    );
    expect(shown).toEqual(["İlk sayfa", "İlk sayfa", false]);
    await until_(() => existsSync(workspaceFile(app!.dataHome)), "the first store");
    expect(storedWorkspace(app.dataHome).documents.map((item) => item.title)).toEqual([
      "İlk sayfa",
    ]);
    expect(existsSync(`${workspaceFile(app.dataHome)}.previous`)).toBe(false);

    await recordStatus(app.driver);
    await typeInEditor(app.driver, "Merhaba ");
    await waitForPageValue(app.driver, "return window.statusLog.at(-1)", SAVED);
    const log = await app.driver.executeScript<string[]>("return window.statusLog");
    expect(log[0]).toBe("Kaydediliyor…");
    expect(activeText(storedWorkspace(app.dataHome))).toContain("Merhaba ");
    // The second write keeps the first as the backup.
    expect(existsSync(`${workspaceFile(app.dataHome)}.previous`)).toBe(true);
  });

  it("stores the latest text when Close window follows the typing at once", async () => {
    const dataHome = freshDataHome();
    const program = spawnProgram({ dataHome });
    const ended = programEnd(program);
    await until_(() => existsSync(workspaceFile(dataHome)), "the first store", program);
    // A new document takes the focus into the editor.
    pressNativeKeys("ctrl+n");
    await until_(
      () => storedWorkspace(dataHome).documents.length === 2,
      "the new document",
      program,
    );
    // The keys and the accelerator travel in one queue, so the close comes after the text.
    typeNatively("Kapanmadan hemen once");
    pressNativeKeys("ctrl+w");
    expect((await ended).code).toBe(0);
    expect(activeText(storedWorkspace(dataHome))).toBe("Kapanmadan hemen once\n");

    app = await startApp({ dataHome });
    await waitForPageValue(app.driver, EDITOR_TEXT, "Kapanmadan hemen once");
  });

  it("stores the latest text when SIGTERM follows the typing at once", async () => {
    app = await startApp();
    const { driver, dataHome } = app;
    await waitForPageValue(driver, STATUS, SAVED);
    await driver.findElement(By.id("new-document")).click();
    await typeInEditor(driver, "Sinyalden hemen once");
    const pid = app.pid();
    process.kill(pid, "SIGTERM");
    await until_(() => !existsSync(`/proc/${pid}`), "the end of the program");
    expect(activeText(storedWorkspace(dataHome))).toBe("Sinyalden hemen once\n");
    await app.stop();

    app = await startApp({ dataHome });
    await waitForPageValue(app.driver, EDITOR_TEXT, "Sinyalden hemen once");
  });

  it("keeps what steady typing wrote up to 2.5 s before a kill -9", async () => {
    app = await startApp();
    const { driver, dataHome } = app;
    await waitForPageValue(driver, STATUS, SAVED);
    await driver.findElement(By.id("new-document")).click();
    await until_(() => storedWorkspace(dataHome).documents.length === 2, "the new document");
    // The page notes when each key's text shows, on the same clock as the kill below.
    await driver.executeScript(
      `const editor = document.querySelector("#editor .ql-editor");
       window.shownLog = [];
       new MutationObserver(() => window.shownLog.push([Date.now(), editor.textContent]))
         .observe(editor, { childList: true, characterData: true, subtree: true });`,
    );
    // Five keys a second for 8 s: never the 250 ms pause that the delayed store waits for.
    const typed = "Bir iki uc dort bes alti yedi sekiz dokuz";
    execFileSync("xdotool", ["windowfocus", "--sync", mainWindowId()], { timeout: 10_000 });
    execFileSync("xdotool", ["type", "--delay", "200", typed], { timeout: 60_000 });
    const shown = await driver.executeScript<Array<[number, string]>>("return window.shownLog");
    const killedAt = Date.now();
    process.kill(app.pid(), "SIGKILL");
    await app.stop();

    const owed = shown.filter(([at]) => at <= killedAt - 2_500).at(-1)?.[1] ?? "";
    expect(typed.startsWith(owed)).toBe(true);
    expect(owed.length).toBeGreaterThan(10);
    const stored = activeText(storedWorkspace(dataHome));
    expect(typed.startsWith(stored.slice(0, -1))).toBe(true);
    expect(stored.startsWith(owed)).toBe(true);

    app = await startApp({ dataHome });
    await waitForPageValue(app.driver, EDITOR_TEXT, stored.slice(0, -1));
  });

  it("saves to a chosen file, then to the same file without a dialog", async () => {
    const folder = mkdtempSync(join(tmpdir(), "tellora-save-"));
    const target = join(folder, "İlk sayfa.tlra");
    app = await startApp({ dialogAnswers: [target] });
    await waitForPageValue(app.driver, STATUS, SAVED);
    pressNativeKeys("ctrl+s");
    await waitForPageValue(app.driver, SHOWN_MESSAGE, "İlk sayfa.tlra dosyası kaydedildi.");
    expect(app.dialogLog()).toMatchObject([
      { title: "Belgeyi kaydet", suggestedName: "İlk sayfa.tlra" },
    ]);
    const first = JSON.parse(readFileSync(target, "utf8"));
    expect(first.document.title).toBe("İlk sayfa");

    await typeInEditor(app.driver, "Yeni ");
    await app.driver.findElement(By.id("message-dismiss")).click();
    await app.driver.findElement(By.id("save-document")).click();
    await waitForPageValue(app.driver, SHOWN_MESSAGE, "İlk sayfa.tlra dosyası kaydedildi.");
    await until_(() => existsSync(`${target}.previous`), "the backup of the first save");
    expect(app.dialogLog()).toHaveLength(1);
    expect(readFileSync(`${target}.previous`, "utf8")).toBe(JSON.stringify(first, null, 2) + "\n");
    const second = JSON.parse(readFileSync(target, "utf8"));
    expect(second.document.delta.ops.map((op: { insert: string }) => op.insert).join("")).toContain(
      "Yeni ",
    );
  });
});

/**
 * Types a path into the focused field of a GTK file dialog and presses Enter until the
 * dialog closes: the field completes names as it goes, and an Enter that arrives while a
 * completion is pending only accepts the completion.
 */
async function answerFileDialog(title: string, path: string): Promise<void> {
  typeNatively(path, title);
  for (let attempt = 0; attempt < 5; attempt++) {
    await new Promise((done) => setTimeout(done, 1000));
    const [dialog] = windowsTitled(title);
    if (dialog === undefined) return;
    try {
      pressKeysInWindow(dialog, "Return");
    } catch {
      return; // it closed meanwhile
    }
  }
}

describe("the desktop's own file dialogs", () => {
  it("saves and opens through them in the program as users run it", async () => {
    const dataHome = freshDataHome();
    const folder = mkdtempSync(join(tmpdir(), "tellora-dialogs-"));
    const target = join(folder, "kayit.tlra");
    const notes = join(folder, "notlar.txt");
    writeFileSync(notes, "Bir not\n");
    // The save dialog starts in the working folder: a lost path must not save into the tree.
    const program = spawnProgram({ dataHome, cwd: folder });
    const ended = programEnd(program);
    try {
      await until_(() => existsSync(workspaceFile(dataHome)), "the first store", program);

      pressNativeKeys("ctrl+s");
      // The name field starts with the suggested name; a full path replaces it.
      pressNativeKeys("ctrl+a", "Belgeyi kaydet");
      await answerFileDialog("Belgeyi kaydet", target);
      await until_(() => existsSync(target), "the saved file", program);
      expect(JSON.parse(readFileSync(target, "utf8")).document.title).toBe("İlk sayfa");

      pressNativeKeys("ctrl+o");
      // Ctrl+L opens the location field; typing into the file list would start a search.
      pressNativeKeys("ctrl+l", "Belge aç");
      await answerFileDialog("Belge aç", notes);
      await until_(
        () => storedWorkspace(dataHome).documents.some((item) => item.title === "notlar"),
        "the opened file in the workspace",
        program,
      );

      pressNativeKeys("ctrl+w");
      expect((await ended).code).toBe(0);
    } finally {
      program.kill("SIGKILL");
    }
  });
});

describe("a workspace that cannot be read or written", () => {
  let app: RunningApp | undefined;

  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });

  it("leaves an unreadable workspace file as it was, through edits and a close", async () => {
    const dataHome = freshDataHome();
    mkdirSync(join(dataHome, IDENTIFIER), { recursive: true });
    const corrupt = '{"version":1,"activeId":"a","documents":[';
    writeFileSync(workspaceFile(dataHome), corrupt);
    app = await startApp({ dataHome });
    await waitForPageValue(app.driver, STATUS, "Açılamadı");
    expect(
      await app.driver.executeScript("return document.getElementById('message-text').textContent"),
    ).toBe(
      "İşlem tamamlanamadı. Yerel kayıt okunamadı. Mevcut dosyalar korundu; yeni kayıt yapılmadı.",
    );
    await app.driver.executeScript(
      `const title = document.getElementById("document-title");
       title.value = "Değişti";
       title.dispatchEvent(new Event("input"));`,
    );
    await typeInEditor(app.driver, "yazı").catch(() => undefined);
    const pid = app.pid();
    process.kill(pid, "SIGTERM");
    // Nothing was stored or is unsaved, so the close goes through without a question.
    await until_(() => !existsSync(`/proc/${pid}`), "the end of the program");
    expect(readFileSync(workspaceFile(dataHome), "utf8")).toBe(corrupt);
    expect(existsSync(`${workspaceFile(dataHome)}.previous`)).toBe(false);
  });

  it("saves to a file while the store fails, and asks once per close about the changes", async () => {
    const target = join(mkdtempSync(join(tmpdir(), "tellora-save-")), "Kurtarılan.tlra");
    app = await startApp({ dialogAnswers: [target] });
    const { driver, dataHome } = app;
    await waitForPageValue(driver, STATUS, SAVED);
    await until_(() => existsSync(workspaceFile(dataHome)), "the first store");
    // A change from outside: the store refuses every later write rather than overwrite it.
    const outside = JSON.stringify(storedWorkspace(dataHome), null, 1);
    writeFileSync(workspaceFile(dataHome), outside);
    await typeInEditor(driver, "Dosyada kalacak ");
    await waitForPageValue(driver, STATUS, "Kaydedilemedi");

    // The file is written from the text in memory; the status keeps the failed store.
    pressNativeKeys("ctrl+s");
    await waitForPageValue(driver, SHOWN_MESSAGE, "Kurtarılan.tlra dosyası kaydedildi.");
    const saved = JSON.parse(readFileSync(target, "utf8"));
    expect(saved.document.delta.ops.map((op: { insert: string }) => op.insert).join("")).toContain(
      "Dosyada kalacak ",
    );
    expect(await driver.executeScript(STATUS)).toBe("Kaydedilemedi");

    pressNativeKeys("ctrl+w");
    await driver.wait(until.alertIsPresent(), 20_000);
    const question = await driver.switchTo().alert();
    expect(await question.getText()).toBe(
      "Son değişiklikler bu bilgisayara kaydedilemedi; pencere yine de kapatılsın mı?",
    );
    await question.dismiss();
    await waitForPageValue(
      driver,
      "return document.getElementById('message-text').textContent",
      "Kapatma veya güncelleme tamamlanamadı. Belgen açık kaldı.",
    );
    expect(
      await driver.executeScript("return document.getElementById('new-document').disabled"),
    ).toBe(false);

    const pid = app.pid();
    pressNativeKeys("ctrl+w");
    await driver.wait(until.alertIsPresent(), 20_000);
    await (await driver.switchTo().alert()).accept();
    await until_(() => !existsSync(`/proc/${pid}`), "the end of the program");
    expect(readFileSync(workspaceFile(dataHome), "utf8")).toBe(outside);
  });
});

describe("the page as it looks", () => {
  it("lays out the welcome document", async () => {
    const app = await startApp();
    try {
      await waitForPageValue(app.driver, STATUS, SAVED);
      const artifacts = join(ROOT, "e2e/artifacts");
      mkdirSync(artifacts, { recursive: true });
      // The screenshot shows the last painted frame: wait for two more.
      await app.driver.executeAsyncScript(
        "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
      );
      writeFileSync(join(artifacts, "editor.png"), await app.driver.takeScreenshot(), "base64");
      const boxes = await app.driver.executeScript<Record<string, number[]>>(
        `const box = (selector) => {
           const rect = document.querySelector(selector).getBoundingClientRect();
           return [rect.left, rect.top, rect.right, rect.bottom];
         };
         return { toolbar: box("#toolbar"), bar: box("#format-bar"), editor: box("#editor"),
                  page: box(".page") };`,
      );
      // The toolbar stays inside the format bar and the editor inside the page.
      expect(boxes.toolbar![3]).toBeLessThanOrEqual(boxes.bar![3]!);
      expect(boxes.editor![2]).toBeLessThanOrEqual(boxes.page![2]!);
    } finally {
      await app.stop();
    }
  });
});
