// Printing, PDF, HTML, the formatted clipboard and the Instagram image in the real program:
// the print window and its dialog under the X server, files checked with poppler, qpdf and
// ImageMagick, the clipboard read back with xclip.
import { execFileSync } from "node:child_process";
import { createServer, type Server } from "node:http";
import {
  copyFileSync,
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
import { basename, join } from "node:path";
import { By, until, type WebDriver } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { validateDocument, type Document } from "../web/src/model/document-codec";
import { renderStandaloneHtml } from "../web/src/model/html-export";
import { renderPrintDocument } from "../web/src/model/print-document";
import { everyConstructDocument, hiddenFrameJpeg } from "../web/tests/output-fixtures";
import { eventually } from "./harness/ai-ui";
import {
  hasEnded,
  IDENTIFIER,
  ROOT,
  startApp,
  waitForPageValue,
  type RunningApp,
} from "./harness/app";
import {
  invokeFromPage,
  pressKeysInWindow,
  pressNativeKeys,
  requestWindowClose,
  screenshotDisplay,
  typeNatively,
  waitForWindows,
  windowsTitled,
} from "./harness/page";

const PRINT_WINDOW = "Tellora · Yazdırma";
const PRINT_DIALOG = "Yazdır";
const PRINT_FAILED = "Yazdırma veya PDF hazırlama tamamlanamadı.";
const FILE_IO = "Dosya okunamadı veya kaydedilemedi. Önceki kayıt korundu.";
const JPEG_REFUSED = "Instagram görseli 1080 × 1350 boyutunda ve en fazla 8 MB JPEG olmalı.";
const DIAGNOSTIC = "Tellora Linux print: ";
// Tests that make several PDFs: each print job may take long on a loaded machine.
const PDF_TEST_LIMIT = 600_000;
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

/** The program on a seeded data folder, once its page has loaded the document. */
async function startSeeded(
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

function pdfFolders(): string[] {
  return readdirSync(tmpdir()).filter((name) => name.startsWith("tellora-pdf-"));
}

/** Chooses an entry of the export menu as a user would; the same entry may come twice. */
async function exportAs(driver: WebDriver, value: string): Promise<void> {
  await driver.executeScript(`document.getElementById("message-bar").hidden = true`);
  await driver.findElement(By.css(`#export-format option[value="${value}"]`)).click();
}

function diagnosticLines(app: RunningApp): string[] {
  return app
    .errors()
    .split("\n")
    .filter((line) => line.startsWith(DIAGNOSTIC))
    .map((line) => line.slice(DIAGNOSTIC.length));
}

/** The bytes of a shared JPEG vector, as the page sends them. */
function jpegVector(about: string): number[] {
  const vectors = JSON.parse(
    readFileSync(join(ROOT, "tests/vectors/instagram-jpeg.json"), "utf8"),
  ) as { cases: { about: string; hex: string }[] };
  const found = vectors.cases.find((c) => c.about === about);
  if (found === undefined) throw new Error(`no JPEG vector "${about}"`);
  return [...Buffer.from(found.hex, "hex")];
}

/** The first bytes of a PNG declaring `width` × `height`, padded with zeros to `size`. */
function pngHeader(width: number, height: number, size = 33): Buffer {
  const bytes = Buffer.alloc(size);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(bytes, 0);
  bytes.writeUInt32BE(13, 8);
  bytes.write("IHDR", 12, "ascii");
  bytes.writeUInt32BE(width, 16);
  bytes.writeUInt32BE(height, 20);
  bytes.set([8, 2, 0, 0, 0], 24);
  return bytes;
}

/** Waits for the message bar's text; a PDF on a loaded machine takes a while. */
async function waitForMessage(driver: WebDriver, expected: string): Promise<void> {
  await driver
    .wait(async () => (await driver.executeScript(MESSAGE)) === expected, 90_000)
    .catch(async () => {
      expect(await driver.executeScript(MESSAGE)).toBe(expected);
    });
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

describe("PDF, HTML, clipboard and Instagram", () => {
  let app: RunningApp;
  let out: string;

  beforeAll(async () => {
    out = mkdtempSync(join(tmpdir(), "tellora-out-"));
    app = await startSeeded({ TELLORA_PRINT_DIAGNOSTICS: "1" }, true);
  });

  afterAll(async () => {
    await app?.stop();
  });

  it(
    "saves an A4 PDF with the text, the credits and 20 mm margins",
    async () => {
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
        /Page size:\s+595(\.\d+)? x 84[12](\.\d+)? pts \(A4\)/,
      );
      execFileSync("qpdf", ["--check", target]);
      const text = execFileSync("pdftotext", ["-enc", "UTF-8", target, "-"], {
        encoding: "utf8",
      }).replace(/\s+/g, " ");
      for (const piece of [
        "ğüşiöç İ ı",
        "Yapay zekâ bu cümleyi yazdı.",
        "CorVellan ile oluşturuldu",
      ]) {
        expect(text).toContain(piece);
      }
      expect(text).toMatch(/AI katkısı \(\[1\] Yazar Model/);
      const bbox = execFileSync("pdftotext", ["-bbox", target, "-"], { encoding: "utf8" });
      const boxes = [...bbox.matchAll(/xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)"/g)].map(
        (m) => m.slice(1).map(Number),
      );
      const left = Math.min(...boxes.map((b) => b[0]!));
      const top = Math.min(...boxes.map((b) => b[1]!));
      const right = Math.max(...boxes.map((b) => b[2]!));
      expect(left).toBeGreaterThan(56);
      expect(left).toBeLessThan(60); // 20 mm is 56.7 pt
      expect(top).toBeGreaterThan(56);
      expect(top).toBeLessThan(66);
      expect(right).toBeLessThanOrEqual(595.3 - 56.6);
      expect(diagnosticLines(app)).toEqual([
        "started",
        "print window created",
        "private WebKit controller created",
        "local document loaded",
        "PrintToPdf started",
        "PrintToPdf callback confirmed the PDF",
      ]);
    },
    PDF_TEST_LIMIT,
  );

  it(
    "keeps a replaced PDF and refuses what it must not replace",
    async () => {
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
        await waitForMessage(driver, "İşlem tamamlanamadı. PDF hazırlanamadı veya kaydedilemedi.");
      }
      expect(readFileSync(join(out, "metin.pdf"), "utf8")).toBe("bir metin");
      expect(readFileSync(join(out, "bozuk.pdf.previous"), "utf8")).toBe("bozuk");
      expect(readFileSync(`${target}.previous`)).toEqual(first);
      app.answerDialogs("cancel");
      const before = pdfFolders();
      const shown = app.dialogLog().length;
      await exportAs(driver, "pdf");
      // The page takes no other command until this one ended: wait for its dialog first.
      await driver.wait(async () => app.dialogLog().length > shown, 90_000);
      await sleep(3000);
      expect(pdfFolders()).toEqual(before);
    },
    PDF_TEST_LIMIT,
  );

  it("saves the HTML page byte for byte, chosen twice in a row from the menu", async () => {
    const shown = app.dialogLog().length;
    for (const target of [join(out, "sayfa.html"), join(out, "ikinci.html")]) {
      app.answerDialogs(target);
      await exportAs(app.driver, "html");
      await waitForMessage(app.driver, `${basename(target)} dosyası kaydedildi.`);
      expect(readFileSync(target, "utf8")).toBe(renderStandaloneHtml(document()));
    }
    expect(
      app
        .dialogLog()
        .slice(shown)
        .map((shownDialog) => shownDialog.title),
    ).toEqual(["HTML olarak dışa aktar", "HTML olarak dışa aktar"]);
  });

  it("refuses HTML holding a NUL before its dialog; plain text takes it as given", async () => {
    const shown = app.dialogLog().length;
    const save = (contents: string, format: string) =>
      invokeFromPage(app.driver, "save_document", {
        contents,
        format,
        suggestedName: "nul",
        documentId: document().id,
        saveAs: true,
      });
    const html = renderStandaloneHtml(document()).replace("</title>", "\u0000</title>");
    expect(await save(html, "html")).toEqual({
      ok: false,
      error: "HTML belgesi güvenli dışa aktarma biçimiyle eşleşmiyor.",
    });
    expect(app.dialogLog().length).toBe(shown);
    expect(existsSync(join(out, "nul.html"))).toBe(false);

    const text = join(out, "nul.txt");
    app.answerDialogs(text);
    expect(await save("a\u0000b\n", "txt")).toMatchObject({ ok: true });
    expect(readFileSync(text)).toEqual(Buffer.from("a\u0000b\n"));
  });

  it("copies HTML and its plain twin to the clipboard", async () => {
    // Chosen with the keyboard, as a person would: a copy needs a real user's action.
    await app.driver.executeScript(`document.getElementById("message-bar").hidden = true;
      document.getElementById("export-format").focus()`);
    typeNatively("Bi");
    await waitForMessage(app.driver, "Biçimli metin panoya kopyalandı.");
    const read = (type: string) =>
      execFileSync("xclip", ["-o", "-selection", "clipboard", "-t", type], { encoding: "utf8" });
    const html = read("text/html");
    // WebKit writes its own serialization of the fragment, with the inline styles spelled out.
    expect(html).toMatch(
      /<h1 style="font-size: ?1\.5em;?">Her yapı — ğüşiöç İ ı &lt;&amp;&gt;<\/h1>/,
    );
    expect(html).toContain('aria-label="Kaynak bilgisi"');
    expect(html).not.toContain("class=");
    // WebKit rewrites the markup in a document that is not UTF-8; the links the page
    // encoded beforehand keep their addresses.
    expect(html).toContain('href="https://haber.example.org/yazi/7?k=%C5%9F"');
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
    const status = () =>
      driver.executeScript<string>(
        `return document.querySelector(".instagram-card-status").textContent`,
      );
    const save = async (answer: string, expected: string) => {
      app.answerDialogs(answer);
      await driver.findElement(By.css(".instagram-card-save")).click();
      await driver
        .wait(async () => (await status()) === expected, 30_000)
        .catch(async () => {
          expect(await status()).toBe(expected);
        });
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
    // Below a photo the whole excerpt no longer fits; a shorter text does.
    expect(await driver.findElement(By.css(".instagram-card-hint")).getText()).toBe(
      "Metin karta sığmıyor. Başlığı veya görsel metnini kısalt.",
    );
    const text = driver.findElement(By.id("instagram-card-text"));
    await text.clear();
    await text.sendKeys("Şehrin yeni yüzü: kısa bir özet.");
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

  it("refuses hostile photos from their first bytes, before decoding", async () => {
    const { driver } = app;
    // The card is still open from the last test. A decoder would fail the bare PNG header
    // with another text, and would read the GIF.
    const gif = join(out, "hareketli.gif");
    execFileSync("convert", ["-size", "8x8", "xc:red", gif]);
    const big = join(out, "buyuk.png");
    writeFileSync(big, pngHeader(10, 10, 12_000_001));
    const wide = join(out, "genis.png");
    writeFileSync(wide, pngHeader(6000, 4001));
    // A decoder would size this one by a frame of 12,001 × 100 that its header walk must see.
    const hidden = join(out, "gizli-cerceve.jpg");
    writeFileSync(hidden, hiddenFrameJpeg(0xd0, 12_001, 100));
    const status = () =>
      driver.executeScript<string>(
        `return document.querySelector(".instagram-card-status").textContent`,
      );
    for (const [file, expected] of [
      [big, "Fotoğraf 12 MB sınırını aşıyor. Daha küçük bir kopya seç."],
      [wide, "Fotoğraf en fazla 24 megapiksel olabilir. Daha küçük bir kopya seç."],
      [gif, "Fotoğrafı okuyamadım. JPEG, PNG veya WebP biçiminde bir dosya seç."],
      [hidden, "Fotoğrafı okuyamadım. JPEG, PNG veya WebP biçiminde bir dosya seç."],
    ] as const) {
      await driver.findElement(By.id("instagram-card-photo")).sendKeys(file);
      await driver
        .wait(async () => (await status()) === expected, 20_000)
        .catch(async () => {
          expect(await status()).toBe(expected);
        });
    }
  });

  it.each([
    "the same image at 1350 x 1080",
    "a lossless frame (SOF3) is skipped, so the scan has no frame",
    "two frames before the scan",
    "12-bit precision",
    "bytes after the end marker",
  ])("refuses a JPEG with %s before its dialog", async (about) => {
    const shown = app.dialogLog().length;
    const files = readdirSync(out);
    expect(
      await invokeFromPage(app.driver, "save_instagram_image", {
        bytes: jpegVector(about),
        suggestedName: "kart",
      }),
    ).toEqual({ ok: false, error: JPEG_REFUSED });
    expect(app.dialogLog().length).toBe(shown);
    expect(readdirSync(out)).toEqual(files);
  });

  it.each([
    // The PDF writer reads the file it would replace first: a folder is refused there.
    [
      "PDF",
      "pdf",
      "Belge.pdf",
      ["Dosya normal bir dosya değil veya boyut sınırını aşıyor.", FILE_IO],
    ],
    ["HTML", "html", "sayfa.html", [FILE_IO, FILE_IO]],
    ["JPEG", "jpg", "kart.jpg", [FILE_IO, FILE_IO]],
  ])(
    "refuses a folder or a link as the %s target",
    async (_, extension, model, errors) => {
      const requests: Record<string, [string, Record<string, unknown>]> = {
        pdf: [
          "output_print_document",
          { html: renderPrintDocument(document()), suggestedName: "hedef" },
        ],
        html: [
          "save_document",
          {
            contents: renderStandaloneHtml(document()),
            format: "html",
            suggestedName: "hedef",
            documentId: document().id,
            saveAs: true,
          },
        ],
        jpg: [
          "save_instagram_image",
          { bytes: jpegVector("a baseline 1080 x 1350 image with tables"), suggestedName: "hedef" },
        ],
      };
      const [command, args] = requests[extension]!;
      const folder = join(out, `klasor.${extension}`);
      mkdirSync(folder);
      const real = join(out, `gercek.${extension}`);
      copyFileSync(join(out, model), real);
      const link = join(out, `bag.${extension}`);
      symlinkSync(real, link);
      const kept = readFileSync(real);
      const folders = pdfFolders();
      for (const [answer, error] of [
        [folder, errors[0]],
        [link, errors[1]],
      ] as const) {
        app.answerDialogs(answer);
        expect(await invokeFromPage(app.driver, command, args, { waitMs: 90_000 })).toEqual({
          ok: false,
          error,
        });
      }
      expect(readdirSync(folder)).toEqual([]);
      expect(lstatSync(link).isSymbolicLink()).toBe(true);
      expect(readFileSync(real)).toEqual(kept);
      expect(existsSync(`${real}.previous`)).toBe(false);
      expect(existsSync(`${link}.previous`)).toBe(false);
      expect(pdfFolders()).toEqual(folders);
    },
    PDF_TEST_LIMIT,
  );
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
