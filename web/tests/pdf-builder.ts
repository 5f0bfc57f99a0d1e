// Writes small PDF files from our own text, for the hostile and edge forms of the PDF import:
// many pages, scripts and forms, and content streams that inflate far past their size.

import { Deflate } from "fflate";

/** One page: its content stream, raw, or deflated from a number of repeated bytes. */
export type PdfPage = string | { deflatedZeros: number };

/** Options of the whole file. */
export interface PdfOptions {
  /** Extra entries of the catalog, e.g. an OpenAction with JavaScript. */
  catalog?: string;
  /** Extra objects, numbered after the pages, written as given. */
  objects?: string[];
}

const latin1 = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff);

/** Text shown on a page with the standard Helvetica font, one line per entry. */
export function textPage(...lines: string[]): string {
  const shown = lines
    .map((line, i) => `1 0 0 1 72 ${720 - i * 16} Tm (${line.replace(/[()\\]/g, "\\$&")}) Tj`)
    .join("\n");
  return `BT /F1 12 Tf\n${shown}\nET`;
}

function deflatedZeros(count: number): Uint8Array {
  const parts: Uint8Array[] = [];
  const deflate = new Deflate({ level: 9 }, (chunk) => parts.push(chunk));
  const block = new Uint8Array(1 << 20).fill(0x20);
  for (let left = count; left > 0; left -= block.length) {
    deflate.push(block.subarray(0, Math.min(block.length, left)), left <= block.length);
  }
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  // A zlib header, so that the raw DEFLATE data is a FlateDecode stream.
  const zlib = new Uint8Array(out.length + 2);
  zlib.set([0x78, 0x9c]);
  zlib.set(out, 2);
  return zlib;
}

/** A PDF with the given pages. */
export function buildPdf(pages: PdfPage[], options: PdfOptions = {}): Uint8Array {
  const chunks: Uint8Array[] = [];
  const offsets: number[] = [];
  let length = 0;
  const put = (bytes: Uint8Array) => {
    chunks.push(bytes);
    length += bytes.length;
  };
  const object = (number: number, body: Uint8Array[] | string) => {
    offsets[number] = length;
    put(latin1(`${number} 0 obj\n`));
    for (const part of typeof body === "string" ? [latin1(body)] : body) put(part);
    put(latin1("\nendobj\n"));
  };
  const firstPage = 4;
  const kids = pages.map((_, i) => `${firstPage + 2 * i} 0 R`).join(" ");
  put(latin1("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"));
  object(1, `<< /Type /Catalog /Pages 2 0 R ${options.catalog ?? ""} >>`);
  object(2, `<< /Type /Pages /Kids [${kids}] /Count ${pages.length} >>`);
  object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  pages.forEach((page, i) => {
    const number = firstPage + 2 * i;
    object(
      number,
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${number + 1} 0 R >>`,
    );
    const data = typeof page === "string" ? latin1(page) : deflatedZeros(page.deflatedZeros);
    const filter = typeof page === "string" ? "" : "/Filter /FlateDecode ";
    object(number + 1, [
      latin1(`<< ${filter}/Length ${data.length} >>\nstream\n`),
      data,
      latin1("\nendstream"),
    ]);
  });
  let next = firstPage + 2 * pages.length;
  for (const extra of options.objects ?? []) object(next++, extra);
  const xref = length;
  const rows = offsets.slice(1).map((offset) => `${String(offset).padStart(10, "0")} 00000 n \n`);
  put(
    latin1(
      `xref\n0 ${offsets.length}\n0000000000 65535 f \n${rows.join("")}` +
        `trailer\n<< /Size ${offsets.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`,
    ),
  );
  const out = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}
