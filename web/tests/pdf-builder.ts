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
