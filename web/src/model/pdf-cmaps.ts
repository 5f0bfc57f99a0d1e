// The character maps that pdfjs-dist ships, which PDF.js needs to read the text of CID-keyed
// fonts. Each map is a module of its own (its bytes as a base64 data address), loaded through
// the module loader from the program's own files when a font names it: the PDF worker has no
// network, and a document loads only the few maps its fonts use. The standard font data is
// left out: PDF.js reads no more text with it, and reads some of it wrongly.

const CMAPS = import.meta.glob<string>("./*.bcmap", {
  base: "../../../node_modules/pdfjs-dist/cmaps/",
  query: "?inline",
  import: "default",
});

function bytesOfDataAddress(address: string): Uint8Array {
  const text = atob(address.slice(address.indexOf(",") + 1));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/** The bytes of the shipped map "NAME.bcmap"; fails for any other name. */
export async function cMapBytes(filename: string): Promise<Uint8Array> {
  const key = `./${filename}`;
  if (!Object.hasOwn(CMAPS, key)) throw new Error(`No character map ${filename}.`);
  return bytesOfDataAddress(await CMAPS[key]!());
}

/**
 * What PDF.js is given in place of its own reader, which would fetch: the shipped maps, and
 * nothing else (a missing standard font or WebAssembly file PDF.js only warns about).
 */
export class PdfCMapReader {
  fetch({ kind, filename }: { kind: string; filename: string }): Promise<Uint8Array> {
    if (kind !== "cMapUrl") return Promise.reject(new Error(`No ${kind} data here.`));
    return cMapBytes(filename);
  }
}
