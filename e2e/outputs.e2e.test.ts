// PDF, HTML, the formatted clipboard and the Instagram image in the real program: files
// checked with poppler, qpdf and ImageMagick, the clipboard read back with xclip.
import { execFileSync } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { By, until, type WebDriver } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { renderStandaloneHtml } from "../web/src/model/html-export";
import { renderPrintDocument } from "../web/src/model/print-document";
import { hiddenFrameJpeg } from "../web/tests/output-fixtures";
import { ROOT, type RunningApp } from "./harness/app";
import {
  ARTIFACTS,
  DIAGNOSTIC,
  document,
  PDF_TEST_LIMIT,
  pdfFolders,
  sleep,
  startSeeded,
  waitForMessage,
} from "./harness/outputs";
import { invokeFromPage, pressNativeKeys, screenshotDisplay, typeNatively } from "./harness/page";

const FILE_IO = "Dosya okunamadı veya kaydedilemedi. Önceki kayıt korundu.";
const JPEG_REFUSED = "Instagram görseli 1080 × 1350 boyutunda ve en fazla 8 MB JPEG olmalı.";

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
    pressNativeKeys("Return");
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
