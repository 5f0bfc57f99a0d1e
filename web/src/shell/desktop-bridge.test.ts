import { afterEach, describe, expect, it, vi, type Mock } from "vitest";
import type { Workspace } from "../model/document-codec";
import { deferred } from "../../tests/deferred";
import { makeDocument, TIME } from "../../tests/document-fixtures";
import { INVALID } from "../model/ai-bridge";
import { AI_UNREACHABLE, INVALID_AI_INPUT } from "./bridge/ai";
import { BLOGGER_ERROR } from "./bridge/blogger";
import {
  BUSY_ERROR,
  CLOSED_ERROR,
  DOCX_OPEN_ERROR,
  FILE_ERROR,
  INSTAGRAM_ERROR,
  INVALID_SAVE,
  NOT_AVAILABLE,
  PDF_OPEN_ERROR,
  PDF_SAVE_ERROR,
  PRINT_ERROR,
  READ_ERROR,
  SETUP_ERROR,
  WRITE_ERROR,
} from "./bridge/checks";
import { NEWS_ERROR } from "./bridge/news";
import { UPDATE_ERROR } from "./bridge/update-checks";
import { BRIDGE_FAMILIES } from "./bridge/frame";
import {
  bridgeOffers,
  createVantorDesktopAPI,
  recordOfferedFamilies,
  type BridgeOptions,
  type DesktopBridge,
  type Converter,
  type Transport,
} from "./desktop-bridge";

// The print path is tested around a renderer that answers a small page; the projection has
// its own tests.
vi.mock("../model/print-document", async (original) => ({
  ...(await original<typeof import("../model/print-document")>()),
  renderPrintDocument: (document: { title: string }) => {
    if (document.title === "çok büyük")
      throw new Error("Yazdırma görünümü güvenli boyut sınırını aşıyor.");
    return "<!doctype html><p>sayfa</p>";
  },
}));

/** The smallest JPEG the Instagram rule accepts: a 1080 × 1350 frame and a scan. */
function instagramBytes(): Uint8Array {
  const frame = [0xff, 0xc0, 0, 11, 8, 0x05, 0x46, 0x04, 0x38, 1, 1, 0x11, 0];
  const scan = [0xff, 0xda, 0, 8, 1, 1, 0, 0, 0x3f, 0, 0x12];
  return new Uint8Array([0xff, 0xd8, ...frame, ...scan, 0xff, 0xd9]);
}

const NATIVE = "Yerel ayrıntı: /home/kullanıcı/belge.tlra okunamadı";
const DOCX_BYTES = new Uint8Array([80, 75, 3, 4, ...new Array(18).fill(7)]);

type Handler = (args: Record<string, unknown>) => unknown;

const flush = () => new Promise((done) => setTimeout(done, 0));

function fakeConverter(): { [K in keyof Converter]: Mock<Converter[K]> } {
  return {
    importPdf: vi.fn<Converter["importPdf"]>(),
    importDocx: vi.fn<Converter["importDocx"]>(),
    exportDocx: vi.fn<Converter["exportDocx"]>(),
    cancel: vi.fn<Converter["cancel"]>(),
    dispose: vi.fn<Converter["dispose"]>(),
  };
}

/** A bridge over a fake transport whose commands answer through `handlers`. */
async function open(handlers: Record<string, Handler> = {}, options: Partial<BridgeOptions> = {}) {
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  const listeners = new Map<string, (payload: unknown) => void>();
  const transport: Transport = {
    invoke: async (command, args = {}) => {
      calls.push({ command, args });
      const handler = handlers[command];
      if (handler === undefined) throw new Error(NATIVE);
      return handler(args);
    },
    listen: async (event, callback) => {
      listeners.set(event, callback);
      return () => listeners.delete(event);
    },
  };
  let ids = 0;
  const converter = fakeConverter();
  const environment = { newId: () => `yeni-${++ids}`, now: () => TIME };
  const made = await createVantorDesktopAPI(transport, environment, {
    printAvailable: true,
    converter: converter,
    ...options,
  });
  return {
    ...made,
    converter,
    listeners,
    commands: () => calls.map((call) => call.command),
    argsOf: (command: string) =>
      calls.filter((call) => call.command === command).map((c) => c.args),
    emit: (event: string, payload?: unknown) => listeners.get(event)?.(payload),
  };
}

function workspace(count = 1): Workspace {
  const documents = Array.from({ length: count }, (_, index) =>
    makeDocument("Merhaba\n", { id: `doc-${index}` }),
  );
  return { version: 1, activeId: "doc-0", documents };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("the bridge frame", () => {
  it("subscribes to the four events in order and publishes frozen objects", async () => {
    const bridge = await open();
    expect([...bridge.listeners.keys()]).toEqual([
      "tellora:update-state",
      "tellora:menu",
      "tellora:before-close",
      "tellora:close-aborted",
    ]);
    expect(Object.isFrozen(bridge.api)).toBe(true);
    expect(Object.isFrozen(bridge.api.news)).toBe(true);
    expect(Object.isFrozen(bridge.api.blogger)).toBe(true);
  });

  it("offers only the families whose calls reach the native side", async () => {
    const bridge = await open();
    const offered = BRIDGE_FAMILIES.filter((family) => bridgeOffers(bridge.api, family));
    expect(offered).toEqual(["documents", "outputs", "ai", "updates", "help"]);
    const fake = {};
    expect(bridgeOffers(fake, "news")).toBe(false);
    recordOfferedFamilies(fake, ["news"]);
    recordOfferedFamilies(fake, ["blogger"]);
    expect(bridgeOffers(fake, "news")).toBe(true);
    expect(bridgeOffers(fake, "blogger")).toBe(false);
    recordOfferedFamilies(bridge.api, ["news"]);
    expect(bridgeOffers(bridge.api, "news")).toBe(false);
  });

  it("sends every subscription before the first one is answered", async () => {
    const asked: string[] = [];
    let answer = () => {};
    const answered = new Promise<void>((done) => (answer = done));
    const transport: Transport = {
      invoke: async () => null,
      listen: async (event) => {
        asked.push(event);
        await answered;
        return () => undefined;
      },
    };
    const building = createVantorDesktopAPI(
      transport,
      { newId: () => "x", now: () => TIME },
      { printAvailable: true, converter: fakeConverter() },
    );
    await vi.waitFor(() => expect(asked).toHaveLength(4));
    answer();
    await expect(building).resolves.toHaveProperty("api");
  });

  it("fails to build when a subscription fails, and lets go of the others", async () => {
    const listeners = new Set<string>();
    const transport: Transport = {
      invoke: async () => null,
      listen: async (event) => {
        if (event === "tellora:before-close") throw new Error("dinlenemedi");
        listeners.add(event);
        return () => listeners.delete(event);
      },
    };
    const environment = { newId: () => "x", now: () => TIME };
    const converter = fakeConverter();
    await expect(
      createVantorDesktopAPI(transport, environment, {
        printAvailable: true,
        converter: converter,
      }),
    ).rejects.toThrow(SETUP_ERROR);
    expect(listeners.size).toBe(0);
    expect(converter.dispose).toHaveBeenCalled();
  });

  it("passes on the nine menu actions only", async () => {
    const bridge = await open();
    const seen: string[] = [];
    const callback = (action: string) => seen.push(action);
    bridge.api.onMenuAction(callback);
    bridge.api.onMenuAction(callback);
    for (const payload of ["save", "edit-undo", 5, null, "SAVE", "updates", "export-pdf"]) {
      bridge.emit("tellora:menu", payload);
    }
    expect(seen).toEqual(["save", "updates", "export-pdf"]);
  });

  it("passes on checked update states and drops bad ones", async () => {
    const bridge = await open();
    const seen: unknown[] = [];
    const unsubscribe = bridge.api.onUpdateState((state) => seen.push(state));
    const state = {
      version: "0.6.9",
      status: "idle",
      message: "",
      automatic: false,
      canCheck: true,
      canInstall: false,
    };
    bridge.emit("tellora:update-state", { ...state, secret: "x" });
    bridge.emit("tellora:update-state", { ...state, status: "ready" });
    unsubscribe();
    bridge.emit("tellora:update-state", state);
    expect(seen).toEqual([state]);
  });
});

describe("fixed failure texts", () => {
  const valid = workspace();
  it.each([
    ["loadWorkspace", (api: DesktopBridge) => api.loadWorkspace(), READ_ERROR],
    ["saveWorkspace", (api: DesktopBridge) => api.saveWorkspace(valid), WRITE_ERROR],
    ["openDocument", (api: DesktopBridge) => api.openDocument(), FILE_ERROR],
    [
      "saveDocument",
      (api: DesktopBridge) => api.saveDocument(makeDocument(), "tellora", true),
      WRITE_ERROR,
    ],
    ["getUpdateState", (api: DesktopBridge) => api.getUpdateState(), UPDATE_ERROR],
    ["installUpdate", (api: DesktopBridge) => api.installUpdate(), UPDATE_ERROR],
    [
      "cancelHelp",
      (api: DesktopBridge) => api.cancelHelp("req-1"),
      "Yardım isteği iptal edilemedi.",
    ],
    [
      "openReferenceLicense",
      (api: DesktopBridge) => api.openReferenceLicense(),
      "Lisans bağlantısı açılamadı.",
    ],
  ])("%s replaces the native message", async (_name, call, text) => {
    const bridge = await open();
    await expect(call(bridge.api)).rejects.toThrow(new Error(text));
  });
});

describe("the close handshake", () => {
  it.each([0, -3, 2.5, "7", null, 2 ** 53])("ignores the epoch %j", async (payload) => {
    const bridge = await open({ close_ready: () => null, close_failed: () => null });
    const callback = vi.fn();
    bridge.api.onBeforeClose(callback);
    bridge.emit("tellora:before-close", payload);
    await flush();
    expect(callback).not.toHaveBeenCalled();
    expect(bridge.commands()).toEqual([]);
  });

  it("accepts only epochs above every earlier one", async () => {
    const bridge = await open({ close_ready: () => null });
    const callback = vi.fn();
    bridge.api.onBeforeClose(callback);
    for (const epoch of [5, 5, 3, 6]) {
      bridge.emit("tellora:before-close", epoch);
      await flush();
    }
    expect(callback).toHaveBeenCalledTimes(2);
    expect(bridge.argsOf("close_ready")).toEqual([{ epoch: 5 }, { epoch: 6 }]);
    expect(bridge.converter.cancel).toHaveBeenCalledTimes(2);
  });

  it("awaits the callbacks in turn and then confirms", async () => {
    const bridge = await open({ close_ready: () => null });
    const order: string[] = [];
    const first = deferred<void>();
    bridge.api.onBeforeClose(async () => {
      order.push("first");
      await first.promise;
      order.push("first done");
    });
    bridge.api.onBeforeClose(() => order.push("second"));
    bridge.emit("tellora:before-close", 1);
    await flush();
    expect(order).toEqual(["first"]);
    expect(bridge.commands()).toEqual([]);
    first.resolve();
    await flush();
    expect(order).toEqual(["first", "first done", "second"]);
    expect(bridge.argsOf("close_ready")).toEqual([{ epoch: 1 }]);
  });

  it("answers close_failed at once without a subscriber", async () => {
    const bridge = await open({ close_failed: () => null });
    bridge.emit("tellora:before-close", 3);
    await flush();
    expect(bridge.commands()).toEqual(["close_failed"]);
    expect(bridge.argsOf("close_failed")).toEqual([{ epoch: 3 }]);
  });

  it.each<[string, () => unknown, Handler]>([
    ["a failing callback", () => Promise.reject(new Error("kaydedilemedi")), () => null],
    ["a refused close_ready", () => undefined, () => Promise.reject(new Error("geç"))],
  ])("turns %s into close_failed", async (_about, callback, closeReady) => {
    const bridge = await open({ close_ready: closeReady, close_failed: () => null });
    bridge.api.onBeforeClose(callback);
    bridge.emit("tellora:before-close", 2);
    await flush();
    expect(bridge.argsOf("close_failed")).toEqual([{ epoch: 2 }]);
  });

  it("sends nothing for an epoch aborted during its callbacks; the next epoch works", async () => {
    const bridge = await open({ close_ready: () => null, close_failed: () => null });
    const aborted = vi.fn();
    bridge.api.onCloseAborted(aborted);
    const running = deferred<void>();
    let calls = 0;
    bridge.api.onBeforeClose(() => (++calls === 1 ? running.promise : undefined));
    bridge.emit("tellora:before-close", 4);
    await flush();
    bridge.emit("tellora:close-aborted");
    running.resolve();
    await flush();
    expect(aborted).toHaveBeenCalledTimes(1);
    expect(bridge.commands()).toEqual([]);
    bridge.emit("tellora:before-close", 5);
    await flush();
    expect(bridge.argsOf("close_ready")).toEqual([{ epoch: 5 }]);
  });

  it("also sends no close_failed for an aborted epoch whose callback failed", async () => {
    const bridge = await open({ close_failed: () => null });
    const running = deferred<void>();
    bridge.api.onBeforeClose(() => running.promise);
    bridge.emit("tellora:before-close", 4);
    await flush();
    bridge.emit("tellora:close-aborted");
    running.reject(new Error("iptal"));
    await flush();
    expect(bridge.commands()).toEqual([]);
  });
});

describe("the workspace", () => {
  it("loads nothing stored as null and a stored workspace rebuilt", async () => {
    expect(await (await open({ load_workspace: () => null })).api.loadWorkspace()).toBeNull();
    const stored = { ...workspace(2), extra: true };
    const bridge = await open({ load_workspace: () => JSON.stringify(stored) });
    expect(await bridge.api.loadWorkspace()).toEqual(workspace(2));
  });

  it.each([
    ["a number", () => 42],
    ["32,000,001 bytes", () => `"${"a".repeat(31_999_999)}"`],
    ["text that is not JSON", () => "{belge"],
    ["a workspace of 101 documents", () => JSON.stringify(workspace(101))],
    ["a native failure", () => Promise.reject(new Error(NATIVE))],
  ])("blocks stores after loading %s", async (_about, answer) => {
    const bridge = await open({ load_workspace: answer, block_workspace: () => null });
    await expect(bridge.api.loadWorkspace()).rejects.toThrow(new Error(READ_ERROR));
    expect(bridge.commands()).toEqual(["load_workspace", "block_workspace"]);
    await expect(bridge.api.saveWorkspace(workspace())).rejects.toThrow(new Error(READ_ERROR));
    expect(bridge.commands()).not.toContain("store_workspace");
  });

  it("stores the checked workspace as compact JSON", async () => {
    const bridge = await open({ store_workspace: () => null });
    await bridge.api.saveWorkspace({ ...workspace(), stray: 1 } as Workspace);
    expect(bridge.argsOf("store_workspace")).toEqual([{ contents: JSON.stringify(workspace()) }]);
  });

  it("copies and serialises a workspace once, at the call", async () => {
    let answer: () => void = () => undefined;
    const bridge = await open({
      store_workspace: () => new Promise<null>((done) => (answer = () => done(null))),
    });
    const live = workspace(3);
    const expected = JSON.stringify(live);
    const clone = vi.spyOn(globalThis, "structuredClone");
    const stringify = vi.spyOn(JSON, "stringify");
    const storing = bridge.api.saveWorkspace(live);
    // The caller goes on editing while the store is on its way.
    live.documents[0]!.title = "Sonra değişti";
    answer();
    await storing;
    const wholeWorkspace = stringify.mock.calls.filter(
      ([value]) => value === Object(value) && "documents" in value,
    );
    expect(wholeWorkspace).toHaveLength(1);
    expect(clone).not.toHaveBeenCalled();
    expect(bridge.argsOf("store_workspace")).toEqual([{ contents: expected }]);
  });

  it("refuses an invalid workspace with its own message, sending nothing", async () => {
    const bridge = await open({ store_workspace: () => null });
    await expect(bridge.api.saveWorkspace({ ...workspace(), version: 2 } as never)).rejects.toThrow(
      "Belge alanı geçersiz.",
    );
    expect(bridge.commands()).toEqual([]);
  });
});

describe("opening documents", () => {
  const own = JSON.stringify({ format: "tellora-document", version: 1, document: makeDocument() });

  it("opens a text file as a new document", async () => {
    const bridge = await open({ open_document: () => ({ name: "Notlar.md", contents: "a\r\nb" }) });
    const opened = await bridge.api.openDocument();
    expect(opened?.warnings).toEqual([]);
    expect(opened?.document).toMatchObject({ id: "yeni-1", title: "Notlar", origin: "imported" });
    expect(opened?.document.delta.ops).toEqual([{ insert: "a\nb\n" }]);
  });

  it("binds an own document file to the new document's id", async () => {
    const bridge = await open({
      open_document: () => ({ name: "Rapor.tlra", contents: own, token: "c0ffee-token_1" }),
      bind_document: () => null,
    });
    const opened = await bridge.api.openDocument();
    expect(opened?.document.id).toBe("yeni-1");
    expect(bridge.argsOf("bind_document")).toEqual([
      { token: "c0ffee-token_1", documentId: "yeni-1" },
    ]);
  });

  it("answers null for a cancelled dialog", async () => {
    expect(await (await open({ open_document: () => null })).api.openDocument()).toBeNull();
  });

  it.each([
    ["a name with a slash", { name: "a/b.txt", contents: "x" }],
    ["a name with a backslash", { name: "a\\b.txt", contents: "x" }],
    ["an empty name", { name: "", contents: "x" }],
    ["a text that also carries bytes", { name: "a.txt", contents: "x", bytes: [1] }],
    ["an unknown extension", { name: "a.rtf", contents: "x" }],
    ["a token on a .json file", { name: "a.json", contents: own, token: "t" }],
    ["a token with a dot", { name: "a.tlra", contents: own, token: "t.1" }],
    ["a broken own file", { name: "a.tlra", contents: "{" }],
    ["contents that are not text", { name: "a.txt", contents: 5 }],
    ["a list", [{ name: "a.txt", contents: "x" }]],
  ])("refuses %s", async (_about, answer) => {
    const bridge = await open({ open_document: () => answer, bind_document: () => null });
    await expect(bridge.api.openDocument()).rejects.toThrow(new Error(FILE_ERROR));
    expect(bridge.commands()).toEqual(["open_document"]);
  });

  it.each([
    ["21 bytes", { name: "a.docx", bytes: Array.from(DOCX_BYTES.slice(0, 21)) }],
    ["no ZIP header", { name: "a.docx", bytes: [1, 2, 3, 4, ...new Array(18).fill(0)] }],
    ["contents", { name: "a.docx", bytes: Array.from(DOCX_BYTES), contents: "" }],
    ["a token", { name: "a.DOCX", bytes: Array.from(DOCX_BYTES), token: "t" }],
  ])("refuses a DOCX answer with %s", async (_about, answer) => {
    const bridge = await open({ open_document: () => answer });
    await expect(bridge.api.openDocument()).rejects.toThrow(new Error(DOCX_OPEN_ERROR));
    expect(bridge.converter.importDocx).not.toHaveBeenCalled();
  });

  it("makes a PDF with an upper-case ending into a document titled by the file", async () => {
    const bridge = await open({ open_document: () => ({ name: "Yıllık Rapor.PDF", bytes: [37] }) });
    bridge.converter.importPdf.mockResolvedValue({ text: "Metin", warnings: ["Sayfa 2 boş."] });
    const opened = await bridge.api.openDocument();
    expect(opened?.warnings).toEqual(["Sayfa 2 boş."]);
    expect(opened?.document).toMatchObject({ title: "Yıllık Rapor", origin: "imported" });
    expect(bridge.converter.importPdf).toHaveBeenCalledWith(new Uint8Array([37]));
  });

  it("checks a converted DOCX document and its warnings", async () => {
    const bridge = await open({
      open_document: () => ({ name: "a.docx", bytes: Array.from(DOCX_BYTES) }),
    });
    bridge.converter.importDocx.mockResolvedValue({ document: makeDocument(), warnings: [] });
    expect((await bridge.api.openDocument())?.document).toEqual(makeDocument());
    bridge.converter.importDocx.mockResolvedValue({ document: makeDocument(), warnings: ["\n"] });
    await expect(bridge.api.openDocument()).rejects.toThrow(new Error(DOCX_OPEN_ERROR));
    bridge.converter.importDocx.mockResolvedValue({ document: { id: "" }, warnings: [] });
    await expect(bridge.api.openDocument()).rejects.toThrow(new Error(DOCX_OPEN_ERROR));
  });

  it("passes the converter's PDF error on only while it still counts", async () => {
    const pdfError = Object.assign(new Error("Bu PDF parola korumalı."), {
      name: "PdfImportError",
      code: "password_required",
    });
    const bridge = await open({ open_document: () => ({ name: "a.pdf", bytes: [1] }) });
    bridge.converter.importPdf.mockRejectedValueOnce(pdfError);
    await expect(bridge.api.openDocument()).rejects.toBe(pdfError);
    const running = deferred();
    bridge.converter.importPdf.mockReturnValueOnce(running.promise);
    const late = bridge.api.openDocument();
    await flush();
    bridge.emit("tellora:before-close", 1);
    running.reject(pdfError);
    await expect(late).rejects.toThrow(new Error(PDF_OPEN_ERROR));
  });

  it("drops a converted document that a close overtook", async () => {
    const bridge = await open({
      open_document: () => ({ name: "a.docx", bytes: Array.from(DOCX_BYTES) }),
      close_failed: () => null,
    });
    const running = deferred();
    bridge.converter.importDocx.mockReturnValue(running.promise);
    const opening = bridge.api.openDocument();
    await flush();
    bridge.emit("tellora:before-close", 1);
    running.resolve({ document: makeDocument(), warnings: [] });
    await expect(opening).rejects.toThrow(new Error(DOCX_OPEN_ERROR));
  });

  it("drops a selection when a close began while the dialog was open", async () => {
    const dialog = deferred();
    const bridge = await open({ open_document: () => dialog.promise, close_failed: () => null });
    const opening = bridge.api.openDocument();
    bridge.emit("tellora:before-close", 1);
    dialog.resolve({ name: "a.txt", contents: "x" });
    await expect(opening).rejects.toThrow(new Error(FILE_ERROR));
    await expect(bridge.api.openDocument()).rejects.toThrow(new Error(FILE_ERROR));
    expect(bridge.argsOf("open_document")).toHaveLength(1);
  });

  it("runs one binary operation at a time", async () => {
    const bridge = await open({
      open_document: () => ({ name: "a.docx", bytes: Array.from(DOCX_BYTES) }),
    });
    const running = deferred();
    bridge.converter.importDocx.mockReturnValueOnce(running.promise);
    const first = bridge.api.openDocument();
    await flush();
    await expect(bridge.api.openDocument()).rejects.toThrow(new Error(FILE_ERROR));
    await expect(bridge.api.printDocument(makeDocument())).rejects.toThrow(new Error(PRINT_ERROR));
    await expect(bridge.api.saveDocument(makeDocument(), "docx", true)).rejects.toThrow(BUSY_ERROR);
    running.resolve({ document: makeDocument(), warnings: [] });
    await first;
    expect(bridge.commands()).toEqual(["open_document"]);
  });

  it("drops a DOCX selection when an export took the slot while the dialog was open", async () => {
    const dialog = deferred();
    const bridge = await open({
      open_document: () => dialog.promise,
      save_docx: () => ({ canceled: false, path: "/b/a.docx" }),
    });
    const exporting = deferred();
    bridge.converter.exportDocx.mockReturnValueOnce(exporting.promise);
    const opening = bridge.api.openDocument();
    const saving = bridge.api.saveDocument(makeDocument(), "docx", true);
    await flush();
    dialog.resolve({ name: "a.docx", bytes: Array.from(DOCX_BYTES) });
    await expect(opening).rejects.toThrow(new Error(FILE_ERROR));
    // the export still holds the slot: no second conversion starts beside it
    expect(bridge.converter.importDocx).not.toHaveBeenCalled();
    await expect(bridge.api.openDocument()).rejects.toThrow(new Error(FILE_ERROR));
    exporting.resolve({ bytes: DOCX_BYTES, warnings: [] });
    await expect(saving).resolves.toMatchObject({ canceled: false, path: "/b/a.docx" });
    expect(bridge.commands()).toEqual(["open_document", "save_docx"]);
  });
});

describe("saving documents", () => {
  it.each([
    ["a save-as text", () => ["tellora", "yes"], INVALID_SAVE],
    ["format rtf", () => ["rtf", true], NOT_AVAILABLE],
    ["a preset of another format", () => ["tellora", true, "apa7"], "şablonu seç"],
    ["an unknown preset", () => ["docx", true, "mla"], "şablonu seç"],
  ])("refuses %s before sending", async (_about, args, message) => {
    const bridge = await open({ save_document: () => ({ canceled: true }) });
    const [format, saveAs, preset] = args() as [never, never, never];
    await expect(bridge.api.saveDocument(makeDocument(), format, saveAs, preset)).rejects.toThrow(
      message,
    );
    expect(bridge.commands()).toEqual([]);
  });

  it("sends the document file with its suggested name", async () => {
    const bridge = await open({ save_document: () => ({ canceled: false, path: "/b/a.tlra" }) });
    const document = makeDocument("Metin\n", { title: "Rapor/2026: son" });
    expect(await bridge.api.saveDocument(document, "tellora")).toEqual({
      canceled: false,
      path: "/b/a.tlra",
    } as never);
    const [args] = bridge.argsOf("save_document");
    expect(args).toMatchObject({
      format: "tellora",
      suggestedName: "Rapor-2026- son",
      documentId: "doc-1",
      saveAs: false,
    });
    expect(JSON.parse(args!.contents as string)).toEqual({
      format: "tellora-document",
      version: 1,
      document,
    });
  });

  it("refuses an answer of the wrong shape", async () => {
    const bridge = await open({ save_document: () => ({ canceled: "no" }) });
    await expect(bridge.api.saveDocument(makeDocument(), "txt", true)).rejects.toThrow(
      new Error(WRITE_ERROR),
    );
  });

  it("exports DOCX through the converter and save_docx", async () => {
    const bridge = await open({ save_docx: () => ({ canceled: false, path: "/b/a.docx" }) });
    bridge.converter.exportDocx.mockResolvedValue({ bytes: DOCX_BYTES, warnings: ["Uyarı."] });
    const document = makeDocument("Metin\n", { title: "a".repeat(150) });
    expect(await bridge.api.saveDocument(document, "docx", true, "apa7")).toEqual({
      canceled: false,
      path: "/b/a.docx",
      warnings: ["Uyarı."],
    });
    expect(bridge.converter.exportDocx).toHaveBeenCalledWith(document, { preset: "apa7" });
    expect(bridge.argsOf("save_docx")).toEqual([
      {
        bytes: Array.from(DOCX_BYTES),
        suggestedName: `${"a".repeat(93)} - APA7`,
        documentId: "doc-1",
      },
    ]);
  });

  it.each([
    ["a converter failure", () => Promise.reject(new Error("zaman aşımı"))],
    ["bytes without a ZIP header", async () => ({ bytes: new Uint8Array(30), warnings: [] })],
    ["bytes as a plain list", async () => ({ bytes: Array.from(DOCX_BYTES), warnings: [] })],
    ["bad warnings", async () => ({ bytes: DOCX_BYTES, warnings: "x" })],
  ])("fails a DOCX export with %s without saving", async (_about, result) => {
    const bridge = await open({ save_docx: () => ({ canceled: true }) });
    bridge.converter.exportDocx.mockImplementation(result);
    await expect(bridge.api.saveDocument(makeDocument(), "docx", true)).rejects.toThrow(
      new Error(WRITE_ERROR),
    );
    expect(bridge.commands()).toEqual([]);
  });

  it("drops a DOCX export that a close overtook", async () => {
    const bridge = await open({ save_docx: () => ({ canceled: true }), close_failed: () => null });
    const running = deferred();
    bridge.converter.exportDocx.mockReturnValue(running.promise);
    const saving = bridge.api.saveDocument(makeDocument(), "docx", true);
    await flush();
    await expect(bridge.api.saveDocument(makeDocument(), "docx", true)).rejects.toThrow(
      new Error(BUSY_ERROR),
    );
    bridge.emit("tellora:before-close", 1);
    expect(bridge.converter.cancel).toHaveBeenCalled();
    running.resolve({ bytes: DOCX_BYTES, warnings: [] });
    await expect(saving).rejects.toThrow(new Error(WRITE_ERROR));
    expect(bridge.commands()).not.toContain("save_docx");
    await expect(bridge.api.saveDocument(makeDocument(), "docx", true)).rejects.toThrow(
      "Belge penceresi kapanıyor.",
    );
  });
});

describe("printing and PDF output", () => {
  it("refuses without print support", async () => {
    const bridge = await open({}, { printAvailable: false });
    await expect(bridge.api.saveDocument(makeDocument(), "pdf", true)).rejects.toThrow(
      new Error(NOT_AVAILABLE),
    );
    await expect(bridge.api.printDocument(makeDocument())).rejects.toThrow(
      new Error(NOT_AVAILABLE),
    );
  });

  it("prints without a suggested name and answers only canceled", async () => {
    const bridge = await open({ output_print_document: () => ({ canceled: false }) });
    expect(await bridge.api.printDocument(makeDocument())).toEqual({ canceled: false });
    expect(bridge.argsOf("output_print_document")).toEqual([
      { html: "<!doctype html><p>sayfa</p>", suggestedName: null },
    ]);
  });

  it.each([
    ["a saved PDF", { canceled: false, path: "/b/a.pdf" }, null],
    ["a cancelled dialog", { canceled: true }, null],
    ["a save without a path", { canceled: false }, PDF_SAVE_ERROR],
    ["an answer of the wrong shape", { path: "/b/a.pdf" }, WRITE_ERROR],
  ])("checks %s", async (_about, answer, failure) => {
    const bridge = await open({ output_print_document: () => answer });
    const saving = bridge.api.saveDocument(makeDocument(), "pdf", true);
    if (failure === null) expect(await saving).toEqual(answer);
    else await expect(saving).rejects.toThrow(new Error(failure));
  });

  it("passes the projection's own message on", async () => {
    const bridge = await open({ output_print_document: () => ({ canceled: false }) });
    await expect(
      bridge.api.printDocument(makeDocument("x", { title: "çok büyük" })),
    ).rejects.toThrow("Yazdırma görünümü güvenli boyut sınırını aşıyor.");
    expect(bridge.commands()).toEqual([]);
  });

  it("holds the binary slot while it prints, so a PDF that was written is not dropped", async () => {
    const printing = deferred();
    const bridge = await open({ output_print_document: () => printing.promise });
    const saving = bridge.api.saveDocument(makeDocument(), "pdf", true);
    await flush();
    await expect(bridge.api.saveDocument(makeDocument(), "docx", true)).rejects.toThrow(BUSY_ERROR);
    await expect(bridge.api.saveInstagramImage(instagramBytes(), "x")).rejects.toThrow(
      INSTAGRAM_ERROR,
    );
    await expect(bridge.api.printDocument(makeDocument())).rejects.toThrow(PRINT_ERROR);
    printing.resolve({ canceled: false, path: "/b/a.pdf" });
    expect(await saving).toEqual({ canceled: false, path: "/b/a.pdf" });
    expect(await bridge.api.printDocument(makeDocument())).toEqual({ canceled: false });
  });

  it("drops a print answer once a close began", async () => {
    const printing = deferred();
    const bridge = await open({
      output_print_document: () => printing.promise,
      close_failed: () => null,
    });
    const result = bridge.api.printDocument(makeDocument());
    bridge.emit("tellora:before-close", 1);
    printing.resolve({ canceled: false });
    await expect(result).rejects.toThrow(new Error(PRINT_ERROR));
  });
});

describe("rich copy and the Instagram image", () => {
  it("refuses a rich copy while closing, before anything is rendered", async () => {
    const bridge = await open({ close_failed: () => null });
    bridge.emit("tellora:before-close", 1);
    await expect(bridge.api.copyDocumentHtml(makeDocument())).rejects.toThrow(
      "Belge penceresi kapanıyor.",
    );
  });

  it("checks the JPEG and the name before sending, then sends the bytes as numbers", async () => {
    const bridge = await open({
      save_instagram_image: (args) => ({
        canceled: false,
        path: `/b/${String(args.suggestedName)}.jpg`,
      }),
    });
    await expect(bridge.api.saveInstagramImage(new Uint8Array([1, 2]), "x")).rejects.toThrow(
      "Instagram görseli 1080 × 1350 boyutunda ve en fazla 8 MB JPEG olmalı.",
    );
    await expect(bridge.api.saveInstagramImage(instagramBytes(), "a".repeat(201))).rejects.toThrow(
      "Instagram görselinin dosya adı geçersiz.",
    );
    expect(bridge.commands()).toEqual([]);
    expect(await bridge.api.saveInstagramImage(instagramBytes(), "..Yaz: gün")).toEqual({
      canceled: false,
      path: "/b/Yaz- gün.jpg",
    });
    const [args] = bridge.argsOf("save_instagram_image");
    expect(args).toEqual({ bytes: Array.from(instagramBytes()), suggestedName: "Yaz- gün" });
  });

  it.each([
    ["a cancelled dialog", { canceled: true }, { canceled: true }],
    ["a save without a path", { canceled: false }, INSTAGRAM_ERROR],
    ["a rejection", new Error(NATIVE), INSTAGRAM_ERROR],
  ])("answers %s", async (_about, answer, expected) => {
    const bridge = await open({
      save_instagram_image: () => {
        if (answer instanceof Error) throw answer;
        return answer;
      },
    });
    const saving = bridge.api.saveInstagramImage(instagramBytes(), "x");
    if (typeof expected === "string") await expect(saving).rejects.toThrow(new Error(expected));
    else expect(await saving).toEqual(expected);
  });
});

describe("update and help calls", () => {
  const state = {
    version: "0.6.9",
    status: "unconfigured",
    message: "Bu paket için imzalı güncelleme kanalı yapılandırılmadı.",
    automatic: false,
    canCheck: false,
    canInstall: false,
  };

  it("checks update answers and arguments", async () => {
    const bridge = await open({
      get_update_state: () => state,
      check_for_updates: () => ({ ...state, version: "1.0" }),
      set_automatic_updates: () => state,
      request_update_install: () => "ignored",
    });
    expect(await bridge.api.getUpdateState()).toEqual(state);
    await expect(bridge.api.checkForUpdates()).rejects.toThrow(new Error(UPDATE_ERROR));
    await expect(bridge.api.setAutomaticUpdates("yes" as never)).rejects.toThrow(UPDATE_ERROR);
    expect(await bridge.api.setAutomaticUpdates(true)).toEqual(state);
    expect(bridge.argsOf("set_automatic_updates")).toEqual([{ enabled: true }]);
    expect(await bridge.api.installUpdate()).toBeUndefined();
  });

  it("checks request ids before cancelling and reads page openings strictly", async () => {
    const bridge = await open({
      cancel_reference: () => null,
      open_reference: (args) => (args.request === "evet" ? true : "true"),
    });
    await expect(bridge.api.cancelReference("kimlik!")).rejects.toThrow(INVALID_AI_INPUT);
    expect(bridge.commands()).toEqual([]);
    await bridge.api.cancelReference("req_1-a");
    expect(bridge.argsOf("cancel_reference")).toEqual([{ id: "req_1-a" }]);
    expect(await bridge.api.openReference("evet")).toBe(true);
    expect(await bridge.api.openReference("hayır")).toBe(false);
  });

  it("refuses the news and Blogger calls without sending", async () => {
    const bridge = await open();
    await expect(bridge.api.news.categories()).rejects.toThrow(new Error(NEWS_ERROR));
    await expect(bridge.api.blogger.cancelConnect()).rejects.toThrow(new Error(BLOGGER_ERROR));
    expect(bridge.commands()).toEqual([]);
  });

  it("sends help questions and lookups as they are and unwraps their envelopes", async () => {
    const value = { answer: "Yanıt", model: "m", cached: false, extra: 1 };
    const bridge = await open({
      ask_help: () => ({ ok: true, value }),
      lookup_reference: () => ({ ok: false, error: { message: "Kaynak araması iptal edildi." } }),
    });
    const question = { requestId: "a", question: "  Kredo nedir?  ", more: [1] };
    expect(await bridge.api.askHelp(question)).toEqual(value);
    expect(bridge.argsOf("ask_help")).toEqual([{ request: question }]);
    await expect(bridge.api.lookupReference("kitap")).rejects.toThrow(
      new Error("Kaynak araması iptal edildi."),
    );
    expect(bridge.argsOf("lookup_reference")).toEqual([{ request: "kitap" }]);
  });

  it.each([
    ["a rejected invocation", () => Promise.reject(new Error("iç hata")), AI_UNREACHABLE],
    ["an envelope of another shape", () => ({ ok: "yes" }), INVALID],
    ["a message with a control", () => ({ ok: false, error: { message: "a\u0007" } }), INVALID],
  ])("turns %s of a help question into its fixed text", async (_, answer, text) => {
    const bridge = await open({ ask_help: answer, lookup_reference: answer });
    await expect(bridge.api.askHelp({})).rejects.toThrow(new Error(text));
    await expect(bridge.api.lookupReference({})).rejects.toThrow(new Error(text));
  });

  it("refuses a help answer that arrives after the bridge was disposed", async () => {
    const held = deferred();
    const bridge = await open({ ask_help: () => held.promise });
    const asking = bridge.api.askHelp({ requestId: "a", question: "soru" });
    bridge.dispose();
    held.resolve({ ok: true, value: { answer: "geç" } });
    await expect(asking).rejects.toThrow(new Error(CLOSED_ERROR));
  });
});

describe("a disposed bridge", () => {
  it("refuses every call without sending and lets go of its subscriptions", async () => {
    const bridge = await open({
      load_workspace: () => null,
      store_workspace: () => null,
      open_document: () => null,
      save_document: () => ({ canceled: true }),
      get_update_state: () => null,
      cancel_help: () => null,
      ask_help: () => ({ ok: true, value: {} }),
      lookup_reference: () => ({ ok: true, value: {} }),
      open_reference_license: () => true,
    });
    bridge.dispose();
    bridge.dispose();
    const calls: Array<() => Promise<unknown>> = [
      () => bridge.api.loadWorkspace(),
      () => bridge.api.saveWorkspace(workspace()),
      () => bridge.api.openDocument(),
      () => bridge.api.saveDocument(makeDocument(), "txt", true),
      () => bridge.api.getUpdateState(),
      () => bridge.api.setAutomaticUpdates(false),
      () => bridge.api.cancelHelp("req-1"),
      () => bridge.api.askHelp({ requestId: "req-1", question: "soru" }),
      () => bridge.api.lookupReference({ requestId: "req-1", kind: "dictionary", query: "a" }),
      () => bridge.api.openReferenceLicense(),
      () => bridge.api.getSettings(),
      () => bridge.api.cancelAI("req-1"),
    ];
    for (const call of calls) await expect(call()).rejects.toThrow(new Error(CLOSED_ERROR));
    expect(bridge.commands()).toEqual([]);
    expect(bridge.listeners.size).toBe(0);
    expect(bridge.converter.dispose).toHaveBeenCalledTimes(1);
    const callback = vi.fn();
    bridge.api.onMenuAction(callback)();
    bridge.emit("tellora:menu", "save");
    expect(callback).not.toHaveBeenCalled();
  });
});
