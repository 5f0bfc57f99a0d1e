// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { loadPageDocument } from "../../../tests/page-document";
import {
  assessDocumentCompatibility,
  isEditableDocumentDelta,
  loadDocumentProjection,
} from "./document-compatibility";
import { createEditor } from "./editor-setup";

const withProto = Object.assign(Object.create({ inherited: true }), { insert: "a\n" });
const withSymbol = { insert: "a\n", [Symbol("x")]: 1 };

describe("isEditableDocumentDelta", () => {
  it.each<[string, unknown, boolean]>([
    ["plain text", { ops: [{ insert: "a\n" }] }, true],
    ["editable formats", { ops: [{ insert: "a", attributes: { bold: true, header: 2 } }] }, true],
    ["a page break", { ops: [{ insert: "\n", attributes: { "page-break": "before" } }] }, true],
    ["no ops", {}, false],
    ["an embed", { ops: [{ insert: { image: "x" } }] }, false],
    ["another key", { ops: [{ insert: "a", retain: 1 }] }, false],
    ["a symbol key", { ops: [withSymbol] }, false],
    ["a class instance", { ops: [withProto] }, false],
    ["a heading level 7", { ops: [{ insert: "\n", attributes: { header: 7 } }] }, false],
    ["a code block named", { ops: [{ insert: "\n", attributes: { "code-block": "js" } }] }, false],
    ["a colour name", { ops: [{ insert: "a", attributes: { color: "red" } }] }, false],
    ["an unknown format", { ops: [{ insert: "a", attributes: { mark: true } }] }, false],
    ["null attributes", { ops: [{ insert: "a", attributes: null }] }, false],
  ])("judges %s", (_about, delta, expected) => {
    expect(isEditableDocumentDelta(delta)).toBe(expected);
  });
});

describe("assessDocumentCompatibility", () => {
  const stored = { ops: [{ insert: "Ab", attributes: { bold: true } }, { insert: "cd\n" }] };

  it.each<[string, unknown, boolean]>([
    ["the same runs", stored, true],
    [
      "runs split differently",
      {
        ops: [
          { insert: "A", attributes: { bold: true } },
          { insert: "b", attributes: { bold: true } },
          { insert: "c" },
          { insert: "d\n" },
        ],
      },
      true,
    ],
    [
      "another format",
      { ops: [{ insert: "Ab", attributes: { italic: true } }, { insert: "cd\n" }] },
      false,
    ],
    [
      "another text",
      { ops: [{ insert: "Ab", attributes: { bold: true } }, { insert: "cx\n" }] },
      false,
    ],
    [
      "more text",
      { ops: [{ insert: "Ab", attributes: { bold: true } }, { insert: "cd\n\n" }] },
      false,
    ],
    [
      "a format moved",
      { ops: [{ insert: "A", attributes: { bold: true } }, { insert: "bcd\n" }] },
      false,
    ],
  ])("compares %s", (_about, rendered, expected) => {
    expect(assessDocumentCompatibility(stored, rendered)).toBe(expected);
  });
});

describe("loadDocumentProjection", () => {
  beforeEach(() => loadPageDocument());

  it.each<[string, { insert: string; attributes?: Record<string, unknown> }[], boolean]>([
    ["formatted text", [{ insert: "Başlık" }, { insert: "\n", attributes: { header: 1 } }], true],
    [
      "a page break",
      [{ insert: "Sonra" }, { insert: "\n", attributes: { "page-break": "before" } }],
      true,
    ],
    [
      "a heading level 7",
      [{ insert: "Başlık" }, { insert: "\n", attributes: { header: 7 } }],
      false,
    ],
    [
      "a named code block",
      [{ insert: "kod" }, { insert: "\n", attributes: { "code-block": "js" } }],
      false,
    ],
    ["a colour name", [{ insert: "renk", attributes: { color: "red" } }, { insert: "\n" }], false],
  ])("shows %s editable or as plain text", (_about, ops, editable) => {
    const editor = createEditor();
    const stored = { ops: structuredClone(ops) };
    expect(loadDocumentProjection(editor, stored)).toBe(editable);
    expect(editor.getText()).toBe(ops.map((op) => op.insert).join(""));
    if (!editable) expect(editor.getContents().ops.every((op) => !op.attributes)).toBe(true);
    // The stored delta is never touched.
    expect(stored).toEqual({ ops });
  });
});
