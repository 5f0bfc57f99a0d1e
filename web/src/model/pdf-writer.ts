// Writes a small PDF whose pages show text in the standard Helvetica font: the document the
// PDF import runs over while its worker waits for a job, and the files of its tests.

import { joinBytes } from "./bytes";

/** One page's content stream, raw or FlateDecode-compressed. */
export interface PdfContentStream {
  data: Uint8Array;
  deflated?: boolean;
}

/** Options of the whole file. */
export interface PdfFileOptions {
  /** Extra entries of the catalog. */
  catalog?: string;
  /** Extra objects, numbered after the pages, written as given. */
  objects?: string[];
  /** Extra entries of every page's font resources, beside /F1. */
  fonts?: string;
}

/** The text as Latin-1 bytes: PDF syntax and WinAnsi-encoded strings are written this way. */
export const latin1 = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff);

/** A PDF with one page for each content stream; font /F1 is Helvetica. */
export function writePdf(pages: PdfContentStream[], options: PdfFileOptions = {}): Uint8Array {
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
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R ${options.fonts ?? ""} >> >> /Contents ${number + 1} 0 R >>`,
    );
    const filter = page.deflated === true ? "/Filter /FlateDecode " : "";
    object(number + 1, [
      latin1(`<< ${filter}/Length ${page.data.length} >>\nstream\n`),
      page.data,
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
  return joinBytes(chunks, length);
}
