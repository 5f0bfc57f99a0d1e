// The conversion client: DOCX export, DOCX import and PDF import, each in a fresh module worker
// that lives for one job. The page prepares and checks the job, posts it with its bytes
// transferred, and accepts only the reply with its ticket that passes the operation's check.
// A time-out, a cancel or a disposal ends the job and terminates the worker; late replies of an
// old job are ignored, so they can change nothing. Once a worker has answered, a fresh one for
// the same operation is started at once, so that the next job does not wait for its scripts.

import { MAX_FILE_BYTES, validateDocument, type Document } from "../model/document-codec";
import { validateExportPreset } from "../model/export-presets";
import {
  isPdfImportErrorCode,
  PDF_IMPORT_LIMITS,
  PdfImportError,
  type PdfImportResult,
} from "../model/pdf-import";
import { compactJsonBytes, isBlank, isPlainObject } from "../model/text-rules";
import { UNSAFE_CHARACTER_CODE, UnsafeCharacterError } from "../model/unsafe-characters";
import { documentWarnings, isDocxFileName, isDocxPackage } from "./bridge/checks";
import type { Converter } from "./bridge/frame";

/** The export failed, or the time-out option is not allowed. */
export const FAILED = "DOCX oluşturulamadı. Asıl belge değiştirilmedi.";
/** The DOCX import failed. */
export const IMPORT_FAILED =
  "DOCX dosyası okunamadı veya desteklenen sınırları aşıyor. Asıl dosya değiştirilmedi.";
/** The PDF import failed without a known code. */
export const PDF_IMPORT_FAILED = "PDF dosyası okunamadı. Asıl dosya değiştirilmedi.";
/** The converter was disposed. */
export const CLOSED = "Belge penceresi kapandı.";
/** Any job ran past the time-out. */
export const TIMEOUT = "DOCX hazırlama süresi doldu. Asıl belge değiştirilmedi.";
const ABORTED = "DOCX işlemi iptal edildi.";
const BUSY = "Önceki belge işlemi henüz tamamlanmadı.";

const WORKER_NAME = "Tellora belge dönüştürme";

/** The three jobs. */
export type ConversionOperation = "export" | "import" | "pdf-import";

/** What the client needs of a worker; a real `Worker` is one. */
export interface ConversionWorker {
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
  addEventListener(type: string, listener: (event: Event) => void): void;
  removeEventListener(type: string, listener: (event: Event) => void): void;
}

/** Options of `createConversionClient`. */
export interface ConversionClientOptions {
  /** 1 to 15,000 milliseconds; 15,000 by default. */
  timeoutMs?: number;
  /** Makes the worker of a job instead of the script table. */
  createWorker?: (operation: ConversionOperation) => ConversionWorker;
  /** When given, the import workers are started ahead this many milliseconds after creation. */
  startImportsAfterMs?: number;
}

/** The client the bridge uses. */
export interface ConversionClient extends Converter {
  exportDocx(
    document: Document,
    options?: { preset?: string; signal?: AbortSignal },
  ): Promise<{ bytes: Uint8Array; warnings: string[] }>;
  importDocx(
    bytes: Uint8Array,
    name: string,
    options?: { signal?: AbortSignal },
  ): Promise<{ document: Document; warnings: string[] }>;
  importPdf(bytes: Uint8Array, options?: { signal?: AbortSignal }): Promise<PdfImportResult>;
  cancel(): void;
  dispose(): void;
}

const SCRIPTS: Record<ConversionOperation, string> = {
  export: "./tellora-docx-worker.js",
  import: "./tellora-docx-worker.js",
  "pdf-import": "./tellora-pdf-import-worker.js",
};

function abortError(): Error {
  const error = new Error(ABORTED);
  error.name = "AbortError";
  return error;
}

function realWorker(operation: ConversionOperation): ConversionWorker {
  const url = new URL(SCRIPTS[operation], globalThis.location.href);
  // Read by the DOCX worker to load this operation's converter ahead of its job.
  url.searchParams.set("operation", operation);
  return new Worker(url, { type: "module", name: WORKER_NAME });
}

function isPackage(value: unknown): value is Uint8Array {
  return value instanceof Uint8Array && isDocxPackage(value);
}

function checkedExport(result: unknown) {
  if (!isPlainObject(result) || !isPackage(result.bytes)) throw new Error(FAILED);
  return { bytes: result.bytes.slice(), warnings: documentWarnings(result.warnings, FAILED) };
}

function checkedImport(result: unknown) {
  if (!isPlainObject(result)) throw new Error(IMPORT_FAILED);
  const warnings = documentWarnings(result.warnings, IMPORT_FAILED);
  let document: Document;
  try {
    document = validateDocument(result.document);
  } catch {
    throw new Error(IMPORT_FAILED);
  }
  const attribution = document.attribution;
  if (
    attribution === undefined ||
    attribution.contributions.length !== 0 ||
    attribution.tokens.length !== 0 ||
    compactJsonBytes(document) > MAX_FILE_BYTES
  ) {
    throw new Error(IMPORT_FAILED);
  }
  return { document, warnings };
}

function checkedPdfImport(result: unknown): PdfImportResult {
  const fail = () => new Error(PDF_IMPORT_FAILED);
  if (!isPlainObject(result)) throw fail();
  const { text, pageCount, emptyPageCount } = result;
  if (typeof text !== "string" || isBlank(text) || text.length > PDF_IMPORT_LIMITS.textCharacters) {
    throw fail();
  }
  if (
    typeof pageCount !== "number" ||
    !Number.isSafeInteger(pageCount) ||
    pageCount < 1 ||
    pageCount > PDF_IMPORT_LIMITS.pages ||
    typeof emptyPageCount !== "number" ||
    !Number.isSafeInteger(emptyPageCount) ||
    emptyPageCount < 0 ||
    emptyPageCount > pageCount - 1
  ) {
    throw fail();
  }
  return {
    text,
    pageCount,
    emptyPageCount,
    warnings: documentWarnings(result.warnings, PDF_IMPORT_FAILED),
  };
}

interface Job {
  operation: ConversionOperation;
  keys: Record<string, unknown>;
  transfer: Transferable[];
  failure: string;
  check(result: unknown): unknown;
  /** The error of a failure code the user should see, or undefined for the failure text. */
  reason(code: unknown): Error | undefined;
}

/** A worker started ahead of its job; it has received nothing yet. */
interface Spare {
  worker: ConversionWorker;
  onError(event: Event): void;
}

class WorkerConversionClient implements ConversionClient {
  private generation = 0;
  private disposed = false;
  private active: { ticket: number; stop(error: Error): void } | null = null;
  private readonly spares = new Map<ConversionOperation, Spare>();
  private startAheadTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly timeoutMs: number,
    private readonly createWorker: (operation: ConversionOperation) => ConversionWorker,
    startImportsAfterMs?: number,
  ) {
    if (startImportsAfterMs === undefined) return;
    // Loading an import worker's scripts takes longer than its job; the first import should
    // not wait for them. Each spare still gets one job.
    this.startAheadTimer = setTimeout(() => {
      this.startAheadTimer = undefined;
      // A running job starts its own operation's spare when it answers.
      if (this.active !== null) return;
      this.startSpare("import");
      this.startSpare("pdf-import");
    }, startImportsAfterMs);
  }

  exportDocx(document: Document, options: { preset?: string; signal?: AbortSignal } = {}) {
    return this.convert(options.signal, () => {
      const validated = validateDocument(document);
      if (compactJsonBytes(validated) > MAX_FILE_BYTES) throw new Error(FAILED);
      const preset = validateExportPreset(options.preset, "docx");
      return {
        operation: "export",
        keys: { document: validated, ...(preset && { preset: preset.id }) },
        transfer: [],
        failure: FAILED,
        check: checkedExport,
        reason: (code) => (code === UNSAFE_CHARACTER_CODE ? new UnsafeCharacterError() : undefined),
      };
    }) as Promise<{ bytes: Uint8Array; warnings: string[] }>;
  }

  importDocx(bytes: Uint8Array, name: string, options: { signal?: AbortSignal } = {}) {
    return this.convert(options.signal, () => {
      if (!isPackage(bytes) || !isDocxFileName(name)) throw new Error(IMPORT_FAILED);
      const copy = bytes.slice();
      return {
        operation: "import",
        keys: { bytes: copy, name },
        transfer: [copy.buffer],
        failure: IMPORT_FAILED,
        check: checkedImport,
        reason: () => undefined,
      };
    }) as Promise<{ document: Document; warnings: string[] }>;
  }

  importPdf(bytes: Uint8Array, options: { signal?: AbortSignal } = {}) {
    return this.convert(options.signal, () => {
      if (!(bytes instanceof Uint8Array) || bytes.length === 0) {
        throw new PdfImportError("invalid_pdf");
      }
      if (bytes.length > PDF_IMPORT_LIMITS.inputBytes) throw new PdfImportError("limit_exceeded");
      const copy = bytes.slice();
      return {
        operation: "pdf-import",
        keys: { bytes: copy },
        transfer: [copy.buffer],
        failure: PDF_IMPORT_FAILED,
        check: checkedPdfImport,
        reason: (code) => (isPdfImportErrorCode(code) ? new PdfImportError(code) : undefined),
      };
    }) as Promise<PdfImportResult>;
  }

  cancel(): void {
    this.generation++;
    this.active?.stop(abortError());
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    clearTimeout(this.startAheadTimer);
    this.cancel();
    for (const operation of [...this.spares.keys()]) this.dropSpare(operation)?.terminate();
  }

  /** The spare of the operation, no longer watched, or undefined. */
  private dropSpare(operation: ConversionOperation): ConversionWorker | undefined {
    const spare = this.spares.get(operation);
    if (spare === undefined) return undefined;
    this.spares.delete(operation);
    spare.worker.removeEventListener("error", spare.onError);
    return spare.worker;
  }

  /** Starts the next job's worker; one that fails before its job is dropped. */
  private startSpare(operation: ConversionOperation): void {
    if (this.disposed || this.spares.has(operation)) return;
    let worker: ConversionWorker;
    try {
      worker = this.createWorker(operation);
    } catch {
      return; // the next job tries again and reports the failure
    }
    const onError = (event: Event) => {
      event.preventDefault();
      if (this.spares.get(operation)?.worker !== worker) return;
      this.dropSpare(operation);
      worker.terminate();
    };
    worker.addEventListener("error", onError);
    this.spares.set(operation, { worker, onError });
  }

  private convert(signal: AbortSignal | undefined, prepare: () => Job): Promise<unknown> {
    if (this.disposed) return Promise.reject(new Error(CLOSED));
    if (signal?.aborted) return Promise.reject(abortError());
    if (this.active !== null) return Promise.reject(new Error(BUSY));
    let job: Job;
    try {
      job = prepare();
    } catch (error) {
      return Promise.reject(error);
    }
    const ticket = ++this.generation;
    let worker: ConversionWorker;
    try {
      worker = this.dropSpare(job.operation) ?? this.createWorker(job.operation);
    } catch {
      return Promise.reject(new Error(job.failure));
    }
    return new Promise((resolve, reject) => this.run(job, ticket, worker, signal, resolve, reject));
  }

  private run(
    job: Job,
    ticket: number,
    worker: ConversionWorker,
    signal: AbortSignal | undefined,
    resolve: (value: unknown) => void,
    reject: (error: unknown) => void,
  ): void {
    let finished = false;
    const finish = (error: unknown, value?: unknown) => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      worker.removeEventListener("message", onMessage);
      worker.removeEventListener("error", onError);
      worker.removeEventListener("messageerror", onError);
      signal?.removeEventListener("abort", onAbort);
      try {
        worker.terminate();
      } catch {
        // the worker is gone either way
      }
      if (this.active?.ticket === ticket) this.active = null;
      if (error !== undefined) reject(error);
      else if (this.disposed || this.generation !== ticket || signal?.aborted) reject(abortError());
      else resolve(value);
    };
    const onMessage = (event: Event) => {
      if (finished || this.generation !== ticket) return;
      const data: unknown = (event as MessageEvent).data;
      if (!isPlainObject(data) || data.ticket !== ticket) return;
      if (signal?.aborted) return finish(abortError());
      answer(data);
      // after the answered worker is gone, so that two never run at once
      this.startSpare(job.operation);
    };
    const answer = (data: Record<string, unknown>) => {
      const reason = data.ok === false ? job.reason(data.code) : undefined;
      if (reason !== undefined) return finish(reason);
      if (data.ok !== true || !Object.hasOwn(data, "result")) return finish(new Error(job.failure));
      let value: unknown;
      try {
        value = job.check(data.result);
      } catch {
        return finish(new Error(job.failure));
      }
      finish(undefined, value);
    };
    const onError = (event: Event) => {
      event.preventDefault();
      finish(new Error(job.failure));
    };
    const onAbort = () => finish(abortError());
    const timer = setTimeout(() => finish(new Error(TIMEOUT)), this.timeoutMs);
    this.active = { ticket, stop: (error) => finish(error) };
    worker.addEventListener("message", onMessage);
    worker.addEventListener("error", onError);
    worker.addEventListener("messageerror", onError);
    signal?.addEventListener("abort", onAbort, { once: true });
    if (signal?.aborted) return finish(abortError());
    try {
      worker.postMessage({ ticket, operation: job.operation, ...job.keys }, job.transfer);
    } catch {
      finish(new Error(job.failure));
    }
  }
}

/** The conversion client; fails with `FAILED` for a time-out outside 1 to 15,000 ms. */
export function createConversionClient(options: ConversionClientOptions = {}): ConversionClient {
  const timeoutMs = options.timeoutMs ?? 15_000;
  if (!Number.isSafeInteger(timeoutMs) || timeoutMs < 1 || timeoutMs > 15_000) {
    throw new Error(FAILED);
  }
  return new WorkerConversionClient(
    timeoutMs,
    options.createWorker ?? realWorker,
    options.startImportsAfterMs,
  );
}
