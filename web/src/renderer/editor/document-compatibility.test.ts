// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { loadPageDocument } from "../../../tests/page-document";
import {
  assessDocumentCompatibility,
  isEditableDocumentDelta,
  loadDocumentProjection,
} from "./document-compatibility";
import { createEditor } from "./editor-setup";
import { FORMAT_SCOPES, isEditableFormatValue } from "../../model/document-formats";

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

describe("every editable value", () => {
  beforeEach(() => loadPageDocument());

  // Each value the editor itself produces, as the document model lists them; colours in both
  // letter cases, since the editor writes them back in its own.
  const values: [string, unknown][] = [
    ...["bold", "italic", "underline", "strike", "blockquote", "code"].map(
      (name): [string, unknown] => [name, true],
    ),
    ...[1, 2, 3, 4, 5, 6].map((level): [string, unknown] => ["header", level]),
    ...["ordered", "bullet", "checked", "unchecked"].map((kind): [string, unknown] => [
      "list",
      kind,
    ]),
    ...["right", "center", "justify"].map((side): [string, unknown] => ["align", side]),
    ...[1, 2, 3, 4, 5, 6, 7, 8].map((level): [string, unknown] => ["indent", level]),
    ["link", "https://örnek.com.tr/yol?a=1"],
    ["link", "MAILTO:ad@ornek.com"],
    ...["small", "large", "huge"].map((size): [string, unknown] => ["size", size]),
    ...["serif", "monospace"].map((font): [string, unknown] => ["font", font]),
    ...["#ff0000", "#FF0000", "#a1B2c3", "#000000"].flatMap((colour): [string, unknown][] => [
      ["color", colour],
      ["background", colour],
    ]),
    ["code-block", "plain"],
    ["code-block", true],
    ["script", "sub"],
    ["script", "super"],
    ["direction", "rtl"],
    ["page-break", "before"],
  ];

  it.each(values)("opens %s %j editable", (name, value) => {
    expect(isEditableFormatValue(name, value)).toBe(true);
    const editor = createEditor();
    const attributes = { [name]: value };
    const ops =
      FORMAT_SCOPES[name as keyof typeof FORMAT_SCOPES] === "block"
        ? [{ insert: "Satır" }, { insert: "\n", attributes }, { insert: "Son\n" }]
        : [{ insert: "Önce " }, { insert: "biçimli", attributes }, { insert: " sonra\n" }];
    expect(loadDocumentProjection(editor, { ops })).toBe(true);
  });
});

describe("pasting", () => {
  beforeEach(() => loadPageDocument());

  // As another word processor puts it on the clipboard.
  const PASTED =
    '<b style="font-weight:normal;" id="docs-internal-guid-1">' +
    '<span style="color:#000000;background-color:transparent;font-weight:700;">Kalın</span>' +
    '<span style="color:black;background-color:rgba(0, 0, 0, 0);"> düz </span>' +
    '<span style="color:#c00000;font-style:italic;">kırmızı</span>' +
    '<a href="https://ornek.com.tr" style="color:rgba(17, 85, 204, 0.5);">bağlantı</a></b>';

  it("drops format values the editor does not make and keeps the rest", () => {
    const editor = createEditor();
    editor.enable(true);
    editor.clipboard.dangerouslyPasteHTML(0, PASTED, "user");
    const contents = editor.getContents();
    expect(editor.getText()).toBe("Kalın düz kırmızıbağlantı\n");
    expect(isEditableDocumentDelta(contents)).toBe(true);
    expect(contents.ops).toEqual([
      { insert: "Kalın", attributes: { color: "#000000", bold: true } },
      { insert: " düz " },
      { insert: "kırmızı", attributes: { color: "#c00000", italic: true } },
      { insert: "bağlantı", attributes: { link: "https://ornek.com.tr" } },
      { insert: "\n" },
    ]);
  });
});
