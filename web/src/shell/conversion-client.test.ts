import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeDocument, TIME } from "../../tests/document-fixtures";
import { emptyAttribution } from "../model/attribution";
import { ERROR_MESSAGES, PdfImportError } from "../model/pdf-import";
import { UNSAFE_CHARACTER_CODE, UNSAFE_CHARACTER_REASON } from "../model/unsafe-characters";
import { WRITE_ERROR } from "./bridge/checks";
import { createVantorDesktopAPI, type Transport } from "./desktop-bridge";
import {
  CLOSED,
  createConversionClient,
  FAILED,
  IMPORT_FAILED,
  PDF_IMPORT_FAILED,
  TIMEOUT,
  type ConversionOperation,
  type ConversionWorker,
} from "./conversion-client";

const PACKAGE = new Uint8Array([80, 75, 3, 4, ...new Array(30).fill(1)]);

class FakeWorker implements ConversionWorker {
  posted: Array<{ message: Record<string, unknown>; transfer: Transferable[] }> = [];
  terminated = false;
  private listeners = new Map<string, Set<(event: Event) => void>>();

  constructor(readonly operation: ConversionOperation) {}

  postMessage(message: unknown, transfer: Transferable[]): void {
    this.posted.push({ message: message as Record<string, unknown>, transfer });
  }
  terminate(): void {
    this.terminated = true;
  }
  addEventListener(type: string, listener: (event: Event) => void): void {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }
  removeEventListener(type: string, listener: (event: Event) => void): void {
    this.listeners.get(type)?.delete(listener);
  }
  reply(data: unknown): void {
    for (const listener of this.listeners.get("message") ?? []) {
      listener({ data } as MessageEvent);
    }
  }
  fail(type = "error"): { defaultPrevented: boolean } {
    const event = {
      defaultPrevented: false,
      preventDefault: () => (event.defaultPrevented = true),
    };
    for (const listener of this.listeners.get(type) ?? []) listener(event as unknown as Event);
    return event;
  }
  get ticket(): unknown {
    return this.posted[0]?.message.ticket;
  }
}

function setUp(timeoutMs?: number, startImportsAfterMs?: number) {
  const workers: FakeWorker[] = [];
  const converter = createConversionClient({
    ...(timeoutMs !== undefined && { timeoutMs }),
    ...(startImportsAfterMs !== undefined && { startImportsAfterMs }),
    createWorker: (operation) => {
      const worker = new FakeWorker(operation);
      workers.push(worker);
      return worker;
    },
  });
  return { converter, workers, last: () => workers[workers.length - 1]! };
}

const importedDocument = () => makeDocument("Merhaba\n", { attribution: emptyAttribution() });

describe("createConversionClient", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([0, 15_001, 1.5])("refuses a time-out of %s", (timeoutMs) => {
    expect(() => createConversionClient({ timeoutMs })).toThrow(FAILED);
  });

  it("posts the ticket first, transfers a copy of the bytes and terminates the worker", async () => {
    const { converter, last } = setUp();
    const bytes = PACKAGE.slice();
    const importing = converter.importDocx(bytes, "Rapor.DOCX");
    const worker = last();
    expect(worker.operation).toBe("import");
    expect(Object.keys(worker.posted[0]!.message)).toEqual([
      "ticket",
      "operation",
      "bytes",
      "name",
    ]);
    expect(worker.posted[0]!.transfer).toEqual([
      (worker.posted[0]!.message.bytes as Uint8Array).buffer,
    ]);
    expect(worker.posted[0]!.message.bytes).not.toBe(bytes);
    const document = importedDocument();
    worker.reply({ ticket: worker.ticket, ok: true, result: { document, warnings: ["Uyarı."] } });
    await expect(importing).resolves.toEqual({ document, warnings: ["Uyarı."] });
    expect(worker.terminated).toBe(true);
    expect(bytes).toEqual(PACKAGE);
  });

  it("ignores a reply with another ticket and times out after 15 seconds", async () => {
    const { converter, last } = setUp();
    const exporting = converter.exportDocx(makeDocument());
    const outcome = expect(exporting).rejects.toThrow(TIMEOUT);
    last().reply({ ticket: 999, ok: true, result: { bytes: PACKAGE, warnings: [] } });
    await vi.advanceTimersByTimeAsync(14_999);
    expect(last().terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
    expect(last().terminated).toBe(true);
  });

  it("answers a second job at once while one runs, and a fresh worker for the next", async () => {
    const { converter, workers, last } = setUp();
    const first = converter.exportDocx(makeDocument());
    await expect(converter.importPdf(new Uint8Array([1]))).rejects.toThrow(
      "Önceki belge işlemi henüz tamamlanmadı.",
    );
    last().reply({ ticket: last().ticket, ok: true, result: { bytes: PACKAGE, warnings: [] } });
    const done = await first;
    expect(done.bytes).toEqual(PACKAGE);
    const second = converter.importPdf(new Uint8Array([1]));
    expect(workers.map((worker) => worker.operation)).toEqual(["export", "export", "pdf-import"]);
    expect(last().operation).toBe("pdf-import");
    expect(last().ticket).toBe(2);
    last().reply({ ticket: 2, ok: false, code: "password_required" });
    await expect(second).rejects.toThrow(new PdfImportError("password_required"));
  });

  it("runs the next job in a worker started once the last one answered", async () => {
    const { converter, workers } = setUp();
    const answer = (worker: FakeWorker) =>
      worker.reply({ ticket: worker.ticket, ok: false, code: "password_required" });
    const first = converter.importPdf(new Uint8Array([1]));
    const [used] = workers;
    expect(workers).toHaveLength(1);
    answer(used!);
    await expect(first).rejects.toThrow(PdfImportError);
    // one spare, started after the answered worker was terminated, and still unused
    expect(workers).toHaveLength(2);
    expect(used!.terminated).toBe(true);
    const spare = workers[1]!;
    expect([spare.operation, spare.posted, spare.terminated]).toEqual(["pdf-import", [], false]);
    const second = converter.importPdf(new Uint8Array([1]));
    expect(spare.ticket).toBe(2);
    // a spare that fails before its job is dropped; the job after it starts its own worker
    answer(spare);
    await expect(second).rejects.toThrow(PdfImportError);
    expect(spare.terminated).toBe(true);
    expect(workers[2]!.fail().defaultPrevented).toBe(true);
    expect(workers[2]!.terminated).toBe(true);
    const third = converter.importPdf(new Uint8Array([1]));
    expect(workers).toHaveLength(4);
    expect(workers[3]!.ticket).toBe(3);
    answer(workers[3]!);
    await expect(third).rejects.toThrow(PdfImportError);
    // disposal ends the spare; no spare follows a cancelled or timed-out job
    converter.dispose();
    expect(workers.every((worker) => worker.terminated)).toBe(true);
    const other = setUp();
    const cancelled = other.converter.exportDocx(makeDocument());
    other.converter.cancel();
    await expect(cancelled).rejects.toMatchObject({ name: "AbortError" });
    const timedOut = other.converter.exportDocx(makeDocument());
    const outcome = expect(timedOut).rejects.toThrow(TIMEOUT);
    await vi.advanceTimersByTimeAsync(15_000);
    await outcome;
    expect(other.workers).toHaveLength(2);
  });

  it("starts the import workers ahead once, unless a job runs or the client is gone", async () => {
    const { converter, workers } = setUp(undefined, 2_000);
    await vi.advanceTimersByTimeAsync(1_999);
    expect(workers).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(workers.map((worker) => [worker.operation, worker.posted])).toEqual([
      ["import", []],
      ["pdf-import", []],
    ]);
    const importing = converter.importDocx(PACKAGE, "Rapor.docx");
    expect(workers).toHaveLength(2);
    const spare = workers[0]!;
    expect(spare.ticket).toBe(1);
    spare.reply({ ticket: 1, ok: true, result: { document: importedDocument(), warnings: [] } });
    await importing;
    expect(spare.terminated).toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(workers.map((worker) => worker.operation)).toEqual(["import", "pdf-import", "import"]);
    converter.dispose();
    expect(workers.every((worker) => worker.terminated)).toBe(true);

    const busy = setUp(undefined, 2_000);
    const exporting = busy.converter.exportDocx(makeDocument());
    await vi.advanceTimersByTimeAsync(2_000);
    expect(busy.workers.map((worker) => worker.operation)).toEqual(["export"]);
    busy.converter.cancel();
    await expect(exporting).rejects.toMatchObject({ name: "AbortError" });
    const gone = setUp(undefined, 2_000);
    gone.converter.dispose();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(gone.workers).toHaveLength(0);
  });

  it("rejects a cancelled job as an AbortError and terminates its worker", async () => {
    const { converter, last } = setUp();
    const exporting = converter.exportDocx(makeDocument());
    converter.cancel();
    const error = await exporting.catch((caught: unknown) => caught);
    expect(error).toMatchObject({ name: "AbortError", message: "DOCX işlemi iptal edildi." });
    expect(last().terminated).toBe(true);
    last().reply({ ticket: 1, ok: true, result: { bytes: PACKAGE, warnings: [] } });
  });

  it("rejects on the caller's abort, before and during a job", async () => {
    const { converter, workers } = setUp();
    const controller = new AbortController();
    controller.abort();
    await expect(
      converter.exportDocx(makeDocument(), { signal: controller.signal }),
    ).rejects.toThrow("DOCX işlemi iptal edildi.");
    expect(workers).toHaveLength(0);
    const running = new AbortController();
    const exporting = converter.exportDocx(makeDocument(), { signal: running.signal });
    running.abort();
    await expect(exporting).rejects.toMatchObject({ name: "AbortError" });
  });

  it("fails every job after disposal", async () => {
    const { converter } = setUp();
    converter.dispose();
    converter.dispose();
    await expect(converter.exportDocx(makeDocument())).rejects.toThrow(CLOSED);
  });

  it.each<[string, () => Promise<unknown>, string]>([
    [
      "an empty PDF",
      () => setUp().converter.importPdf(new Uint8Array()),
      ERROR_MESSAGES.invalid_pdf,
    ],
    [
      "a PDF of 8,000,001 bytes",
      () => setUp().converter.importPdf(new Uint8Array(8_000_001)),
      ERROR_MESSAGES.limit_exceeded,
    ],
    [
      "a DOCX name with a slash",
      () => setUp().converter.importDocx(PACKAGE, "a/b.docx"),
      IMPORT_FAILED,
    ],
    [
      "a DOCX name of 256 units",
      () => setUp().converter.importDocx(PACKAGE, `${"a".repeat(251)}.docx`),
      IMPORT_FAILED,
    ],
    [
      "DOCX bytes without the ZIP signature",
      () => setUp().converter.importDocx(new Uint8Array(30), "a.docx"),
      IMPORT_FAILED,
    ],
    [
      "a preset of another format",
      () => setUp().converter.exportDocx(makeDocument(), { preset: "instagram" }),
      "Bu dosya biçimi için geçerli bir dışa aktarma şablonu seç.",
    ],
  ])("refuses %s before a worker starts", async (_about, call, message) => {
    await expect(call()).rejects.toThrow(message);
  });

  it.each<[string, ConversionOperation, unknown, string]>([
    [
      "export bytes without the signature",
      "export",
      { bytes: new Uint8Array(30), warnings: [] },
      FAILED,
    ],
    ["33 warnings", "export", { bytes: PACKAGE, warnings: new Array(33).fill("a") }, FAILED],
    ["a warning with a control", "export", { bytes: PACKAGE, warnings: ["a\u0007"] }, FAILED],
    [
      "an imported document with contributions",
      "import",
      { document: makeDocument("x\n", { attribution: undefined }), warnings: [] },
      IMPORT_FAILED,
    ],
    [
      "a blank PDF text",
      "pdf-import",
      { text: " \n", pageCount: 1, emptyPageCount: 0, warnings: [] },
      PDF_IMPORT_FAILED,
    ],
    [
      "every page empty",
      "pdf-import",
      { text: "a", pageCount: 2, emptyPageCount: 2, warnings: [] },
      PDF_IMPORT_FAILED,
    ],
  ])("refuses a reply with %s", async (_about, operation, result, message) => {
    const { converter, last } = setUp();
    const job =
      operation === "export"
        ? converter.exportDocx(makeDocument())
        : operation === "import"
          ? converter.importDocx(PACKAGE, "a.docx")
          : converter.importPdf(new Uint8Array([1]));
    last().reply({ ticket: 1, ok: true, result });
    await expect(job).rejects.toThrow(message);
  });

  it("ends the job on a worker error and keeps the error from being reported", async () => {
    const { converter, last } = setUp();
    const importing = converter.importPdf(new Uint8Array([1]));
    expect(last().fail("messageerror").defaultPrevented).toBe(true);
    await expect(importing).rejects.toThrow(PDF_IMPORT_FAILED);
  });
});

describe("the bridge with the conversion client", () => {
  async function bridgeWith(converter: ReturnType<typeof setUp>["converter"]) {
    const invoked: string[] = [];
    const listeners = new Map<string, (payload: unknown) => void>();
    const transport: Transport = {
      invoke: async (command) => {
        invoked.push(command);
        return null;
      },
      listen: async (event, callback) => {
        listeners.set(event, callback);
        return () => undefined;
      },
    };
    const { api } = await createVantorDesktopAPI(
      transport,
      { newId: () => "yeni", now: () => TIME },
      { printAvailable: false, converter: converter },
    );
    return { api, invoked, listeners };
  }

  it("never invokes save_docx when a close begins during the export", async () => {
    const { converter, last } = setUp();
    const { api, invoked, listeners } = await bridgeWith(converter);
    const saving = api.saveDocument(makeDocument(), "docx", true);
    await Promise.resolve();
    const worker = last();
    listeners.get("tellora:before-close")?.(1);
    expect(worker.terminated).toBe(true);
    worker.reply({ ticket: worker.ticket, ok: true, result: { bytes: PACKAGE, warnings: [] } });
    await expect(saving).rejects.toThrow(WRITE_ERROR);
    expect(invoked).not.toContain("save_docx");
  });

  it.each([
    [UNSAFE_CHARACTER_CODE, UNSAFE_CHARACTER_REASON],
    ["conversion_failed", WRITE_ERROR],
    ["invalid_pdf", WRITE_ERROR],
  ])("shows an export failing with %s as %s, invoking no save", async (code, message) => {
    const { converter, last } = setUp();
    const { api, invoked } = await bridgeWith(converter);
    const saving = api.saveDocument(makeDocument("Renk \u001b[31m\n"), "docx", true);
    await Promise.resolve();
    last().reply({ ticket: last().ticket, ok: false, code });
    await expect(saving).rejects.toHaveProperty("message", message);
    expect(invoked).not.toContain("save_docx");
  });

  it("keeps the reason of an export from an import", async () => {
    const { converter, last } = setUp();
    const importing = converter.importDocx(PACKAGE, "a.docx");
    last().reply({ ticket: 1, ok: false, code: UNSAFE_CHARACTER_CODE });
    await expect(importing).rejects.toHaveProperty("message", IMPORT_FAILED);
  });
});
