// Printing, PDF, HTML, the formatted clipboard and the Instagram image in the real program:
// the print window and its dialog under the X server, files checked with poppler, qpdf and
// ImageMagick, the clipboard read back with xclip.
import { execFileSync } from "node:child_process";
import { createServer, type Server } from "node:http";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until, type WebDriver } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { validateDocument, type Document } from "../web/src/model/document-codec";
import { renderStandaloneHtml } from "../web/src/model/html-export";
import { renderPrintDocument } from "../web/src/model/print-document";
import { everyConstructDocument } from "../web/tests/output-fixtures";
import { IDENTIFIER, ROOT, startApp, waitForPageValue, type RunningApp } from "./harness/app";
import {
  invokeFromPage,
  pressKeysInWindow,
  pressNativeKeys,
  requestWindowClose,
  screenshotDisplay,
  waitForWindows,
  windowsTitled,
} from "./harness/page";

const PRINT_WINDOW = "Tellora · Yazdırma";
const PRINT_DIALOG = "Yazdır";
const PRINT_FAILED = "Yazdırma veya PDF hazırlama tamamlanamadı.";
const WINDOW_OPEN = "Önce açık Tellora yazdırma penceresini kapat.";
const MESSAGE = `return document.getElementById("message-bar").hidden ? "" : document.getElementById("message-text").textContent`;
const ARTIFACTS = join(ROOT, "e2e/artifacts");

function document(): Document {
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

function pdfFolders(): string[] {
  return readdirSync(tmpdir()).filter((name) => name.startsWith("tellora-pdf-"));
}

async function exportAs(driver: WebDriver, value: string): Promise<void> {
  await driver.executeScript(`document.getElementById("message-bar").hidden = true`);
  await driver.findElement(By.css(`#export-format option[value="${value}"]`)).click();
}

async function waitForMessage(driver: WebDriver, expected: string): Promise<void> {
  await waitForPageValue(driver, MESSAGE, expected);
}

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

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

describe("printing", () => {
  let app: RunningApp;
  let outside: Awaited<ReturnType<typeof countingServer>>;

  beforeAll(async () => {
    outside = await countingServer();
    app = await startApp({ dataHome: seededDataHome() });
    await waitForPageValue(
      app.driver,
      `return document.body.classList.contains("is-loading")`,
      false,
    );
  });

  afterAll(async () => {
    await app?.stop();
    outside?.server.close();
  });

  afterEach(async () => {
    for (const window of windowsTitled(PRINT_WINDOW)) requestWindowClose(window);
    await waitForWindows(PRINT_WINDOW, 0);
  });

  it("opens the print window with its dialog; a second request waits until it is closed", async () => {
    const { driver } = app;
    await driver.findElement(By.id("print-document")).click();
    const [printWindow] = await waitForWindows(PRINT_WINDOW, 1);
    const [dialog] = await waitForWindows(PRINT_DIALOG, 1);
    expect(await driver.executeScript(MESSAGE)).toBe("");
    mkdirSync(ARTIFACTS, { recursive: true });
    screenshotDisplay(join(ARTIFACTS, "print-window.png"));

    pressKeysInWindow(dialog!, "Escape");
    await waitForWindows(PRINT_DIALOG, 0);
    expect(windowsTitled(PRINT_WINDOW)).toEqual([printWindow]);

    const html = renderPrintDocument(document());
    expect(
      await invokeFromPage(driver, "output_print_document", { html, suggestedName: null }),
    ).toEqual({ ok: false, error: WINDOW_OPEN });
    await driver.findElement(By.id("print-document")).click();
    await waitForMessage(driver, "Yazdırma tamamlanamadı.");

    requestWindowClose(printWindow!);
    await waitForWindows(PRINT_WINDOW, 0);
    pressNativeKeys("ctrl+p");
    await waitForWindows(PRINT_WINDOW, 1);
    const [again] = await waitForWindows(PRINT_DIALOG, 1);
    pressKeysInWindow(again!, "Escape");
    await waitForWindows(PRINT_DIALOG, 0);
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
      await invokeFromPage(app.driver, "output_print_document", { html, suggestedName: null }),
    ).toEqual({ ok: false, error: PRINT_FAILED });
    expect(windowsTitled(PRINT_WINDOW)).toEqual([]);
  });
});

describe("PDF, HTML, clipboard and Instagram", () => {
  let app: RunningApp;
  let out: string;

  beforeAll(async () => {
    out = mkdtempSync(join(tmpdir(), "tellora-out-"));
    app = await startApp({ dataHome: seededDataHome() });
    await waitForPageValue(
      app.driver,
      `return document.body.classList.contains("is-loading")`,
      false,
    );
  });

  afterAll(async () => {
    await app?.stop();
  });

  it("saves an A4 PDF with the text, the credits and 20 mm margins", async () => {
    const { driver } = app;
    const before = pdfFolders();
    const target = join(out, "Belge.pdf");
    app.answerDialogs(target);
    await exportAs(driver, "pdf");
    await waitForMessage(driver, "Belge.pdf dosyası kaydedildi.");
    expect(app.dialogLog().at(-1)).toMatchObject({
      title: "PDF olarak dışa aktar",
      suggestedName: "Her yapı — ğüşiöç İ ı -&-.pdf",
    });
    expect(pdfFolders()).toEqual(before);
    expect(execFileSync("pdfinfo", [target], { encoding: "utf8" })).toMatch(
      /Page size:\s+595\.\d+ x 841\.\d+ pts \(A4\)/,
    );
    execFileSync("qpdf", ["--check", target]);
    const text = execFileSync("pdftotext", ["-enc", "UTF-8", target, "-"], { encoding: "utf8" });
    for (const piece of [
      "ğüşiöç İ ı",
      "Yapay zekâ bu cümleyi yazdı.",
      "CorVellan ile oluşturuldu",
    ]) {
      expect(text).toContain(piece);
    }
    expect(text).toMatch(/AI katkısı \(\[1\] Yazar Model/);
    const bbox = execFileSync("pdftotext", ["-bbox", target, "-"], { encoding: "utf8" });
    const boxes = [...bbox.matchAll(/xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)"/g)].map((m) =>
      m.slice(1).map(Number),
    );
    const left = Math.min(...boxes.map((b) => b[0]!));
    const top = Math.min(...boxes.map((b) => b[1]!));
    const right = Math.max(...boxes.map((b) => b[2]!));
    expect(left).toBeGreaterThan(56);
    expect(left).toBeLessThan(60); // 20 mm is 56.7 pt
    expect(top).toBeGreaterThan(56);
    expect(top).toBeLessThan(66);
    expect(right).toBeLessThanOrEqual(595.3 - 56.6);
  });

  it("keeps a replaced PDF and refuses what it must not replace", async () => {
    const { driver } = app;
    const target = join(out, "Belge.pdf");
    const first = readFileSync(target);
    app.answerDialogs(target);
    await exportAs(driver, "pdf");
    await waitForMessage(driver, "Belge.pdf dosyası kaydedildi.");
    expect(readFileSync(`${target}.previous`)).toEqual(first);

    writeFileSync(join(out, "metin.pdf"), "bir metin");
    writeFileSync(join(out, "bozuk.pdf"), first);
    writeFileSync(join(out, "bozuk.pdf.previous"), "bozuk");
    for (const answer of [join(out, "metin.pdf"), join(out, "bozuk.pdf"), join(out, "Belge")]) {
      app.answerDialogs(answer);
      await exportAs(driver, "pdf");
      await waitForMessage(driver, "PDF hazırlanamadı veya kaydedilemedi.");
    }
    expect(readFileSync(join(out, "metin.pdf"), "utf8")).toBe("bir metin");
    expect(readFileSync(join(out, "bozuk.pdf.previous"), "utf8")).toBe("bozuk");
    expect(readFileSync(`${target}.previous`)).toEqual(first);
    app.answerDialogs("cancel");
    const before = pdfFolders();
    await exportAs(driver, "pdf");
    await sleep(3000);
    expect(pdfFolders()).toEqual(before);
  });

  it("saves the HTML page byte for byte as the page renders it", async () => {
    const target = join(out, "sayfa.html");
    app.answerDialogs(target);
    await exportAs(app.driver, "html");
    await waitForMessage(app.driver, "sayfa.html dosyası kaydedildi.");
    expect(readFileSync(target, "utf8")).toBe(renderStandaloneHtml(document()));
  });

  it("copies HTML and its plain twin to the clipboard", async () => {
    await exportAs(app.driver, "html-copy");
    await waitForMessage(app.driver, "Biçimli metin panoya kopyalandı.");
    const read = (type: string) =>
      execFileSync("xclip", ["-o", "-selection", "clipboard", "-t", type], { encoding: "utf8" });
    const html = read("text/html");
    expect(html).toContain('<h1 style="font-size:1.5em">Her yapı — ğüşiöç İ ı &lt;&amp;&gt;</h1>');
    expect(html).toContain('aria-label="Kaynak bilgisi"');
    expect(html).not.toContain("class=");
    const plain = read("UTF8_STRING");
    expect(plain).toContain("Yapay zekâ bu cümleyi yazdı.[1]");
    expect(plain).toMatch(/AI katkısı \(\[1\] Yazar Model, Kaynak\)/);
    expect(plain.endsWith("?k=ş\n")).toBe(true);
  });

  it("saves the Instagram card as a 1080 × 1350 JPEG, with and without a photo", async () => {
    const { driver } = app;
    await exportAs(driver, "instagram-image");
    const dialog = driver.findElement(By.id("instagram-card-dialog"));
    await driver.wait(until.elementIsVisible(dialog), 10_000);
    expect(await driver.findElement(By.id("instagram-card-title")).getAttribute("value")).toBe(
      "Her yapı — ğüşiöç İ ı <&>",
    );
    mkdirSync(ARTIFACTS, { recursive: true });
    screenshotDisplay(join(ARTIFACTS, "instagram-card.png"));
    const status = () => driver.findElement(By.css(".instagram-card-status")).getText();
    const save = async (answer: string, expected: string) => {
      app.answerDialogs(answer);
      await driver.findElement(By.css(".instagram-card-save")).click();
      await driver.wait(async () => (await status()) === expected, 30_000);
    };
    await save(join(out, "kart.jpg"), "Instagram görseli kaydedildi.");
    expect(app.dialogLog().at(-1)).toMatchObject({
      title: "Instagram görselini kaydet",
      suggestedName: "Her yapı — ğüşiöç İ ı -&- - Instagram.jpg",
    });
    expect(execFileSync("identify", [join(out, "kart.jpg")], { encoding: "utf8" })).toContain(
      "JPEG 1080x1350",
    );

    const photo = join(out, "foto.png");
    execFileSync("convert", ["-size", "1600x900", "gradient:skyblue-navy", photo]);
    await driver.findElement(By.id("instagram-card-photo")).sendKeys(photo);
    await driver.wait(
      async () =>
        (await driver.findElement(By.css(".instagram-card-file")).getText()) === "foto.png",
      20_000,
    );
    screenshotDisplay(join(ARTIFACTS, "instagram-card-photo.png"));
    await save(join(out, "fotolu.jpg"), "Instagram görseli kaydedildi.");
    expect(execFileSync("identify", [join(out, "fotolu.jpg")], { encoding: "utf8" })).toContain(
      "JPEG 1080x1350",
    );
    // "kart" typed over the existing "kart.jpg" is refused: the dialog confirmed another name.
    const kept = readFileSync(join(out, "kart.jpg"));
    await save(join(out, "kart"), "Görsel kaydedilemedi. Tekrar dene.");
    expect(readFileSync(join(out, "kart.jpg"))).toEqual(kept);
    expect(existsSync(join(out, "kart.jpg.previous"))).toBe(false);
  });
});
