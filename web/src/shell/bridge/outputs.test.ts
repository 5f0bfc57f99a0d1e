// The outputs family over a fake transport: saving and exporting documents, printing and
// PDF output, the rich copy and the Instagram image.

import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/deferred";
import { makeDocument } from "../../../tests/document-fixtures";
import { DOCX_BYTES, flush, instagramBytes, NATIVE, open } from "../../../tests/fake-bridge";
import {
  BUSY_ERROR,
  INSTAGRAM_ERROR,
  INVALID_SAVE,
  NOT_AVAILABLE,
  PDF_SAVE_ERROR,
  PRINT_ERROR,
  WRITE_ERROR,
} from "./checks";

// The print path is tested around a renderer that answers a small page; the projection has
// its own tests.
vi.mock("../../model/print-document", async (original) => ({
  ...(await original<typeof import("../../model/print-document")>()),
  renderPrintDocument: (document: { title: string }) => {
    if (document.title === "çok büyük")
      throw new Error("Yazdırma görünümü güvenli boyut sınırını aşıyor.");
    return "<!doctype html><p>sayfa</p>";
  },
}));

afterEach(() => {
  vi.restoreAllMocks();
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
