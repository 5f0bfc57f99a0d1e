// The documents family over a fake transport: the close handshake, the workspace and
// opening files.

import { afterEach, describe, expect, it, vi } from "vitest";
import type { Workspace } from "../../model/document-codec";
import { deferred } from "../../../tests/deferred";
import { makeDocument } from "../../../tests/document-fixtures";
import {
  DOCX_BYTES,
  flush,
  NATIVE,
  open,
  workspace,
  type Handler,
} from "../../../tests/fake-bridge";
import {
  BUSY_ERROR,
  DOCX_OPEN_ERROR,
  FILE_ERROR,
  PDF_OPEN_ERROR,
  PRINT_ERROR,
  READ_ERROR,
} from "./checks";
import { replacedCharactersWarning } from "../../model/unsafe-characters";
import { hasVectors, readVectors } from "../../../tests/vectors";
import { NativeMessage } from "./frame";

afterEach(() => {
  vi.restoreAllMocks();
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

  it("opens a file whose name holds controls, each shown as U+FFFD in the title", async () => {
    const name = "Rapor\u0007 \u0085son\u007f.txt";
    const bridge = await open({ open_document: () => ({ name, contents: "metin" }) });
    const opened = await bridge.api.openDocument();
    expect(opened?.document.title).toBe("Rapor\ufffd \ufffdson\ufffd");
    expect(opened?.document.delta.ops).toEqual([{ insert: "metin\n" }]);
  });

  it.each([
    [
      "Renkler.md",
      "```\n\u001b[31mkırmızı\u001b[0m\n```\n",
      "```\n\ufffd[31mkırmızı\ufffd[0m\n```\n",
      2,
    ],
    ["Günlük.TXT", "a\u0000b\tc\u000c\r\n\ufffe", "a\ufffdb\tc\ufffd\n\ufffd\n", 3],
    ["Düz.txt", "sekme\tve\u0085satır\n", "sekme\tve\u0085satır\n", 0],
  ])(
    "shows what no output can carry in %s as U+FFFD, counted",
    async (name, contents, text, count) => {
      const bridge = await open({ open_document: () => ({ name, contents }) });
      const opened = await bridge.api.openDocument();
      expect(opened?.document.delta.ops).toEqual([{ insert: text }]);
      expect(opened?.warnings).toEqual(
        count === 0 ? [] : [replacedCharactersWarning(count, "file")],
      );
    },
  );

  // The native side reads the same cases: the page shows what it answers.
  const shared = hasVectors("opened-text.json")
    ? readVectors<{
        about: string;
        name: string;
        native: string | null;
        contents?: string;
        shown?: string;
        page: string | null;
      }>("opened-text.json")
    : [];
  it.each(shared.map((c) => [c.about, c] as const))(
    "opens %s as the shared vectors say",
    async (_, c) => {
      const bridge = await open({
        open_document: () => {
          if (c.native !== null) throw new NativeMessage(c.native);
          return { name: c.name, contents: c.contents };
        },
      });
      if (c.page !== null) {
        await expect(bridge.api.openDocument()).rejects.toThrow(c.page);
        return;
      }
      const opened = await bridge.api.openDocument();
      expect(opened?.document.delta.ops).toEqual([{ insert: c.shown ?? c.contents }]);
    },
  );

  it("opens an own document file as it was written", async () => {
    const held = makeDocument("Yapıştırılmış \u001b metin\n");
    const contents = JSON.stringify({ format: "tellora-document", version: 1, document: held });
    const bridge = await open({ open_document: () => ({ name: "Rapor.tlra", contents }) });
    const opened = await bridge.api.openDocument();
    expect(opened?.document.delta).toEqual(held.delta);
    expect(opened?.warnings).toEqual([]);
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
