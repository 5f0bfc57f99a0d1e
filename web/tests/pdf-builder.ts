// Writes small PDF files from our own text, for the hostile and edge forms of the PDF import:
// many pages, scripts and forms, and content streams that inflate far past their size.

import { Deflate } from "fflate";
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
