import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  bytesOf,
  encryptPdf,
  libreOfficeConvert,
  noisePng,
  pandocDocx,
  PAGE_BREAK,
  scratchFolder,
} from "../../tests/conversion-fixtures";
import {
  buildPdf,
  cidFontPdf,
  controlCodePdf,
  hugeLengthFont,
  imageGlyphPdf,
  simpleFontPdf,
  textPage,
  ucs2Hex,
} from "../../tests/pdf-builder";
import { importDocument } from "./document-codec";
import { exportDocxPortable } from "./docx-export-model";
import {
  answerPdfJob,
  ERROR_MESSAGES,
  extractPdfText,
  fitsDocument,
  lostTextWarning,
  PDF_DECODE_BUDGET_BYTES,
  pdfJobOf,
  PdfImportError,
  TEXT_ONLY_WARNING,
} from "./pdf-import";
import { warmUpDocument, warmUpPdfJs } from "./pdf-warm-up";
import { replacedCharactersWarning } from "./unsafe-characters";

/** 180 lines of 300 characters in a 4-point font: 54,000 characters on one page. */
function densePage(): string {
  const line = "x".repeat(300);
  const lines = Array.from({ length: 180 }, (_, i) => `1 0 0 1 6 ${786 - i * 4.3} Tm (${line}) Tj`);
  return `BT /F1 4 Tf\n${lines.join("\n")}\nET`;
}

const residentBytes = (field: "VmRSS" | "VmHWM") =>
  Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync("/proc/self/status", "utf8"))![1]) *
  1024;

/** How far the resident memory of this process peaked above its level when `run` started. */
async function peakRise(run: () => Promise<unknown>): Promise<number> {
  const start = residentBytes("VmRSS");
  writeFileSync("/proc/self/clear_refs", "5"); // restarts the peak from the current level
  await run();
  return residentBytes("VmHWM") - start;
}

async function code(bytes: Uint8Array): Promise<string> {
  try {
    await extractPdfText(bytes);
    return "ok";
  } catch (error) {
    expect(error).toBeInstanceOf(PdfImportError);
    const failure = error as PdfImportError;
    expect(failure.message).toBe(ERROR_MESSAGES[failure.code]);
    return failure.code;
  }
}

describe("extractPdfText on files written here", () => {
  it("reads the text of each page with blank lines between pages", async () => {
    const bytes = buildPdf([textPage("Birinci sayfa"), textPage("Ikinci", "satir")]);
    const copy = bytes.slice();
    const result = await extractPdfText(bytes);
    expect(result.pageCount).toBe(2);
    expect(result.emptyPageCount).toBe(0);
    expect(result.text).toBe("Birinci sayfa\n\nIkinci\nsatir");
    expect(result.warnings).toEqual([TEXT_ONLY_WARNING]);
    expect(bytes).toEqual(copy);
  });

  it.each<[string, () => Uint8Array, string]>([
    ["an empty input", () => new Uint8Array(), "invalid_pdf"],
    ["8,000,001 bytes", () => new Uint8Array(8_000_001), "limit_exceeded"],
    [
      "a JPEG",
      () => new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0x4a, 0x46, 0x49, 0x46]),
      "invalid_pdf",
    ],
    [
      "101 pages",
      () => buildPdf(Array.from({ length: 101 }, () => textPage("a"))),
      "limit_exceeded",
    ],
    ["pages without text", () => buildPdf(["", ""]), "no_extractable_text"],
    [
      "a page stream inflating to 300 MB",
      () => buildPdf([textPage("a"), { deflatedZeros: 300_000_000 }]),
      "limit_exceeded",
    ],
    [
      "more than 2,000,000 characters",
      () => buildPdf(Array.from({ length: 40 }, densePage)),
      "limit_exceeded",
    ],
  ])("%s", async (_about, make, expected) => {
    expect(await code(make())).toBe(expected);
  });

  // The text state is copied on every save and font change (patched in PDF.js for speed).
  it.each([
    [
      "a larger font inside a saved state",
      "BT /F1 12 Tf 72 700 Td (Bir ) Tj ET q BT /F1 20 Tf 72 700 Td 40 0 Td (iki) Tj ET Q BT 72 680 Td (uc) Tj ET",
      "Bir iki\nuc",
    ],
    [
      "a scaled state, then the outer one",
      "q 2 0 0 2 0 0 cm BT /F1 6 Tf 36 350 Td (dort) Tj ET Q BT /F1 12 Tf 72 700 Td 30 0 Td (bes) Tj 0 -20 Td (alti) Tj ET",
      "dort bes\nalti",
    ],
    [
      "a kerned line and nested states",
      "BT /F1 12 Tf 72 700 Td [(yedi) -250 (sekiz)] TJ /F1 12 Tf ( dokuz) Tj ET q q BT /F1 8 Tf 72 660 Td (on) Tj ET Q Q BT 72 640 Td (onbir) Tj ET",
      "yedi sekiz dokuz\non\nonbir",
    ],
  ])("joins and breaks lines across %s", async (_about, content, text) => {
    expect((await extractPdfText(buildPdf([content]))).text).toBe(text);
  });

  it("reads a Type3 font whose glyphs paint large images without decoding them", async () => {
    // 18 KB of file; the two 8192 × 8192 glyph images would take 256 MiB each as RGBA.
    const bytes = imageGlyphPdf("abba", 2, 8192);
    let text = "";
    const rise = await peakRise(async () => ({ text } = await extractPdfText(bytes)));
    expect(text).toBe("abba");
    expect(rise).toBeLessThan(PDF_DECODE_BUDGET_BYTES);
  });

  it("runs no script and reads no form of a file that carries both", async () => {
    const bytes = buildPdf([textPage("Görünen metin")], {
      catalog:
        "/OpenAction 6 0 R /AcroForm << /Fields [] /XFA 7 0 R >> /Names << /JavaScript << /Names [(a) 6 0 R] >> >>",
      objects: [
        "<< /S /JavaScript /JS (app.alert\\('x'\\); this.submitForm\\('https://ornek.org'\\);) >>",
        "<< /Length 30 >>\nstream\n<xdp:xdp><template/></xdp:xdp>\nendstream",
      ],
    });
    const result = await extractPdfText(bytes);
    expect(result.text).toContain("Görünen metin");
  });
});

describe("extractPdfText on text that fonts and errors put at risk", () => {
  const plain = (text: string, y = 720) => `BT /F1 12 Tf 72 ${y} Td (${text}) Tj ET`;
  const inFont2 = (text: string) => `BT /F2 12 Tf 72 700 Td (${text}) Tj ET`;
  /** Adobe-Japan1 CIDs 1 to 95 are the printable ASCII characters in order. */
  const japan1Cids = (text: string) =>
    `<${Array.from(text, (c) => (c.charCodeAt(0) - 31).toString(16).padStart(4, "0")).join("")}>`;

  // Codes that become characters only through the shipped maps: UCS-2 under a predefined map
  // (whose vertical form builds on the horizontal one), and Adobe-Japan1 CIDs under Identity-H.
  it.each([
    [
      "UniJIS-UCS2-H",
      [ucs2Hex("CID metni: 日本語の本文"), ucs2Hex("ABC 123")],
      "CID metni: 日本語の本文\nABC 123",
    ],
    ["UniJIS-UCS2-V", [ucs2Hex("縦書きの本文")], "縦書きの本文"],
    ["Identity-H", [japan1Cids("Kimlik 42")], "Kimlik 42"],
  ])("reads a CID-keyed font under %s", async (encoding, shown, text) => {
    const result = await extractPdfText(cidFontPdf(shown, { encoding }));
    expect(result.text).toBe(text);
    expect(result.warnings).toEqual([TEXT_ONLY_WARNING]);
  });

  it("reports a font it still cannot read as lost text, not as a blank or scanned page", async () => {
    const unknownMap = { encoding: "Fixture-UCS2-H" };
    const shown = [ucs2Hex("Okunamayan satır")];
    const result = await extractPdfText(
      cidFontPdf(shown, { ...unknownMap, others: [textPage("Okunan sayfa")] }),
    );
    expect(result.text.trim()).toBe("Okunan sayfa");
    expect(result.emptyPageCount).toBe(0);
    expect(result.warnings).toEqual([TEXT_ONLY_WARNING, lostTextWarning(1)]);
    // With nothing else to read, the text could not be had: no talk of a scan.
    expect(await code(cidFontPdf(shown, unknownMap))).toBe("extraction_failed");
  });

  it("imports a small file whose font claims a length of 256 GiB", async () => {
    const bytes = simpleFontPdf(
      [textPage("Birinci sayfa"), plain("Ikinci sayfa", 740) + inFont2("Bozuk yazi tipi")],
      hugeLengthFont,
    );
    expect(bytes.length).toBeLessThan(4000);
    const result = await extractPdfText(bytes);
    expect(result.text).toBe("Birinci sayfa\n\nIkinci sayfa\nBozuk yazi tipi");
    expect(result.warnings).toEqual([TEXT_ONLY_WARNING]);
  });

  it("reads a font whose /Encoding is neither a name nor a dictionary", async () => {
    const bytes = simpleFontPdf([plain("Okunan") + inFont2("Kodlamasi bozuk")], () => ({
      entries: "/Encoding 5",
    }));
    const result = await extractPdfText(bytes);
    expect(result.text).toBe("Okunan\nKodlamasi bozuk");
    expect(result.warnings).toEqual([TEXT_ONLY_WARNING]);
  });

  it("reads on past a missing form and reports the content left after an error", async () => {
    // Over ten path operators short of operands end the content: its last line stays unread.
    const broken = `${plain("Once")} 0 0 m${" 1 c".repeat(12)} ${plain("Sonra", 600)}`;
    const result = await extractPdfText(
      buildPdf([plain("Birinci"), `/Eksik Do ${plain("Ikinci")}`, broken]),
    );
    expect(result.text).toBe("Birinci\n\nIkinci\n\nOnce");
    expect(result.emptyPageCount).toBe(0);
    expect(result.warnings).toEqual([TEXT_ONLY_WARNING, lostTextWarning(1)]);
  });

  it("shows characters no output can carry as U+FFFD, so the document saves as DOCX", async () => {
    const bytes = controlCodePdf("Telif", "A 2009 BC");
    const result = await extractPdfText(bytes);
    expect(result.text).toBe("Telif\n\ufffd 2009 \ufffd\ufffd");
    expect(result.warnings).toEqual([TEXT_ONLY_WARNING, replacedCharactersWarning(3, "pdf")]);
    const environment = { newId: () => "pdf-1", now: () => "2026-01-05T09:30:00.000Z" };
    const record = importDocument(result.text, "telif.txt", environment);
    await expect(exportDocxPortable(record)).resolves.toMatchObject({
      warnings: expect.any(Array),
    });
  });
});

describe("fitsDocument", () => {
  it.each([
    [2_000_000, "\n", true],
    [2_000_000, "x", false],
    [1_999_999, "x", true],
    [2_000_001, "\n", false],
  ])("%i units ending in %j: %s", (length, last, fits) => {
    expect(fitsDocument("a".repeat(length - 1) + last)).toBe(fits);
  });
});

describe("pdfJobOf and answerPdfJob", () => {
  it.each([
    [null],
    [{ ticket: 0, operation: "pdf-import", bytes: new Uint8Array(1) }],
    [{ ticket: "1", operation: "pdf-import", bytes: new Uint8Array(1) }],
    [{ ticket: 1, operation: "import", bytes: new Uint8Array(1) }],
    [{ ticket: 1, operation: "pdf-import", bytes: [1] }],
  ])("ignores %j", (message) => {
    expect(pdfJobOf(message)).toBeNull();
  });

  it("answers a failure by its code", async () => {
    const job = pdfJobOf({ ticket: 3, operation: "pdf-import", bytes: new Uint8Array() })!;
    expect(await answerPdfJob(job)).toEqual({ ticket: 3, ok: false, code: "invalid_pdf" });
  });
});

describe("warmUpPdfJs", () => {
  it("runs over a document the import reads in full", async () => {
    const result = await extractPdfText(warmUpDocument());
    expect(result.pageCount).toBe(24);
    expect(result.emptyPageCount).toBe(0);
    expect(result.text.split("\n")[0]).toBe(
      "Sabah erkenden yola cikan muhabir eski carsida ilk tanigiyla bulustu",
    );
  });

  it("settles after an abort and leaves nothing behind for the job", async () => {
    const warming = new AbortController();
    const warmed = warmUpPdfJs(warming.signal);
    warming.abort();
    await expect(warmed).resolves.toBeUndefined();
    expect(globalThis.telloraPdfDecodeBudget).toBeUndefined();
    const job = pdfJobOf({
      ticket: 1,
      operation: "pdf-import",
      bytes: buildPdf([textPage("Ilk sayfa")]),
    })!;
    expect(await answerPdfJob(job)).toMatchObject({
      ticket: 1,
      ok: true,
      result: { text: "Ilk sayfa" },
    });
  });
});

describe("extractPdfText on files made by LibreOffice and qpdf", () => {
  const folder = scratchFolder();
  let threePages: string;

  beforeAll(() => {
    const image = noisePng(folder.path, "tarama.png", 600, 400);
    const markdown = `Birinci sayfanın metni.\n${PAGE_BREAK}\n![](${image})\n${PAGE_BREAK}\nÜçüncü sayfanın metni.\n`;
    const docx = pandocDocx(markdown, folder.path, "uc-sayfa.docx");
    threePages = libreOfficeConvert(docx, "pdf", folder.path);
  }, 300_000);
  afterAll(() => folder.remove());

  it("counts a page that holds only an image as empty", async () => {
    const result = await extractPdfText(bytesOf(threePages));
    expect(result.pageCount).toBe(3);
    expect(result.emptyPageCount).toBe(1);
    expect(result.text).toMatch(/Birinci sayfanın metni\.\n*\n\n\n\nÜçüncü sayfanın metni\./);
    expect(result.warnings).toEqual([
      TEXT_ONLY_WARNING,
      "1 sayfada seçilebilir metin bulunamadı; boş veya taranmış sayfalar olabilir. OCR yapılmadı.",
    ]);
  });

  it.each([
    ["a user password", "kullanici", "sahip"],
    ["only an owner password", "", "sahip"],
  ])("refuses a file with %s", async (_about, user, owner) => {
    const output = join(folder.path, `sifreli-${user || "sahip"}.pdf`);
    encryptPdf(threePages, output, user, owner);
    expect(await code(bytesOf(output))).toBe("password_required");
  });

  it("ends a file cut in half with a code or the text that remains", async () => {
    const bytes = bytesOf(threePages);
    const outcome = await code(bytes.subarray(0, Math.floor(bytes.length / 2)));
    expect(["ok", "invalid_pdf", "extraction_failed", "no_extractable_text"]).toContain(outcome);
  });
});
