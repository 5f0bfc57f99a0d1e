/**
 * DOCX and PDF import of a 99-page Turkish document in the real program, against pandoc
 * (DOCX to its JSON) and pdftotext, process start included. The document is Markdown made
 * DOCX by pandoc and PDF by LibreOffice. Prints its page count, the tag count of
 * "word/document.xml" (which must stay under the import's 50,000) and the medians of five
 * runs; never fails on a time. Needs an X display and a D-Bus session.
 *
 * The figure's runs are spaced as a person answering the file dialog spaces them: the worker
 * made ahead for the next import has loaded its converter, and spell checking has gone over
 * the document imported before. Runs back to back are printed beside it.
 */
import { execFileSync } from "node:child_process";
import { loadavg } from "node:os";
import { afterAll, expect, it } from "vitest";
import { startApp, waitForPageValue, type RunningApp } from "../e2e/harness/app";
import { readPortableDocxArchive } from "../web/src/model/docx-archive";
import {
  bytesOf,
  libreOfficeConvert,
  pandocDocx,
  PAGE_BREAK,
  scratchFolder,
} from "../web/tests/conversion-fixtures";

const RUNS = 5;
/** The least time a person takes in the open dialog. */
const DIALOG_MS = 2_000;
const PAGES = 99;
const DOCUMENT_COUNT = "return document.querySelectorAll('#document-list .document-item').length";

const SENTENCES = [
  "Sabah erkenden yola çıkan gazeteci, kasabanın eski çarşısında ilk tanığıyla buluştu.",
  "Belediyenin açıkladığı rakamlar, geçen yılın bütçesiyle karşılaştırıldığında şaşırtıcı bir artış gösteriyordu.",
  "Öğrenciler, kütüphanenin yeni çalışma saatlerinin sınav dönemine yetişmeyeceğinden çekiniyor.",
  "Uzmanlar, kıyı şeridindeki yapılaşmanın ekosisteme etkisini önümüzdeki ay raporlayacak.",
];

/** One page: a heading, paragraphs with bold, italic and a link, and a list. */
function page(number: number): string {
  const sentence = (i: number) => SENTENCES[(number + i) % SENTENCES.length]!;
  return [
    `## Bölüm ${number}`,
    "",
    `${sentence(0)} **${sentence(1)}** *${sentence(2)}* [kaynak](https://ornek.org/${number}).`,
    "",
    `${sentence(3)} ${sentence(0)}`,
    "",
    `- ${sentence(1)}`,
    `- ${sentence(2)}`,
    "",
  ].join("\n");
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function timed(run: () => void): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

const folder = scratchFolder("tellora-bench-conversions-");
let app: RunningApp | undefined;
afterAll(async () => {
  await app?.stop();
  folder.remove();
});

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Call to resolved document of `window.tellora.openDocument()` with the dialog answered,
 * `spacingMs` after the program started or the run before ended.
 */
async function programOpen(path: string, spacingMs: number): Promise<number[]> {
  const times: number[] = [];
  app = await startApp({ dialogAnswers: Array.from({ length: RUNS }, () => path) });
  await waitForPageValue(app.driver, DOCUMENT_COUNT, 1);
  for (let run = 0; run < RUNS; run++) {
    await pause(spacingMs);
    const elapsed = await app.driver.executeAsyncScript<number | string>(
      `const done = arguments[arguments.length - 1];
       const start = performance.now();
       window.tellora.openDocument().then(
         (opened) => done(opened && opened.document ? performance.now() - start : "null"),
         (error) => done(String(error && error.message)));`,
    );
    expect(typeof elapsed, String(elapsed)).toBe("number");
    times.push(elapsed as number);
  }
  await app.stop();
  app = undefined;
  return times;
}

it("imports a 99-page document from DOCX and PDF", async () => {
  const markdown = Array.from({ length: PAGES }, (_, i) => page(i + 1)).join(PAGE_BREAK);
  const docx = pandocDocx(`# Uzun rapor\n\n${markdown}`, folder.path, "uzun-rapor.docx");
  const pdf = libreOfficeConvert(docx, "pdf", folder.path);
  const pages = Number(
    /Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [pdf], { encoding: "utf8" }))?.[1],
  );
  const xml = readPortableDocxArchive(bytesOf(docx)).xml.get("word/document.xml")!;
  const tags = (xml.match(/<[^!?]/g) ?? []).length;
  console.log(`document: ${pages} PDF pages, ${tags} tags in word/document.xml (limit 50,000)`);
  expect(tags).toBeLessThan(50_000);

  const docxProgram = median(await programOpen(docx, DIALOG_MS));
  const docxBackToBack = median(await programOpen(docx, 0));
  const pandoc = median(
    Array.from({ length: RUNS }, () =>
      timed(() =>
        execFileSync("pandoc", ["-f", "docx", "-t", "json", docx], { maxBuffer: 1 << 28 }),
      ),
    ),
  );
  const pdfProgram = median(await programOpen(pdf, DIALOG_MS));
  const pdfBackToBack = median(await programOpen(pdf, 0));
  const pdftotext = median(
    Array.from({ length: RUNS }, () =>
      timed(() => execFileSync("pdftotext", [pdf, "-"], { maxBuffer: 1 << 28 })),
    ),
  );
  const row = (name: string, ours: number, theirs: number, tool: string, target: string) =>
    `${name}: ${ours.toFixed(0)} ms, ${tool} ${theirs.toFixed(0)} ms, ratio ${(ours / theirs).toFixed(2)} (target ${target})`;
  console.log(row("DOCX import", docxProgram, pandoc, "pandoc -f docx -t json", "below 1"));
  console.log(row("PDF import", pdfProgram, pdftotext, "pdftotext", "at most 3"));
  console.log(
    `back to back (the next worker still loading): DOCX ${docxBackToBack.toFixed(0)} ms, PDF ${pdfBackToBack.toFixed(0)} ms`,
  );
  // The machine may be shared: the figures mean little without its load.
  console.log(
    `load average: ${loadavg()
      .map((value) => value.toFixed(2))
      .join(", ")}`,
  );
});
