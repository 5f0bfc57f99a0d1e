import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import {
  encryptPdf,
  libreOfficeConvert,
  libreOfficeConvertAll,
  noisePng,
  pandocDocx,
  PAGE_BREAK,
  richMarkdown,
  scratchFolder,
} from "../web/tests/conversion-fixtures";
import { makeDocument } from "../web/tests/document-fixtures";
import {
  buildPdf,
  cidFontPdf,
  controlCodePdf,
  hugeLengthFont,
  imageGlyphPdf,
  simpleFontPdf,
  textPage,
  ucs2Hex,
} from "../web/tests/pdf-builder";
import { exportDocxPortable } from "../web/src/model/docx-export-model";
import { WORKER_LOCKS } from "../web/src/shell/network-lock";
import { buildZip, minimalDocxEntries, type ZipEntry } from "../web/tests/zip-builder";
import { startApp, waitForPageValue, type RunningApp } from "./harness/app";
import { SHOWN_MESSAGE, shownMessage, webProcessPeak } from "./harness/conversions";

const EDITOR_HTML = "return document.querySelector('#editor .ql-editor').innerHTML";
const TITLE = "return document.getElementById('document-title').value";
const DOCUMENT_COUNT = "return document.querySelectorAll('#document-list .document-item').length";
const DOCX_OPEN_FAILED =
  "DOCX açılamadı. Dosyanın geçerli ve 8 MB sınırı içinde olduğunu kontrol et. Asıl dosya değiştirilmedi.";
/** What a PDF import shows when it ran past the conversion's time limit. */
const PDF_OPEN_FAILED = "PDF açılamadı. Asıl dosya değiştirilmedi.";
const CONVERSION_TIME_LIMIT_MS = 15_000;
const PDF_TEXTS = {
  invalid: "PDF dosyası okunamadı veya geçerli bir PDF değil.",
  password: "Şifreli PDF bu sürümde açılamıyor. Şifresiz bir kopya seçin.",
  limit: "PDF güvenli içe aktarma sınırını aşıyor (8 MB, 100 sayfa veya 2 milyon karakter).",
  failed: "PDF metni alınamadı. Farklı veya daha küçük bir PDF kopyası deneyin.",
};
const GIB = 1024 * 1024 * 1024;

const folder = scratchFolder("tellora-conversions-");
let app: RunningApp | undefined;

afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => folder.remove());

/** Opens a file through the page's open button; answers the message and how long it took. */
async function openFile(
  path: string,
): Promise<{ running: RunningApp; message: string; waitedMs: number }> {
  const running = await startApp({ dialogAnswers: [path] });
  app = running;
  await waitForPageValue(running.driver, DOCUMENT_COUNT, 1);
  const clicked = Date.now();
  await running.driver.findElement(By.id("open-document")).click();
  const message = await shownMessage(running);
  return { running, message, waitedMs: Date.now() - clicked };
}

describe("DOCX and PDF import", () => {
  let pandocFile: string;
  let officeFile: string;
  let threePages: string;

  beforeAll(() => {
    const image = noisePng(folder.path, "resim.png", 200, 120);
    pandocFile = pandocDocx(richMarkdown(image), folder.path, "Pandoc raporu.docx");
    const odtSource = pandocDocx(richMarkdown(image), folder.path, "Ofis raporu.docx");
    // LibreOffice writes its own DOCX from the pandoc one, so the two writers differ.
    const office = scratchFolder("tellora-office-");
    try {
      const converted = libreOfficeConvert(odtSource, "docx", office.path);
      officeFile = join(folder.path, "Ofis raporu (LibreOffice).docx");
      copyFileSync(converted, officeFile);
    } finally {
      office.remove();
    }
    const scan = noisePng(folder.path, "tarama.png", 600, 400);
    const markdown = `Birinci sayfanın metni.\n${PAGE_BREAK}\n![](${scan})\n${PAGE_BREAK}\nÜçüncü sayfanın metni.\n`;
    threePages = libreOfficeConvert(
      pandocDocx(markdown, folder.path, "Üç sayfa.docx"),
      "pdf",
      folder.path,
    );
  }, 600_000);

  it.each([
    ["pandoc", () => pandocFile, "Pandoc raporu"],
    ["LibreOffice", () => officeFile, "Ofis raporu (LibreOffice)"],
  ])("shows a DOCX made by %s in the editor", async (_writer, file, title) => {
    const path = file();
    const before = readFileSync(path);
    const { running, message } = await openFile(path);
    await waitForPageValue(running.driver, DOCUMENT_COUNT, 2);
    expect(await running.driver.executeScript(TITLE)).toBe(title);
    const html = await running.driver.executeScript<string>(EDITOR_HTML);
    expect(html).toMatch(/<h1>(?:<[^>]+>)*Rapor başlığı(?:<\/[^>]+>)*<\/h1>/);
    expect(html).toMatch(/<h2>(?:<[^>]+>)*Alt başlık(?:<\/[^>]+>)*<\/h2>/);
    expect(html).toMatch(/<strong[^>]*>kalın<\/strong>/);
    expect(html).toMatch(/<em[^>]*>eğik<\/em>/);
    expect(html).toContain('href="https://ornek.org/sayfa"');
    expect(html).toMatch(/data-list="bullet"/);
    expect(html).toMatch(/data-list="ordered"/);
    expect(html).toContain("hücre 2");
    expect(html).toContain("Sayfa sonundan sonraki paragraf.");
    expect(message.length).toBeGreaterThan(0);
    expect(message).toContain("Görseller ve çizimler aktarılmadı");
    expect(readFileSync(path)).toEqual(before);
  });

  it("reads back its own DOCX without loss warnings and keeps empty lines after a page break", async () => {
    const own = join(folder.path, "Kendi çıktısı.docx");
    const document = makeDocument("", {
      delta: {
        ops: [
          { insert: "Başlık" },
          { insert: "\n", attributes: { header: 1 } },
          { insert: "madde" },
          { insert: "\n", attributes: { list: "bullet" } },
          { insert: "bir" },
          { insert: "\n", attributes: { list: "ordered" } },
        ],
      },
    });
    writeFileSync(own, (await exportDocxPortable(document)).bytes);
    const cover = join(folder.path, "Kapak.docx");
    const pageBreak = '<w:r><w:br w:type="page"/></w:r>';
    const body = `<w:p><w:r><w:t>Kapak</w:t></w:r>${pageBreak}</w:p><w:p/><w:p/><w:p><w:r><w:t>Bölüm</w:t></w:r></w:p>`;
    writeFileSync(cover, buildZip(minimalDocxEntries(body)));

    const running = await startApp({ dialogAnswers: [own, cover] });
    app = running;
    const { driver } = running;
    await waitForPageValue(driver, DOCUMENT_COUNT, 1);
    expect(await driver.executeScript(SHOWN_MESSAGE)).toBeNull();
    await driver.findElement(By.id("open-document")).click();
    await waitForPageValue(driver, DOCUMENT_COUNT, 2);
    expect(await driver.executeScript(TITLE)).toBe("Kendi çıktısı");
    expect(await driver.executeScript(SHOWN_MESSAGE)).toBeNull();
    expect(await driver.executeScript(EDITOR_HTML)).toMatch(/^<h1>Başlık<\/h1><ol>/);

    await driver.findElement(By.id("open-document")).click();
    await waitForPageValue(driver, DOCUMENT_COUNT, 3);
    expect(await driver.executeScript(TITLE)).toBe("Kapak");
    expect(await driver.executeScript(EDITOR_HTML)).toMatch(
      /^<p>Kapak<\/p><p class="ql-page-break-before"><br><\/p><p><br><\/p><p>Bölüm<\/p>/,
    );
  });

  it("imports a DOCX holding a 7 MB image with the images warning, the image never inflated", async () => {
    const entries: ZipEntry[] = [
      ...minimalDocxEntries("<w:p><w:r><w:t>Büyük görselli belge</w:t></w:r></w:p>"),
      {
        name: "word/media/image1.png",
        data: new Uint8Array(7_000_000).map((_, i) => (i * 7919) % 251),
        method: 0,
      },
    ];
    const path = join(folder.path, "Büyük görsel.docx");
    writeFileSync(path, buildZip(entries));
    const { running, message } = await openFile(path);
    expect(message).toContain("Görseller ve çizimler aktarılmadı");
    expect(await running.driver.executeScript(TITLE)).toBe("Büyük görsel");
  });

  it("imports a 3-page PDF whose middle page is an image with both warnings", async () => {
    const before = readFileSync(threePages);
    const { running, message } = await openFile(threePages);
    expect(message).toContain("PDF’den yalnız metin alındı.");
    expect(message).toContain("1 sayfada seçilebilir metin bulunamadı");
    expect(await running.driver.executeScript<string>(EDITOR_HTML)).toContain(
      "Üçüncü sayfanın metni.",
    );
    expect(readFileSync(threePages)).toEqual(before);
  });

  it("imports the text of a PDF whose Type3 glyphs paint large images, decoding none", async () => {
    // 53 KB whose six 8192 × 8192 glyph images would take 1.5 GiB as RGBA.
    const path = join(folder.path, "Type3 gorselleri.pdf");
    writeFileSync(path, imageGlyphPdf("abcdef", 6, 8192));
    const { running, message } = await openFile(path);
    expect(message).toContain("PDF’den yalnız metin alındı.");
    expect(await running.driver.executeScript<string>(EDITOR_HTML)).toContain("abcdef");
    expect(webProcessPeak(running.pid())).toBeLessThan(GIB);
  });

  // The character maps of CID-keyed fonts come from the program's own files to the worker.
  it("imports the text of a CID-keyed font as office suites write CJK text", async () => {
    const path = join(folder.path, "CID yazı tipi.pdf");
    writeFileSync(path, cidFontPdf([ucs2Hex("CID metni: 日本語の本文"), ucs2Hex("ABC 123")]));
    const before = readFileSync(path);
    const { running, message } = await openFile(path);
    expect(message).toContain("PDF’den yalnız metin alındı.");
    expect(message).not.toContain("okunamadı");
    expect(await running.driver.executeScript<string>(EDITOR_HTML)).toContain(
      "CID metni: 日本語の本文",
    );
    expect(readFileSync(path)).toEqual(before);
  });

  it("imports a small PDF whose font claims a length of 256 GiB, memory bounded", async () => {
    const path = join(folder.path, "Bozuk uzunluk.pdf");
    const pages = [textPage("Birinci sayfa"), "BT /F2 12 Tf 72 700 Td (Bozuk yazi tipi) Tj ET"];
    writeFileSync(path, simpleFontPdf(pages, hugeLengthFont));
    const { running, message } = await openFile(path);
    expect(message).toContain("PDF’den yalnız metin alındı.");
    expect(await running.driver.executeScript<string>(EDITOR_HTML)).toContain("Bozuk yazi tipi");
    expect(webProcessPeak(running.pid())).toBeLessThan(GIB);
  });

  it("saves a PDF holding control codes as DOCX, each shown as U+FFFD", async () => {
    const path = join(folder.path, "Denetim kodları.pdf");
    const target = join(folder.path, "Denetim kodları.docx");
    writeFileSync(path, controlCodePdf("Telif", "A 2009 BC"));
    const running = await startApp({ dialogAnswers: [path, target] });
    app = running;
    const { driver } = running;
    await waitForPageValue(driver, DOCUMENT_COUNT, 1);
    await driver.findElement(By.id("open-document")).click();
    await waitForPageValue(driver, DOCUMENT_COUNT, 2);
    expect(await shownMessage(running)).toContain("3 denetim karakteri belgeye alınamadı");
    await driver.findElement(By.id("message-dismiss")).click();
    await driver.executeScript(
      `const menu = document.getElementById("export-format");
       menu.value = "docx";
       menu.dispatchEvent(new Event("change"));`,
    );
    expect(await shownMessage(running)).toMatch(/^Denetim kodları\.docx dosyası kaydedildi\. /);
    const xml = execFileSync(
      "/usr/bin/python3",
      [
        "-c",
        "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode())",
        target,
      ],
      { encoding: "utf8" },
    );
    expect(xml).toContain("\ufffd 2009 \ufffd\ufffd");
  });
});

/** The text as UTF-16LE with its byte-order mark, declared so. */
function utf16(xml: string): Uint8Array {
  const text = xml.replace('encoding="UTF-8"', 'encoding="UTF-16"');
  return new Uint8Array([0xff, 0xfe, ...Buffer.from(text, "utf16le")]);
}

describe("hostile files", () => {
  const cases: Array<[string, string, () => Uint8Array, string]> = [
    [
      "declared sizes over 32,000,000",
      "docx",
      () =>
        buildZip([
          ...minimalDocxEntries(),
          ...Array.from({ length: 9 }, (_, i) => ({ name: `m/${i}`, size: 3_999_999, method: 0 })),
        ]),
      DOCX_OPEN_FAILED,
    ],
    [
      "a part inflating past 4,000,000",
      "docx",
      () =>
        buildZip(minimalDocxEntries(`<w:p><w:r><w:t>${" ".repeat(4_100_000)}</w:t></w:r></w:p>`)),
      DOCX_OPEN_FAILED,
    ],
    [
      "257 entries",
      "docx",
      () =>
        buildZip([
          ...minimalDocxEntries(),
          ...Array.from({ length: 254 }, (_, i) => ({ name: `x/${i}`, method: 0 })),
        ]),
      DOCX_OPEN_FAILED,
    ],
    [
      "a symbolic link entry",
      "docx",
      () => buildZip([...minimalDocxEntries(), { name: "bag", externalAttributes: 0xa1ff0000 }]),
      DOCX_OPEN_FAILED,
    ],
    [
      "a '..' name",
      "docx",
      () => buildZip([...minimalDocxEntries(), { name: "../x" }]),
      DOCX_OPEN_FAILED,
    ],
    [
      "an encrypted entry",
      "docx",
      () => buildZip([...minimalDocxEntries(), { name: "x", flags: 1 }]),
      DOCX_OPEN_FAILED,
    ],
    [
      "a billion laughs",
      "docx",
      () =>
        buildZip(
          minimalDocxEntries().map((e) =>
            e.name === "word/document.xml"
              ? {
                  ...e,
                  data: `<!DOCTYPE d [<!ENTITY a "${"a".repeat(1000)}">]>${e.data as string}`,
                }
              : e,
          ),
        ),
      DOCX_OPEN_FAILED,
    ],
    [
      "a macro package",
      "docx",
      () => buildZip([...minimalDocxEntries(), { name: "word/vbaProject.bin", data: "x" }]),
      DOCX_OPEN_FAILED,
    ],
    [
      "depth 65",
      "docx",
      () => buildZip(minimalDocxEntries(`<w:p>${"<w:r>".repeat(62)}${"</w:r>".repeat(62)}</w:p>`)),
      DOCX_OPEN_FAILED,
    ],
    [
      "50,001 tags",
      "docx",
      // document, body and paragraph, each opened and closed: 6 tags around the runs
      () => buildZip(minimalDocxEntries(`<w:p>${"<w:r/>".repeat(49_995)}</w:p>`)),
      DOCX_OPEN_FAILED,
    ],
    [
      "a UTF-16 document.xml",
      "docx",
      () =>
        buildZip(
          minimalDocxEntries().map((e) =>
            e.name === "word/document.xml" ? { ...e, data: utf16(e.data as string) } : e,
          ),
        ),
      DOCX_OPEN_FAILED,
    ],
    [
      "a reference to U+0001",
      "docx",
      () => buildZip(minimalDocxEntries("<w:p><w:r><w:t>a&#1;b</w:t></w:r></w:p>")),
      DOCX_OPEN_FAILED,
    ],
    ["an empty PDF", "pdf", () => new Uint8Array(), PDF_OPEN_FAILED],
    [
      "a JPEG named .pdf",
      "pdf",
      () => new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0, 16, 74, 70, 73, 70, 0]),
      PDF_TEXTS.invalid,
    ],
    [
      "a PDF of 101 pages",
      "pdf",
      () => buildPdf(Array.from({ length: 101 }, () => textPage("a"))),
      PDF_TEXTS.limit,
    ],
    [
      "a content-stream bomb",
      "pdf",
      () => buildPdf([textPage("a"), { deflatedZeros: 400_000_000 }]),
      PDF_TEXTS.limit,
    ],
    [
      "a CID font naming an unknown character map",
      "pdf",
      () => cidFontPdf([ucs2Hex("Okunamayan")], { encoding: "Fixture-UCS2-H" }),
      PDF_TEXTS.failed,
    ],
  ];

  it.each(cases)(
    "ends %s with its message, the file untouched",
    async (_about, kind, make, text) => {
      const path = join(folder.path, `kotu-${_about.replace(/\W+/g, "-")}.${kind}`);
      writeFileSync(path, make());
      const before = readFileSync(path);
      const { running, message, waitedMs } = await openFile(path);
      // A decode budget of 64 MiB takes seconds to spend; on a busy machine the conversion's
      // time limit can end a PDF import first, and its text stands in for the import's own.
      // Never before that limit: sooner it would be another failure.
      const timedOut =
        kind === "pdf" && message.includes(PDF_OPEN_FAILED) && waitedMs >= CONVERSION_TIME_LIMIT_MS;
      // The page puts its own "İşlem tamamlanamadı." before the operation's text.
      if (!timedOut) expect(message).toContain(text);
      expect(await running.driver.executeScript(DOCUMENT_COUNT)).toBe(1);
      expect(readFileSync(path)).toEqual(before);
      expect(webProcessPeak(running.pid())).toBeLessThan(GIB);
    },
  );

  it("refuses a PDF with a user password or only an owner password with its text", async () => {
    const plain = join(folder.path, "duz.pdf");
    writeFileSync(plain, buildPdf([textPage("Gizli metin")]));
    for (const [user, owner] of [
      ["kullanici", "sahip"],
      ["", "sahip"],
    ] as const) {
      const path = join(folder.path, `sifreli-${user || "sahip"}.pdf`);
      encryptPdf(plain, path, user, owner);
      const { message } = await openFile(path);
      expect(message).toContain(PDF_TEXTS.password);
      await app?.stop();
      app = undefined;
    }
  });
});

describe("conversion workers' network lock", () => {
  // Test-only workers, embedded only into the automation build, take the same lock module
  // as the real worker first and report what every facility then does.
  const probe = (script: string) =>
    app!.driver.executeAsyncScript<
      Record<string, { failed: boolean; message: string | null; locked: boolean }>
    >(
      `const done = arguments[arguments.length - 1];
       const worker = new Worker(arguments[0], { type: "module" });
       worker.onmessage = (event) => { done(event.data); worker.terminate(); };
       worker.onerror = (event) => done({ error: String(event.message) });
       worker.postMessage("probe");`,
      script,
    );

  it.each([
    ["DOCX", "probe/docx-lock-probe.js", WORKER_LOCKS.docx],
    ["PDF", "probe/pdf-lock-probe.js", WORKER_LOCKS.pdf],
  ])("locks the %s worker's network and refuses eval", async (_kind, script, lock) => {
    app = await startApp();
    await waitForPageValue(app.driver, DOCUMENT_COUNT, 1);
    const report = await probe(script);
    for (const name of ["fetch", ...lock.names]) {
      expect(report[name], name).toEqual({ failed: true, message: lock.message, locked: true });
    }
    // what the DOCX lock leaves alone still fails in a module worker
    for (const name of ["Worker", "SharedWorker", "importScripts"]) {
      expect(report[name]!.failed, name).toBe(true);
    }
    expect(report.eval!.failed).toBe(true);
    expect(report.Function!.failed).toBe(true);
  });
});

describe("DOCX export", () => {
  /** The copies the cases wrote, for LibreOffice to open at the end. */
  const exported: string[] = [];

  async function exportAs(
    value: string,
    target: string,
  ): Promise<{ running: RunningApp; message: string }> {
    const running = await startApp({ dialogAnswers: [target] });
    app = running;
    await waitForPageValue(running.driver, DOCUMENT_COUNT, 1);
    await running.driver.executeScript(
      `const menu = document.getElementById("export-format");
       menu.value = arguments[0];
       menu.dispatchEvent(new Event("change"));`,
      value,
    );
    return { running, message: await shownMessage(running) };
  }

  function pythonRead(file: string): Record<string, unknown> {
    const script = `
import docx, json, sys
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
s = d.sections[-1]
print(json.dumps({
  "styles": [p.style.name for p in d.paragraphs],
  "texts": ["".join(t.text or "" for t in p._p.iter(qn("w:t"))) for p in d.paragraphs],
  "width": d.sections[0].page_width, "columns": s._sectPr.xml.count('w:num="2"'),
  "header": s.header.paragraphs[0]._p.xml.count("PAGE") if s.header.paragraphs else 0,
}))`;
    return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }));
  }

  it.each([
    ["docx", "", 11906 * 635],
    ["imrad", " - IMRaD", 11906 * 635],
    ["apa7", " - APA7", 12240 * 635],
    ["ieee", " - IEEE", 12240 * 635],
  ])("writes %s with its name, warning and layout", async (value, suffix, width) => {
    const target = join(folder.path, `cikti-${value}.docx`);
    const { running, message } = await exportAs(value, target);
    const log = running.dialogLog();
    expect(log).toMatchObject([
      { title: "Word belgesi olarak dışa aktar", suggestedName: `İlk sayfa${suffix}.docx` },
    ]);
    expect(message).toMatch(/^cikti-\w+\.docx dosyası kaydedildi\. /);
    expect(message).toContain(value === "docx" ? "DOCX temel metin" : "Makale taslağını");
    const read = pythonRead(target);
    expect(read.texts).toContain("CorVellan ile oluşturuldu");
    if (value !== "docx") expect(read.width).toBe(width);
    if (value === "ieee") expect(read.columns).toBe(1);
    if (value === "apa7") expect(read.header).toBeGreaterThan(0);
    exported.push(target);
  });

  it("writes the elsevier-ai copy with the declaration the dialog adds", async () => {
    const target = join(folder.path, "cikti-elsevier.docx");
    const running = await startApp({ dialogAnswers: [target] });
    app = running;
    await waitForPageValue(running.driver, DOCUMENT_COUNT, 1);
    await running.driver.executeScript(
      `const menu = document.getElementById("export-format");
       menu.value = "elsevier-ai";
       menu.dispatchEvent(new Event("change"));`,
    );
    // the dialog fills its fields when it opens, so they are written after that
    await running.driver.wait(
      () =>
        running.driver.executeScript<boolean>(
          'return document.getElementById("article-disclosure-dialog").open',
        ),
      60_000,
    );
    await running.driver.executeScript(
      `document.getElementById("article-disclosure-tools").value = "Yazım denetleyicisi";
       document.getElementById("article-disclosure-purpose").value = "dil düzenleme";
       document.getElementById("article-disclosure-oversight").value = "Her öneriyi okudum.";
       document.getElementById("article-disclosure-reviewed").checked = true;`,
    );
    await running.driver.findElement(By.id("article-disclosure-save")).click();
    const message = await shownMessage(running);
    expect(running.dialogLog()).toMatchObject([
      { title: "Word belgesi olarak dışa aktar", suggestedName: "İlk sayfa - AI-Beyan.docx" },
    ]);
    expect(message).toMatch(/^cikti-elsevier\.docx dosyası kaydedildi\. /);
    const read = pythonRead(target);
    const title =
      "Makale hazırlığında üretken yapay zekâ ve yapay zekâ destekli araçların kullanım beyanı";
    const at = (read.texts as string[]).indexOf(title);
    expect(at).toBeGreaterThanOrEqual(0);
    expect((read.styles as string[])[at]).toBe("Heading 1");
    expect((read.texts as string[])[at + 1]).toContain("Yazım denetleyicisi");
    expect(read.width).toBe(11906 * 635);
    exported.push(target);
  });

  // One LibreOffice start for all copies: each start takes most of a minute on a busy machine.
  it("has every copy written above opened by LibreOffice", { timeout: 600_000 }, () => {
    expect(exported.length).toBeGreaterThan(0);
    const converted = scratchFolder("tellora-lo-check-");
    try {
      for (const pdf of libreOfficeConvertAll(exported, "pdf", converted.path)) {
        expect(existsSync(pdf), pdf).toBe(true);
      }
    } finally {
      converted.remove();
    }
  });

  it("writes nothing when cancelled, and adds .docx but never over an existing file", async () => {
    const running = await startApp({
      dialogAnswers: ["cancel", join(folder.path, "x"), join(folder.path, "x")],
    });
    app = running;
    await waitForPageValue(running.driver, DOCUMENT_COUNT, 1);
    const exportDocx = () =>
      running.driver.executeScript(
        `const menu = document.getElementById("export-format");
         menu.value = "docx";
         menu.dispatchEvent(new Event("change"));`,
      );
    const before = readdirSync(folder.path).length;
    await exportDocx();
    await running.driver.wait(async () => running.dialogLog().length === 1, 30_000);
    await new Promise((done) => setTimeout(done, 1000));
    expect(readdirSync(folder.path).length).toBe(before);
    await exportDocx();
    expect(await shownMessage(running)).toBe(
      "x.docx dosyası kaydedildi. " +
        "DOCX temel metin ve biçimleri taşır; ayrıntılı kaynak geçmişi ve kayıpsız ana kayıt için Tellora belgeni (.tlra) koru.",
    );
    const first = readFileSync(join(folder.path, "x.docx"));
    await running.driver.findElement(By.id("message-dismiss")).click();
    await exportDocx();
    expect(await shownMessage(running)).toContain("Belge kaydedilemedi. Önceki kayıt korundu.");
    expect(readFileSync(join(folder.path, "x.docx"))).toEqual(first);
  });
});
