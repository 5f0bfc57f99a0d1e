// PDF import: the selectable text of a PDF, page by page, within fixed limits. PDF.js (legacy
// build) runs wholly inside the calling worker: its worker half is loaded into the same thread,
// and everything that could fetch, evaluate or render is switched off; the character maps of
// CID-keyed fonts come from the program's own files. The pinned PDF.js is patched (patches/) so
// that what one import may decode is bounded (without it a small file whose streams inflate to
// gigabytes takes the web process down), and so that it counts the text it gives up on.

import { replacedCharactersWarning, replacedUnsafeCharacters } from "./unsafe-characters";

/** The limits of one import, shared by the page and the worker. */
export const PDF_IMPORT_LIMITS = Object.freeze({
  inputBytes: 8_000_000,
  pages: 100,
  textCharacters: 2_000_000,
  textItems: 100_000,
});

/** Most bytes the decoders of one import may allocate, counted as their buffers grow. */
export const PDF_DECODE_BUDGET_BYTES = 64 * 1024 * 1024;

/** The five failure codes and their texts. */
export const ERROR_MESSAGES = Object.freeze({
  invalid_pdf: "PDF dosyası okunamadı veya geçerli bir PDF değil.",
  password_required: "Şifreli PDF bu sürümde açılamıyor. Şifresiz bir kopya seçin.",
  no_extractable_text:
    "PDF içinde seçilebilir metin bulunamadı. Taranmış olabilir; bu sürüm OCR yapmaz.",
  limit_exceeded:
    "PDF güvenli içe aktarma sınırını aşıyor (8 MB, 100 sayfa veya 2 milyon karakter).",
  extraction_failed: "PDF metni alınamadı. Farklı veya daha küçük bir PDF kopyası deneyin.",
} as const);

/** A failure code of the PDF import. */
export type PdfImportErrorCode = keyof typeof ERROR_MESSAGES;

/** The first warning of every PDF import. */
export const TEXT_ONLY_WARNING =
  "PDF’den yalnız metin alındı. Sayfa düzeni, sütunlar, tablolar, resimler ve kaynak izleri korunmaz. Yazı tipi eşlemeleri nedeniyle bazı karakterler farklı çıkabilir; metni kontrol edin.";

/** The warning for pages without selectable text. */
export function emptyPagesWarning(emptyPageCount: number): string {
  return `${emptyPageCount} sayfada seçilebilir metin bulunamadı; boş veya taranmış sayfalar olabilir. OCR yapılmadı.`;
}

/** The warning for pages whose text could not be read in full. */
export function lostTextWarning(pageCount: number): string {
  return `${pageCount} sayfada metnin bir kısmı okunamadı; bozuk veya desteklenmeyen yazı tipleri olabilir. Okunamayan metin alınmadı.`;
}

/** True for exactly the five codes. */
export function isPdfImportErrorCode(value: unknown): value is PdfImportErrorCode {
  return typeof value === "string" && Object.hasOwn(ERROR_MESSAGES, value);
}

/** A failed PDF import: its code and that code's text. */
export class PdfImportError extends Error {
  override readonly name = "PdfImportError";
  constructor(readonly code: PdfImportErrorCode) {
    super(ERROR_MESSAGES[code]);
  }
}

/**
 * True for a PDF import error with one of the five codes, also one that crossed from a
 * worker as a plain error carrying the name and code.
 */
export function isPdfImportError(error: unknown): error is Error & { code: PdfImportErrorCode } {
  return (
    error instanceof Error &&
    error.name === "PdfImportError" &&
    isPdfImportErrorCode((error as Error & { code?: unknown }).code)
  );
}

/** The text of a PDF with its page counts and warnings. */
export interface PdfImportResult {
  text: string;
  pageCount: number;
  emptyPageCount: number;
  warnings: string[];
}

/** What the patched decoders read: bytes allocated so far, the limit, and whether it was hit. */
interface DecodeBudget {
  used: number;
  limit: number;
  exceeded: boolean;
}

declare global {
  // Read by the patched PDF.js decoders of this thread.
  var telloraPdfDecodeBudget: DecodeBudget | undefined;
  // Counted by the patched PDF.js: characters of fonts it could not load, content it gave up.
  var telloraPdfTextLoss: { count: number } | undefined;
  // Where PDF.js looks for its worker half when it runs in the calling thread.
  var pdfjsWorker: { WorkerMessageHandler: unknown } | undefined;
}

interface TextPage {
  streamTextContent(options: {
    includeMarkedContent: boolean;
    disableNormalization: boolean;
  }): ReadableStream<unknown>;
  cleanup(): unknown;
}

interface LoadedPdf {
  numPages: unknown;
  getMetadata(): Promise<{ info?: unknown }>;
  getPage(number: number): Promise<TextPage>;
}

interface LoadingTask {
  promise: Promise<LoadedPdf>;
  destroy(): Promise<unknown>;
}

const fail = (code: PdfImportErrorCode) => new PdfImportError(code);

/**
 * The document options: nothing that fetches, evaluates, renders or retries. Errors are not
 * fatal: a font or content error costs the text it touches (counted, and reported), where the
 * strict setting dropped the font's text or the rest of the page without a word.
 */
const DOCUMENT_OPTIONS = Object.freeze({
  useSystemFonts: false,
  disableFontFace: true,
  useWorkerFetch: false,
  useWasm: false,
  enableXfa: false,
  disableWorkerRendering: true,
  isOffscreenCanvasSupported: false,
  isImageDecoderSupported: false,
  // No image is decoded, not even one a Type3 glyph paints: text extraction runs glyph
  // programs, and their images would be decoded outside the decode budget.
  maxImageSize: 0,
  stopAtErrors: false,
  disableRange: true,
  disableStream: true,
  disableAutoFetch: true,
  verbosity: 0,
});

interface PdfJs {
  getDocument(options: object): LoadingTask;
  /** The reader of the shipped character maps, handed to every document. */
  BinaryDataFactory: unknown;
}

let pdfJs: Promise<PdfJs> | undefined;

/** PDF.js, loaded once per thread; the worker starts it before its job arrives. */
export function loadPdfJs(): Promise<PdfJs> {
  pdfJs ??= importPdfJs();
  return pdfJs;
}

async function importPdfJs(): Promise<PdfJs> {
  // Both halves load at once: the display half looks for `pdfjsWorker` only in `getDocument`.
  // The reader loads apart, so that the page, which reads this module's texts, never loads it.
  const [worker, display, reader] = await Promise.all([
    // @ts-expect-error the worker half ships without type declarations
    import("pdfjs-dist/legacy/build/pdf.worker.mjs") as Promise<{
      WorkerMessageHandler?: { setup?: unknown };
    }>,
    import("pdfjs-dist/legacy/build/pdf.mjs"),
    import("./pdf-cmaps"),
  ]);
  const handler = worker.WorkerMessageHandler;
  if (typeof handler?.setup !== "function") throw fail("extraction_failed");
  globalThis.pdfjsWorker = { WorkerMessageHandler: handler };
  const { getDocument } = display as unknown as Pick<PdfJs, "getDocument">;
  return { getDocument, BinaryDataFactory: reader.PdfCMapReader };
}

/**
 * Text accumulated over the pages, bounded by characters and items. Characters no output can
 * carry (raw codes of fonts without a Unicode map) become U+FFFD, so the document can be saved.
 */
class Collected {
  text = "";
  replaced = 0;
  /** Items so far holding a character other than white space. */
  visible = 0;
  private items = 0;

  append(value: string): void {
    const safe = replacedUnsafeCharacters(value);
    this.replaced += safe.replaced;
    this.text += safe.text;
    if (this.text.length > PDF_IMPORT_LIMITS.textCharacters) throw fail("limit_exceeded");
  }

  item(value: unknown): void {
    this.items++;
    if (this.items > PDF_IMPORT_LIMITS.textItems) throw fail("limit_exceeded");
    if (typeof value !== "object" || value === null) throw fail("extraction_failed");
    const { str, hasEOL } = value as { str?: unknown; hasEOL?: unknown };
    if (typeof str !== "string") throw fail("extraction_failed");
    this.append(str);
    if (hasEOL === true && !str.endsWith("\n")) this.append("\n");
    if (/\S/.test(str)) this.visible++;
  }
}

async function pageText(pdf: LoadedPdf, number: number, collected: Collected): Promise<void> {
  const page = await pdf.getPage(number);
  const reader = page
    .streamTextContent({ includeMarkedContent: false, disableNormalization: true })
    .getReader();
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      const items = (value as { items?: unknown } | undefined)?.items;
      if (!Array.isArray(items)) throw fail("extraction_failed");
      for (const item of items) collected.item(item);
    }
  } finally {
    await reader.cancel().catch(() => undefined);
    reader.releaseLock();
    page.cleanup();
  }
}

/** True when the text, with the line break its document gets at the end, fits the limit. */
export function fitsDocument(text: string): boolean {
  const finalBreak = text.endsWith("\n") ? 0 : 1;
  return text.length + finalBreak <= PDF_IMPORT_LIMITS.textCharacters;
}

function mapped(error: unknown, budget: DecodeBudget): PdfImportError {
  if (error instanceof PdfImportError) return error;
  if (budget.exceeded) return fail("limit_exceeded");
  const name = (error as { name?: unknown } | null)?.name;
  if (name === "PasswordException") return fail("password_required");
  if (name === "InvalidPDFException" || name === "MissingPDFException") return fail("invalid_pdf");
  return fail("extraction_failed");
}

/**
 * The selectable text of a PDF, or a `PdfImportError`. With `stop`, each page waits for a turn
 * of the event loop first, and the extraction ends as failed once `stop` is aborted: PDF.js in
 * this thread works on promises alone, so without those turns a message would wait for the
 * whole document.
 */
export async function extractPdfText(
  bytes: Uint8Array,
  stop?: AbortSignal,
): Promise<PdfImportResult> {
  if (!(bytes instanceof Uint8Array) || bytes.length === 0) throw fail("invalid_pdf");
  if (bytes.length > PDF_IMPORT_LIMITS.inputBytes) throw fail("limit_exceeded");
  const budget: DecodeBudget = { used: 0, limit: PDF_DECODE_BUDGET_BYTES, exceeded: false };
  const loss = { count: 0 };
  let task: LoadingTask | undefined;
  try {
    const { getDocument, BinaryDataFactory } = await loadPdfJs();
    globalThis.telloraPdfDecodeBudget = budget;
    globalThis.telloraPdfTextLoss = loss;
    task = getDocument({ data: bytes.slice(), ...DOCUMENT_OPTIONS, BinaryDataFactory });
    const pdf = await task.promise;
    const pageCount = pdf.numPages;
    if (typeof pageCount !== "number" || !Number.isSafeInteger(pageCount) || pageCount < 1) {
      throw fail("invalid_pdf");
    }
    if (pageCount > PDF_IMPORT_LIMITS.pages) throw fail("limit_exceeded");
    const { info } = await pdf.getMetadata();
    const filter = (info as { EncryptFilterName?: unknown } | undefined)?.EncryptFilterName;
    if (typeof filter === "string" && filter !== "") throw fail("password_required");

    const collected = new Collected();
    let emptyPageCount = 0;
    let lostPageCount = 0;
    for (let number = 1; number <= pageCount; number++) {
      if (stop !== undefined) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (stop.aborted) throw fail("extraction_failed");
      }
      if (number > 1) collected.append("\n\n");
      const lostBefore = loss.count;
      const visibleBefore = collected.visible;
      let failed = false;
      try {
        await pageText(pdf, number, collected);
      } catch (error) {
        // A page that fails alone loses its text; limits and the decode bound end the import.
        if (error instanceof PdfImportError || budget.exceeded) throw error;
        failed = true;
      }
      if (budget.exceeded) throw fail("limit_exceeded");
      // A page whose text could not be read is not a blank or scanned one.
      if (failed || loss.count > lostBefore) lostPageCount++;
      else if (collected.visible === visibleBefore) emptyPageCount++;
    }
    if (collected.visible === 0)
      throw fail(lostPageCount > 0 ? "extraction_failed" : "no_extractable_text");
    if (!fitsDocument(collected.text)) throw fail("limit_exceeded");
    const warnings = [TEXT_ONLY_WARNING];
    if (emptyPageCount > 0) warnings.push(emptyPagesWarning(emptyPageCount));
    if (lostPageCount > 0) warnings.push(lostTextWarning(lostPageCount));
    if (collected.replaced > 0) warnings.push(replacedCharactersWarning(collected.replaced, "pdf"));
    return { text: collected.text, pageCount, emptyPageCount, warnings };
  } catch (error) {
    throw mapped(error, budget);
  } finally {
    await task?.destroy().catch(() => undefined);
    if (globalThis.telloraPdfDecodeBudget === budget) globalThis.telloraPdfDecodeBudget = undefined;
    if (globalThis.telloraPdfTextLoss === loss) globalThis.telloraPdfTextLoss = undefined;
  }
}

/**
 * The PDF worker's answer to a message: null for a message to ignore, else the reply. Only a
 * message with a safe positive `ticket`, `operation` "pdf-import" and a byte array is a job.
 */
export function pdfJobOf(data: unknown): { ticket: number; bytes: Uint8Array } | null {
  if (typeof data !== "object" || data === null) return null;
  const { ticket, operation, bytes } = data as Record<string, unknown>;
  if (typeof ticket !== "number" || !Number.isSafeInteger(ticket) || ticket < 1) return null;
  if (operation !== "pdf-import" || !(bytes instanceof Uint8Array)) return null;
  return { ticket, bytes };
}

/** The reply to a PDF job: the result, or the failure's own code ("extraction_failed" else). */
export async function answerPdfJob(job: { ticket: number; bytes: Uint8Array }) {
  try {
    return { ticket: job.ticket, ok: true as const, result: await extractPdfText(job.bytes) };
  } catch (error) {
    const code =
      error instanceof PdfImportError && isPdfImportErrorCode(error.code)
        ? error.code
        : "extraction_failed";
    return { ticket: job.ticket, ok: false as const, code };
  }
}
