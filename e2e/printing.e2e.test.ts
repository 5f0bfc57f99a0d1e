// Printing in the real program: the print window and its dialog under the X server, what it
// refuses and what it may reach, to a printer, and the folder it keeps in the temporary folder.
import { execFileSync } from "node:child_process";
import { createServer, type Server } from "node:http";
import {
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { renderPrintDocument } from "../web/src/model/print-document";
import { eventually } from "./harness/ai-ui";
import { hasEnded, startApp, type RunningApp } from "./harness/app";
import {
  ARTIFACTS,
  DIAGNOSTIC,
  document,
  MESSAGE,
  PDF_TEST_LIMIT,
  pdfFolders,
  PRINT_DIALOG,
  PRINT_WINDOW,
  sleep,
  startSeeded,
  waitForMessage,
} from "./harness/outputs";
import {
  invokeFromPage,
  pressKeysInWindow,
  pressNativeKeys,
  requestWindowClose,
  screenshotDisplay,
  waitForWindows,
  windowsTitled,
} from "./harness/page";

const PRINT_FAILED = "Yazdırma veya PDF hazırlama tamamlanamadı.";
const WINDOW_OPEN = "Önce açık Tellora yazdırma penceresini kapat.";

/** A local server that counts what reaches it: the print view must never reach it. */
async function countingServer(): Promise<{ server: Server; port: number; hits: () => number }> {
  let hits = 0;
  const server = createServer((_request, response) => {
    hits++;
    response.end("x");
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  return {
    server,
    port: typeof address === "object" && address ? address.port : 0,
    hits: () => hits,
  };
}

/** Print HTML of exactly `bytes` bytes. */
function sizedPrintHtml(bytes: number): string {
  const start = `<!doctype html><html lang="tr"><head></head><body><p>`;
  const end = "</p></body></html>";
  return start + "a".repeat(bytes - start.length - end.length) + end;
}

describe("printing", () => {
  let app: RunningApp;
  let outside: Awaited<ReturnType<typeof countingServer>>;
  let out: string;

  beforeAll(async () => {
    outside = await countingServer();
    out = mkdtempSync(join(tmpdir(), "tellora-print-"));
    // GTK loads no print backend here, so there is no file printer to make a PDF with; the
    // print dialog still opens. "true" is not "1": no diagnostic lines.
    const config = join(out, "config");
    mkdirSync(join(config, "gtk-3.0"), { recursive: true });
    writeFileSync(join(config, "gtk-3.0/settings.ini"), "[Settings]\ngtk-print-backends=none\n");
    app = await startSeeded({ XDG_CONFIG_HOME: config, TELLORA_PRINT_DIAGNOSTICS: "true" }, true);
  });

  afterAll(async () => {
    await app?.stop();
    outside?.server.close();
  });

  afterEach(async () => {
    // The modal print dialog holds the window's close until it is gone.
    for (const dialog of windowsTitled(PRINT_DIALOG)) pressKeysInWindow(dialog, "Escape");
    await waitForWindows(PRINT_DIALOG, 0);
    for (const window of windowsTitled(PRINT_WINDOW)) requestWindowClose(window);
    await waitForWindows(PRINT_WINDOW, 0);
  });

  it("opens the print window with its dialog, refuses a second print while it is open, and closes it with the cancelled dialog", async () => {
    const { driver } = app;
    await driver.findElement(By.id("print-document")).click();
    const [printWindow] = await waitForWindows(PRINT_WINDOW, 1);
    const [dialog] = await waitForWindows(PRINT_DIALOG, 1);
    expect(await driver.executeScript(MESSAGE)).toBe("");
    mkdirSync(ARTIFACTS, { recursive: true });
    screenshotDisplay(join(ARTIFACTS, "print-window.png"));

    const html = renderPrintDocument(document());
    expect(
      await invokeFromPage(driver, "output_print_document", { html, suggestedName: null }),
    ).toEqual({ ok: false, error: WINDOW_OPEN });
    await driver.findElement(By.id("print-document")).click();
    await waitForMessage(driver, "İşlem tamamlanamadı. Yazdırma tamamlanamadı.");
    expect(windowsTitled(PRINT_WINDOW)).toEqual([printWindow]);

    // Cancelled from the keyboard, the dialog takes the print window with it.
    pressKeysInWindow(dialog!, "Escape");
    await waitForWindows(PRINT_DIALOG, 0);
    await waitForWindows(PRINT_WINDOW, 0);
    await driver.executeScript(`document.getElementById("message-bar").hidden = true`);
    pressNativeKeys("ctrl+p");
    await waitForWindows(PRINT_WINDOW, 1);
    const [again] = await waitForWindows(PRINT_DIALOG, 1);
    expect(await driver.executeScript(MESSAGE)).toBe("");
    pressKeysInWindow(again!, "Escape");
    await waitForWindows(PRINT_WINDOW, 0);
  });

  it("lets no outside request leave the print view", async () => {
    const origin = `http://127.0.0.1:${outside.port}`;
    const head =
      `<link rel="stylesheet" href="${origin}/a.css"><style>@font-face{font-family:x;src:url(${origin}/f.woff)}` +
      `body{background:url(${origin}/b.png)}</style><script src="${origin}/s.js"></script>`;
    const html =
      `<!doctype html><html lang="tr"><head>${head}</head><body><p>Dış kaynak</p>` +
      `<img src="${origin}/i.png"><iframe src="${origin}/f.html"></iframe>` +
      `<script>fetch("${origin}/fetch")</script><a href="${origin}/a">a</a></body></html>`;
    expect(
      await invokeFromPage(app.driver, "output_print_document", { html, suggestedName: null }),
    ).toEqual({ ok: true, value: { canceled: false } });
    await waitForWindows(PRINT_DIALOG, 1);
    await sleep(3000);
    expect(outside.hits()).toBe(0);
  });

  it.each([
    ["a NUL", renderPrintDocument(document()).replace("<main>", "<main>\u0000")],
    ["DOCTYPE in capitals", renderPrintDocument(document()).replace("doctype", "DOCTYPE")],
    [
      "a 17-byte language",
      renderPrintDocument(document()).replace('lang="tr"', `lang="${"a".repeat(17)}"`),
    ],
    ["32,000,001 bytes", sizedPrintHtml(32_000_001)],
  ])("refuses print HTML with %s and opens no window", async (_, html) => {
    expect(Buffer.byteLength(html)).toBeGreaterThan(100);
    expect(
      await invokeFromPage(
        app.driver,
        "output_print_document",
        { html, suggestedName: null },
        { waitMs: 180_000 },
      ),
    ).toEqual({ ok: false, error: PRINT_FAILED });
    expect(windowsTitled(PRINT_WINDOW)).toEqual([]);
  });

  it("fails a PDF without a file printer, writing nothing and leaving no folder", async () => {
    const before = pdfFolders();
    const target = join(out, "yok.pdf");
    app.answerDialogs(target);
    const html = renderPrintDocument(document());
    expect(
      await invokeFromPage(
        app.driver,
        "output_print_document",
        { html, suggestedName: "yok" },
        { waitMs: 60_000 },
      ),
    ).toEqual({ ok: false, error: PRINT_FAILED });
    expect(existsSync(target)).toBe(false);
    expect(pdfFolders()).toEqual(before);
    expect(windowsTitled(PRINT_WINDOW)).toEqual([]);
  });

  it("writes no diagnostic lines when the variable is not exactly 1", () => {
    expect(app.errors()).not.toContain(DIAGNOSTIC);
  });
});

/** What is named like the print window's filter folder in `folder`. */
function filterEntries(folder: string): string[] {
  return readdirSync(folder)
    .filter((name) => name.startsWith("tellora-filter-"))
    .sort();
}

/** Ends the program as a user's session does (SIGTERM) and waits until it is gone. */
async function endBySession(app: RunningApp): Promise<void> {
  const pid = app.pid();
  process.kill(pid, "SIGTERM");
  await eventually(() => hasEnded(pid), true, 60_000);
}

describe("the print window's folder in the temporary folder", () => {
  it("removes what ended programs of this user left there, and nothing else", async () => {
    const temporary = mkdtempSync(join(tmpdir(), "tellora-tmpdir-"));
    const outside = mkdtempSync(join(tmpdir(), "tellora-outside-"));
    writeFileSync(join(outside, "keep"), "outside");
    mkdirSync(join(temporary, "tellora-filter-stale/store"), { recursive: true });
    writeFileSync(join(temporary, "tellora-filter-stale/store/rules"), "x");
    mkdirSync(join(temporary, "tellora-filter-linking"));
    symlinkSync(outside, join(temporary, "tellora-filter-linking/out"));
    symlinkSync(outside, join(temporary, "tellora-filter-link"));
    writeFileSync(join(temporary, "tellora-filter-file"), "a file");
    const app = await startApp({ env: { TMPDIR: temporary } });
    try {
      await eventually(
        () => filterEntries(temporary),
        ["tellora-filter-file", "tellora-filter-link"],
      );
      expect(lstatSync(join(temporary, "tellora-filter-link")).isSymbolicLink()).toBe(true);
      expect(readFileSync(join(outside, "keep"), "utf8")).toBe("outside");
    } finally {
      await app.stop();
    }
  });

  it("leaves nothing there when the program ends with the print window open", async () => {
    const temporary = mkdtempSync(join(tmpdir(), "tellora-tmpdir-"));
    const app = await startSeeded({ TMPDIR: temporary });
    try {
      await app.driver.findElement(By.id("print-document")).click();
      await waitForWindows(PRINT_DIALOG, 1);
      expect(filterEntries(temporary)).toHaveLength(1);
      await endBySession(app);
      expect(filterEntries(temporary)).toEqual([]);
    } finally {
      await app.stop();
    }
  });
});

/**
 * Presses Return in the print dialog until it goes: its Print button takes a moment to become
 * usable after a printer was chosen.
 */
async function activateUntilGone(dialog: string): Promise<void> {
  const shown = () => windowsTitled(PRINT_DIALOG).includes(dialog);
  for (let press = 0; press < 50 && shown(); press++) {
    try {
      pressKeysInWindow(dialog, "Return");
    } catch (error) {
      if (shown()) throw error; // else it went just before the key
    }
    for (let wait = 0; wait < 10 && shown(); wait++) await sleep(200);
  }
}

describe("printing to a printer", () => {
  let app: RunningApp;
  let documents: string;

  beforeAll(async () => {
    const work = mkdtempSync(join(tmpdir(), "tellora-printer-"));
    documents = join(work, "documents");
    mkdirSync(documents);
    // GTK's file printer alone, writing into a folder of the test's own.
    const config = join(work, "config");
    mkdirSync(join(config, "gtk-3.0"), { recursive: true });
    writeFileSync(join(config, "gtk-3.0/settings.ini"), "[Settings]\ngtk-print-backends=file\n");
    writeFileSync(join(config, "user-dirs.dirs"), `XDG_DOCUMENTS_DIR="${documents}"\n`);
    app = await startSeeded({ XDG_CONFIG_HOME: config });
  });

  afterAll(async () => {
    await app?.stop();
  });

  it(
    "closes the print window once the job went to the printer, and prints again",
    async () => {
      for (const round of [1, 2]) {
        pressNativeKeys("ctrl+p");
        await waitForWindows(PRINT_WINDOW, 1);
        const [dialog] = await waitForWindows(PRINT_DIALOG, 1);
        if (round === 1) {
          mkdirSync(ARTIFACTS, { recursive: true });
          screenshotDisplay(join(ARTIFACTS, "print-to-printer.png"));
        }
        // The file printer is the only one: picked in the list, then printed, by keyboard.
        pressKeysInWindow(dialog!, "Tab");
        pressKeysInWindow(dialog!, "Home");
        await activateUntilGone(dialog!);
        await waitForWindows(PRINT_DIALOG, 0);
        await waitForWindows(PRINT_WINDOW, 0);
        const printed = join(documents, "output.pdf");
        await eventually(() => existsSync(printed), true);
        const text = execFileSync("pdftotext", ["-enc", "UTF-8", printed, "-"], {
          encoding: "utf8",
        });
        expect(text).toContain("ğüşiöç İ ı");
        rmSync(printed);
      }
      expect(await app.driver.executeScript(MESSAGE)).toBe("");
    },
    PDF_TEST_LIMIT,
  );
});
