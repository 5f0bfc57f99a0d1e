// Writes small PDF files from our own text, for the hostile and edge forms of the PDF import:
// many pages, scripts and forms, and content streams that inflate far past their size.

import { Deflate, zlibSync } from "fflate";
import { joinBytes } from "../src/model/bytes";
import { latin1, writePdf, type PdfFileOptions } from "../src/model/pdf-writer";

/** One page: its content stream, raw, or deflated from a number of repeated bytes. */
export type PdfPage = string | { deflatedZeros: number };

/** Text shown on a page with the standard Helvetica font, one line per entry. */
export function textPage(...lines: string[]): string {
  const shown = lines
    .map((line, i) => `1 0 0 1 72 ${720 - i * 16} Tm (${line.replace(/[()\\]/g, "\\$&")}) Tj`)
    .join("\n");
  return `BT /F1 12 Tf\n${shown}\nET`;
}

function deflatedZeros(count: number): Uint8Array {
  // A zlib header, so that the raw DEFLATE data is a FlateDecode stream.
  const parts: Uint8Array[] = [Uint8Array.of(0x78, 0x9c)];
  const deflate = new Deflate({ level: 9 }, (chunk) => parts.push(chunk));
  const block = new Uint8Array(1 << 20).fill(0x20);
  for (let left = count; left > 0; left -= block.length) {
    deflate.push(block.subarray(0, Math.min(block.length, left)), left <= block.length);
  }
  return joinBytes(parts);
}

/** A PDF with the given pages. */
export function buildPdf(pages: PdfPage[], options: PdfFileOptions = {}): Uint8Array {
  return writePdf(
    pages.map((page) =>
      typeof page === "string"
        ? { data: latin1(page) }
        : { data: deflatedZeros(page.deflatedZeros), deflated: true },
    ),
    options,
  );
}

/**
 * One page showing `text` in a Type3 font whose glyphs (a, b, …) each paint their own
 * `side` × `side` one-bit image. A colour-key mask makes a decoder expand each image to RGBA,
 * four bytes a pixel, from a few kilobytes of file.
 */
export function imageGlyphPdf(text: string, glyphs: number, side: number): Uint8Array {
  const names = Array.from({ length: glyphs }, (_, i) => String.fromCharCode(97 + i));
  const font = 6;
  const proc = (i: number) => font + 1 + i;
  const image = (i: number) => font + 1 + glyphs + i;
  const procs = names.map((name, i) => `/${name} ${proc(i)} 0 R`).join(" ");
  const images = names.map((_, i) => `/I${i} ${image(i)} 0 R`).join(" ");
  const fontObject =
    `<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]` +
    ` /CharProcs << ${procs} >> /Encoding << /Type /Encoding /Differences [97 ${names.map((n) => `/${n}`).join(" ")}] >>` +
    ` /FirstChar 97 /LastChar ${96 + glyphs} /Widths [${names.map(() => 1000).join(" ")}]` +
    ` /Resources << /XObject << ${images} >> >> >>`;
  const stream = (dictionary: string, data: string) =>
    `<< ${dictionary} /Length ${data.length} >>\nstream\n${data}\nendstream`;
  const procObjects = names.map((_, i) =>
    stream("", `1000 0 d0 q 1000 0 0 1000 0 0 cm /I${i} Do Q`),
  );
  const pixels = Array.from(deflatedZeros((side * side) / 8), (b) => String.fromCharCode(b)).join(
    "",
  );
  const imageObjects = names.map(() =>
    stream(
      `/Type /XObject /Subtype /Image /Width ${side} /Height ${side} /ColorSpace /DeviceGray` +
        ` /BitsPerComponent 1 /Mask [0 0] /Filter /FlateDecode`,
      pixels,
    ),
  );
  const shown = `BT /F2 12 Tf 72 720 Td (${text.replace(/[()\\]/g, "\\$&")}) Tj ET`;
  return writePdf([{ data: latin1(shown) }], {
    fonts: `/F2 ${font} 0 R`,
    objects: [fontObject, ...procObjects, ...imageObjects],
  });
}

/** A PDF whose pages may also show text in font /F2, made of the objects `font` gives from its first number. */
function pdfWithFont(pages: string[], font: (first: number) => string[]): Uint8Array {
  const first = 4 + 2 * pages.length; // after the catalog, page tree, Helvetica and the pages
  return writePdf(
    pages.map((page) => ({ data: latin1(page) })),
    { fonts: `/F2 ${first} 0 R`, objects: font(first) },
  );
}

/** The text as a PDF hex string of its UTF-16 code units (UCS-2 for the BMP). */
export function ucs2Hex(text: string): string {
  return `<${Array.from(text, (c) => c.charCodeAt(0).toString(16).padStart(4, "0")).join("")}>`;
}

/**
 * Text in a CID-keyed font as office suites write it for CJK text: a Type0 font without a
 * Unicode map or program of its own, of the Adobe-Japan1 collection, whose codes are read
 * through the predefined character map `encoding`. Its characters can be known only from that
 * map and the collection's Unicode map. `shown` are the string operands of its lines (see
 * `ucs2Hex`), on a page after the Helvetica pages `others`.
 */
export function cidFontPdf(
  shown: string[],
  { encoding = "UniJIS-UCS2-H", others = [] as string[] } = {},
): Uint8Array {
  const lines = shown.map((line, i) => `1 0 0 1 72 ${720 - i * 24} Tm ${line} Tj`).join("\n");
  return pdfWithFont([...others, `BT /F2 18 Tf\n${lines}\nET`], (first) => [
    `<< /Type /Font /Subtype /Type0 /BaseFont /FixtureMincho /Encoding /${encoding} /DescendantFonts [${first + 1} 0 R] >>`,
    `<< /Type /Font /Subtype /CIDFontType0 /BaseFont /FixtureMincho /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> /FontDescriptor ${first + 2} 0 R /DW 1000 >>`,
    "<< /Type /FontDescriptor /FontName /FixtureMincho /Flags 4 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>",
  ]);
}

/**
 * Pages whose /F2 is a simple font given by the entries `font` (beside /Type, /Subtype and
 * /BaseFont) and by extra objects numbered from `first` + 1.
 */
export function simpleFontPdf(
  pages: string[],
  font: (first: number) => { entries: string; objects?: string[] },
): Uint8Array {
  return pdfWithFont(pages, (first) => {
    const { entries, objects = [] } = font(first);
    return [`<< /Type /Font /Subtype /Type1 /BaseFont /FixtureSans ${entries} >>`, ...objects];
  });
}

/**
 * The entries of an embedded Type1 font whose /Length1 claims 256 GiB, as a malformed font in
 * a small file does: a reader asking for that much gets nothing. The program is a stub with
 * 2 KB of noise, so that its stream is too large to be inflated whole up front.
 */
export function hugeLengthFont(first: number): { entries: string; objects: string[] } {
  let seed = 7;
  const noise = Array.from({ length: 2048 }, () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return String.fromCharCode(seed >> 23);
  }).join("");
  const header = "%!PS-AdobeFont-1.0: FixtureSans 001\n/FontName /FixtureSans def\neexec\n";
  const data = String.fromCharCode(...zlibSync(latin1(header + noise)));
  return {
    entries: `/FirstChar 32 /LastChar 126 /Encoding /WinAnsiEncoding /FontDescriptor ${first + 1} 0 R`,
    objects: [
      `<< /Type /FontDescriptor /FontName /FixtureSans /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile ${first + 2} 0 R >>`,
      `<< /Filter /FlateDecode /Length ${data.length} /Length1 274877906944 /Length2 0 /Length3 0 >>\nstream\n${data}\nendstream`,
    ],
  };
}

/**
 * A page with a line of Helvetica text, then a line in /F2, whose Unicode map reads "A" as
 * U+0000 (as a "©" once came in), "B" as U+001F and "C" as U+FFFF.
 */
export function controlCodePdf(helvetica: string, mapped: string): Uint8Array {
  const toUnicode =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Fixture def " +
    "1 begincodespacerange <00> <FF> endcodespacerange " +
    "3 beginbfchar <41> <0000> <42> <001F> <43> <FFFF> endbfchar " +
    "endcmap CMapName currentdict /CMap defineresource pop end end";
  const content =
    `BT /F1 12 Tf 72 720 Td (${helvetica}) Tj ET ` + `BT /F2 12 Tf 72 700 Td (${mapped}) Tj ET`;
  return simpleFontPdf([content], (first) => ({
    entries: `/Encoding /WinAnsiEncoding /ToUnicode ${first + 1} 0 R`,
    objects: [`<< /Length ${toUnicode.length} >>\nstream\n${toUnicode}\nendstream`],
  }));
}
