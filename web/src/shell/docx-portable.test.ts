import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { makeDocument } from "../../tests/document-fixtures";
import { buildZip, minimalDocxEntries } from "../../tests/zip-builder";
import { answerDocxRequest } from "./docx-portable";

describe("answerDocxRequest", () => {
  it.each([
    [null],
    [{ operation: "export" }],
    [{ ticket: 0, operation: "export" }],
    [{ ticket: 1 }],
  ])("answers nothing to %j", async (message) => {
    expect(await answerDocxRequest(message)).toBeNull();
  });

  it.each([
    [{ ticket: 2, operation: "rename" }],
    [{ ticket: 2, operation: "import", bytes: [80, 75, 3, 4], name: "a.docx" }],
    [{ ticket: 2, operation: "import", bytes: new Uint8Array(30), name: "a.txt" }],
    [{ ticket: 2, operation: "import", bytes: new Uint8Array(30), name: "a.docx" }],
    [{ ticket: 2, operation: "export", document: { id: "" } }],
  ])("answers conversion_failed to %j, without the reason", async (message) => {
    expect(await answerDocxRequest(message)).toEqual({
      message: { ticket: 2, ok: false, code: "conversion_failed" },
      transfer: [],
    });
  });

  it("names the one reason that leaves the worker: a character no output can carry", async () => {
    const document = makeDocument("Renkli \u001b[31mçıktı\u001b[0m\n");
    expect(await answerDocxRequest({ ticket: 3, operation: "export", document })).toEqual({
      message: { ticket: 3, ok: false, code: "unsafe_character" },
      transfer: [],
    });
  });

  it("imports a package and exports a document with its buffer transferred", async () => {
    const imported = await answerDocxRequest({
      ticket: 4,
      operation: "import",
      bytes: buildZip(minimalDocxEntries()),
      name: "Mektup.docx",
    });
    expect(imported?.message).toMatchObject({ ticket: 4, ok: true, result: { warnings: [] } });
    const exported = await answerDocxRequest({
      ticket: 5,
      operation: "export",
      document: makeDocument("Merhaba\n"),
      preset: "ieee",
    });
    const result = (exported?.message as { result: { bytes: Uint8Array } }).result;
    expect(exported?.transfer).toEqual([result.bytes.buffer]);
  });
});

// The native archive check reads these back (validate_docx_archive on every file).
const folder = process.env.TELLORA_PAGE_CORPUS;
describe.runIf(folder !== undefined)("the page corpus", () => {
  it("holds a DOCX export of each kind", async () => {
    mkdirSync(folder!, { recursive: true });
    const document = makeDocument("Başlık\nÖzet\nMetin.\n");
    for (const preset of [undefined, "imrad", "apa7", "ieee", "elsevier-ai"]) {
      const reply = await answerDocxRequest({ ticket: 1, operation: "export", document, preset });
      const { bytes } = (reply?.message as { result: { bytes: Uint8Array } }).result;
      writeFileSync(join(folder!, `export-${preset ?? "plain"}.docx`), bytes);
    }
  });
});
