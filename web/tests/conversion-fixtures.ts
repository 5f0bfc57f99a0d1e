// DOCX and PDF files made from our own text by the tools the tests rely on: pandoc, LibreOffice
// headless (with a fresh user profile each run, so runs never share or lock one), qpdf and
// ImageMagick. Shared by the page's unit tests, the end-to-end tests and the benchmark.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { pathToFileURL } from "node:url";

/** A fresh temporary folder; `remove` deletes it. */
export function scratchFolder(prefix = "tellora-fixture-"): { path: string; remove(): void } {
  const path = mkdtempSync(join(tmpdir(), prefix));
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) };
}

function run(command: string, args: string[], cwd?: string): void {
  execFileSync(command, args, { cwd, stdio: ["ignore", "ignore", "pipe"], timeout: 180_000 });
}

/** Converts a file with LibreOffice headless; answers the converted file's path. */
export function libreOfficeConvert(input: string, format: "pdf" | "docx", outDir: string): string {
  return libreOfficeConvertAll([input], format, outDir)[0]!;
}

/**
 * Converts files of distinct names with one LibreOffice start, which costs far more than a
 * conversion; answers the converted files' paths in the order given.
 */
export function libreOfficeConvertAll(
  inputs: string[],
  format: "pdf" | "docx",
  outDir: string,
): string[] {
  const profile = scratchFolder("tellora-lo-profile-");
  try {
    run("soffice", [
      `-env:UserInstallation=${pathToFileURL(profile.path).href}`,
      "--headless",
      "--norestore",
      "--convert-to",
      format,
      "--outdir",
      outDir,
      ...inputs,
    ]);
  } finally {
    profile.remove();
  }
  return inputs.map((input) => join(outDir, basename(input).replace(/\.[^.]+$/, `.${format}`)));
}

/** Writes Markdown and converts it to DOCX with pandoc; answers the DOCX path. */
export function pandocDocx(markdown: string, folder: string, name = "pandoc.docx"): string {
  const source = join(folder, `${name}.md`);
  writeFileSync(source, markdown);
  const output = join(folder, name);
  run("pandoc", ["-f", "markdown", "-t", "docx", "-o", output, source], folder);
  return output;
}

/** A PNG of the given size with noise, so that it stays large when compressed. */
export function noisePng(folder: string, name: string, width: number, height: number): string {
  const output = join(folder, name);
  run("convert", ["-size", `${width}x${height}`, "xc:", "+noise", "Random", output]);
  return output;
}

/** A raw OpenXML page break for pandoc Markdown. */
export const PAGE_BREAK = '\n```{=openxml}\n<w:p><w:r><w:br w:type="page"/></w:r></w:p>\n```\n';

/** Markdown with headings, nested lists, bold, italic, a link, a table, an image and a page break. */
export function richMarkdown(image: string): string {
  return [
    "# Rapor başlığı",
    "",
    "Giriş paragrafı **kalın** ve *eğik* yazı, bir [bağlantı](https://ornek.org/sayfa) ile.",
    "",
    "## Alt başlık",
    "",
    "- Birinci madde",
    "    - İç madde",
    "- İkinci madde",
    "",
    "1. Bir",
    "2. İki",
    "    1. İki bir",
    "",
    "| Sütun A | Sütun B |",
    "|---------|---------|",
    "| hücre 1 | hücre 2 |",
    "",
    `![Resim](${image})`,
    PAGE_BREAK,
    "Sayfa sonundan sonraki paragraf.",
    "",
  ].join("\n");
}

/** Encrypts a PDF with qpdf: a user password, or only an owner password. */
export function encryptPdf(input: string, output: string, user: string, owner: string): void {
  run("qpdf", ["--encrypt", user, owner, "256", "--", input, output]);
}

/** The bytes of a file. */
export function bytesOf(path: string): Uint8Array {
  return new Uint8Array(readFileSync(path));
}
