import { describe, expect, it } from "vitest";
import { emptyAttribution } from "./attribution";
import { recordContribution } from "./attribution-recording";
import {
  exportDocument,
  importDocument,
  isNativeDocumentName,
  measureJsonText,
  utf8ByteLength,
  validateDocument,
  validatePageLayout,
  validateWorkspace,
  type Document,
} from "./document-codec";
import { isEditableFormatValue, storedFormatValueError } from "./document-formats";
import { validateExportPreset } from "./export-presets";
import { languageLabel } from "./languages";
import { makeDocument, recorded, TIME } from "../../tests/document-fixtures";

const environment = { newId: () => "new-id", now: () => "2026-02-01T00:00:00.000Z" };
const source = {
  id: "haber_1",
  title: "Deprem haberi",
  sourceName: "Gazete",
  sourceUrl: "https://example.org/haber/1",
  publishedAt: "2026-01-04T08:00:00+03:00",
};

function withOps(ops: unknown[]): unknown {
  return { ...makeDocument(), delta: { ops } };
}

describe("validateDocument", () => {
  it("drops unknown keys and writes keys in their fixed order", () => {
    const shuffled = {
      newsSources: [source],
      extra: true,
      attribution: emptyAttribution(),
      language: "tr",
      origin: "created",
      updatedAt: TIME,
      createdAt: TIME,
      delta: { ops: [{ attributes: { bold: true }, insert: "a\n", extra: 1 }], other: 2 },
      title: "Başlık",
      id: "doc-1",
      pageLayout: { left: 1440, bottom: 1440, right: 1440, top: 1440, height: 15840, width: 12240 },
    };
    const record = validateDocument(shuffled);
    expect(Object.keys(record)).toEqual([
      "id",
      "title",
      "delta",
      "createdAt",
      "updatedAt",
      "origin",
      "pageLayout",
      "language",
      "attribution",
      "newsSources",
    ]);
    expect(record.delta).toEqual({ ops: [{ insert: "a\n", attributes: { bold: true } }] });
    expect(Object.keys(record.pageLayout!)).toEqual([
      "width",
      "height",
      "top",
      "right",
      "bottom",
      "left",
    ]);
  });

  it.each([
    ["an id with an underscore", { id: "a_b" }, "Belge kimliği geçersiz."],
    ["an id of 81 characters", { id: "a".repeat(81) }, "Belge kimliği geçersiz."],
    [
      "a title of 201 units",
      { title: "a".repeat(201) },
      "Belge adı en fazla 200 karakter olabilir.",
    ],
    ["a date that is no date", { updatedAt: "dün" }, "Belge tarihi geçersiz."],
    ["an unknown language", { language: "xx" }, "Belgenin metin dili geçersiz."],
    ["an unknown origin", { origin: "copied" }, "Belge kaynağı geçersiz."],
    ["ops that are no array", { delta: { ops: {} } }, "Belge içeriği geçersiz veya çok büyük."],
    [
      "50,001 operations",
      { delta: { ops: Array(50001).fill({ insert: "" }) } },
      "Belge içeriği geçersiz veya çok büyük.",
    ],
    [
      "an embedded object",
      { delta: { ops: [{ insert: { image: "x" } }] } },
      "Bu sürüm yalnız metin belgelerini açabilir.",
    ],
    [
      "text over two million units",
      { delta: { ops: [{ insert: "a".repeat(1_000_001) }, { insert: "a".repeat(1_000_000) }] } },
      "Belge iki milyon karakter sınırını aşıyor.",
    ],
    [
      "attributes that are an array",
      { delta: { ops: [{ insert: "a", attributes: [] }] } },
      "Metin biçimi geçersiz.",
    ],
    [
      "a null attribute value",
      { delta: { ops: [{ insert: "a", attributes: { bold: null } }] } },
      "Desteklenmeyen metin biçimi.",
    ],
    [
      "an unknown format",
      { delta: { ops: [{ insert: "a", attributes: { image: "x" } }] } },
      "Desteklenmeyen metin biçimi.",
    ],
    [
      "a string of 2,049 units",
      { delta: { ops: [{ insert: "a", attributes: { font: "a".repeat(2049) } }] } },
      "Metin biçimi çok uzun.",
    ],
    [
      "an infinite number",
      { delta: { ops: [{ insert: "a", attributes: { indent: Infinity } }] } },
      "Metin biçimi geçersiz.",
    ],
    [
      "an ftp link",
      { delta: { ops: [{ insert: "a", attributes: { link: "ftp://x" } }] } },
      "Bağlantı adresi geçersiz.",
    ],
    [
      "a bad page layout before a bad attribution",
      { pageLayout: {}, attribution: null, newsSources: null },
      "Sayfa düzeni geçersiz.",
    ],
    [
      "a bad attribution before bad news sources",
      { attribution: null, newsSources: null },
      "AI katkı geçmişi geçersiz veya çok büyük.",
    ],
    [
      "bad news sources",
      { newsSources: null },
      "Haber kaynakları geçersiz veya belge sınırını aşıyor.",
    ],
  ])("refuses %s", (_, overrides, message) => {
    expect(() => validateDocument({ ...makeDocument(), ...overrides })).toThrow(message);
  });

  it.each([
    ["a named colour", { color: "red" }],
    ["a mailto link", { link: "mailto:ad@example.org" }],
    ["an upper-case https link", { link: "HTTPS://example.org" }],
    ["an empty attributes object", {}],
  ])("stores %s unchanged", (_, attributes) => {
    const record = validateDocument(withOps([{ insert: "a\n", attributes }]));
    expect(record.delta.ops[0]!.attributes).toEqual(attributes);
  });

  it("refuses a token past the end of the text", () => {
    const attribution = recordContribution(emptyAttribution(), recorded("c", "abc"), 0, "abc");
    expect(() => validateDocument({ ...makeDocument("ab"), attribution })).toThrow(
      "AI katkısının metin aralığı geçersiz.",
    );
  });
});

describe("validatePageLayout", () => {
  const letter = { width: 12240, height: 15840, top: 1440, right: 1440, bottom: 1440, left: 1440 };
  it.each([
    ["content exactly one inch wide", { ...letter, right: 9360 }, true],
    ["content under one inch wide", { ...letter, right: 9361 }, false],
    ["content under one inch high", { ...letter, top: 7200, bottom: 7201 }, false],
    ["a value over 31,680", { ...letter, width: 31681 }, false],
    ["a fraction", { ...letter, top: 1440.5 }, false],
    ["an extra key", { ...letter, gutter: 0 }, false],
    ["a missing key", { width: 12240, height: 15840, top: 0, right: 0, bottom: 0 }, false],
  ])("%s", (_, layout, valid) => {
    if (valid) expect(validatePageLayout(layout)).toEqual(layout);
    else expect(() => validatePageLayout(layout)).toThrow("Sayfa düzeni geçersiz.");
  });
});

describe("validateWorkspace", () => {
  const documents = (count: number): Document[] =>
    Array.from({ length: count }, (_, i) => makeDocument("a\n", { id: `doc-${i}` }));

  it.each([
    ["100 documents", { version: 1, activeId: "doc-0", documents: documents(100) }, undefined],
    [
      "an empty workspace with any activeId",
      { version: 1, activeId: "yok", documents: [] },
      undefined,
    ],
    [
      "101 documents",
      { version: 1, activeId: "doc-0", documents: documents(101) },
      "Belge alanı geçersiz.",
    ],
    ["version 2", { version: 2, activeId: "", documents: [] }, "Belge alanı geçersiz."],
    [
      "a repeated id",
      { version: 1, activeId: "doc-0", documents: [...documents(1), ...documents(1)] },
      "Belge listesi tutarsız.",
    ],
    [
      "an activeId naming nothing",
      { version: 1, activeId: "x", documents: documents(1) },
      "Belge listesi tutarsız.",
    ],
    [
      "a text over 32,000,000 bytes",
      {
        version: 1,
        activeId: "doc-0",
        documents: Array.from({ length: 17 }, (_, i) =>
          makeDocument("ş".repeat(1_000_000), { id: `doc-${i}` }),
        ),
      },
      "Yerel belge alanı doldu. Belgelerini dosyaya kaydet.",
    ],
  ])("%s", (_, workspace, message) => {
    if (message === undefined)
      expect(validateWorkspace(workspace).documents).toHaveLength(workspace.documents.length);
    else expect(() => validateWorkspace(workspace)).toThrow(message);
  });
});

describe("importDocument", () => {
  it.each([
    ["notlar.md", "Satır 1\r\nSatır 2\r\n", "notlar", "Satır 1\nSatır 2\n"],
    ["ESKI.TXT", "bir\rüç", "ESKI", "bir\nüç\n"],
    ["rapor.Markdown", "", "rapor", "\n"],
    ["kitap.txt.bak", "x\n", "kitap.txt.bak", "x\n"],
  ])("reads %s as plain text", (name, contents, title, insert) => {
    expect(importDocument(contents, name, environment)).toEqual({
      id: "new-id",
      title,
      delta: { ops: [{ insert }] },
      createdAt: "2026-02-01T00:00:00.000Z",
      updatedAt: "2026-02-01T00:00:00.000Z",
      origin: "imported",
      attribution: emptyAttribution(),
    });
  });

  it.each([
    ["cuts a long name to 200 units", `${"a".repeat(250)}.txt`, "a".repeat(200)],
    ["never halves a pair at the cut", `${"a".repeat(199)}😀b.md`, "a".repeat(199)],
    ["shows a non-character of a name as U+FFFD", "Not\uffff.txt", "Not\ufffd"],
    [
      "shows every control of a name as U+FFFD",
      "a\u0001\tb\u007f\u0085\u009fc.md",
      "a\ufffd\ufffdb\ufffd\ufffd\ufffdc",
    ],
  ])("%s in the title", (_about, name, title) => {
    expect(importDocument("x", name, environment).title).toBe(title);
  });

  it.each([
    [
      "a file over 8,000,000 bytes",
      "ş".repeat(4_000_001),
      "a.txt",
      "Dosya bu sürüm için çok büyük.",
    ],
    [
      "text over two million units",
      "a".repeat(2_000_000),
      "a.txt",
      "Belge iki milyon karakter sınırını aşıyor.",
    ],
    ["an own file that is no JSON", "{", "a.tlra", "Tellora dosyası okunamadı."],
    [
      "an own file of another format",
      '{"format":"x","version":1}',
      "a.tellora",
      "Desteklenmeyen Tellora dosyası.",
    ],
    [
      "a JSON file of version 2",
      '{"format":"tellora-document","version":2}',
      "a.JSON",
      "Desteklenmeyen Tellora dosyası.",
    ],
  ])("refuses %s", (_, contents, name, message) => {
    expect(() => importDocument(contents, name, environment)).toThrow(message);
  });

  it("accepts an own file whose version is written 1.0", () => {
    const text = exportDocument(makeDocument(), "tellora").replace(
      '"version": 1,',
      '"version": 1.0,',
    );
    expect(importDocument(text, "a.tlra", environment).id).toBe("new-id");
  });
});

describe("exportDocument", () => {
  const attribution = recordContribution(emptyAttribution(), recorded("c", "Yapay"), 0, "Yapay");
  const rich = validateDocument({
    ...makeDocument(),
    title: "Çok dilli \ud800 başlık",
    delta: {
      ops: [
        { insert: "Yapay zekâ" },
        { insert: " haber", attributes: { link: source.sourceUrl, bold: true } },
        { insert: "\n", attributes: { header: 1 } },
        { insert: 'Tırnak " ters \\ sekme \t\u0000 son\n' },
      ],
    },
    origin: "created",
    pageLayout: { width: 12240, height: 15840, top: 1440, right: 1440, bottom: 1440, left: 1440 },
    language: "tr",
    attribution,
    newsSources: [source],
  });

  it("keeps every field but the id through export and import, the title made safe", () => {
    const text = exportDocument(rich, "tellora");
    expect(importDocument(text, "belge.tlra", environment)).toEqual({
      ...rich,
      id: "new-id",
      title: "Çok dilli \ufffd başlık",
    });
  });

  it("writes the same two-space text with a final line feed every time", () => {
    const first = exportDocument(rich, "tellora");
    expect(exportDocument(JSON.parse(first).document, "tellora")).toBe(first);
    expect(first).toBe(
      `${JSON.stringify({ format: "tellora-document", version: 1, document: rich }, null, 2)}\n`,
    );
    expect(first).toContain('"title": "Çok dilli \\ud800 başlık"');
  });

  it("lists visible news sources after the plain text", () => {
    expect(exportDocument(rich, "txt")).toBe(
      'Yapay zekâ haber\nTırnak " ters \\ sekme \t\u0000 son\n\nCorVellan ile oluşturuldu · AI katkısı (model-a)\n' +
        "\nHaber kaynakları\nDeprem haberi — Gazete · 2026-01-04 — https://example.org/haber/1\n",
    );
  });

  it("leaves out a source whose link is gone from the text", () => {
    const unlinked = { ...makeDocument("düz metin\n"), newsSources: [source] };
    expect(exportDocument(unlinked, "txt")).toBe("düz metin\n");
  });

  it("writes the Instagram caption for the instagram preset", () => {
    const record = makeDocument("Kısa bir metin.\n", { title: "Başka", origin: "created" });
    expect(exportDocument(record, "txt", "instagram")).toBe(
      "Başka\n\nKısa bir metin.\n\nCorVellan ile oluşturuldu",
    );
  });

  it.each([
    ["a docx preset for txt", "txt", "imrad"],
    ["the instagram preset for tellora", "tellora", "instagram"],
    ["an unknown preset", "txt", "yok"],
  ] as const)("refuses %s", (_, format, preset) => {
    expect(() => exportDocument(makeDocument(), format, preset)).toThrow(
      "Bu dosya biçimi için geçerli bir dışa aktarma şablonu seç.",
    );
  });

  it("refuses a file over 8,000,000 bytes", () => {
    const ops = Array.from({ length: 4 }, () => ({ insert: "\u0001".repeat(400_000) }));
    expect(() => exportDocument({ ...makeDocument(), delta: { ops } }, "tellora")).toThrow(
      "Belge dosyası sekiz MB sınırını aşıyor. İçeriği birkaç belgeye ayır.",
    );
  });
});

describe("small rules", () => {
  it.each([
    ["belge.tlra", true],
    ["BELGE.Tellora", true],
    [".tlra", false],
    ["belge.tlra.txt", false],
    ["belge", false],
  ])("isNativeDocumentName(%s)", (name, expected) => {
    expect(isNativeDocumentName(name)).toBe(expected);
  });

  it.each([
    ["", 0],
    ["aş", 3],
    ["€", 3],
    ["😀", 4],
    ["\ud800", 3],
    ["\udc00\ud800", 6],
  ])("utf8ByteLength(%j)", (text, bytes) => {
    expect(utf8ByteLength(text)).toBe(bytes);
  });

  it.each([
    ["bold", true, undefined, true],
    ["header", 7, undefined, false],
    ["color", "#A0b1C2", undefined, true],
    ["color", "rgb(0,0,0)", undefined, false],
    ["code-block", "plain", undefined, true],
    ["link", "javascript:x", "unsafe-link", false],
    ["link", 5, "unsafe-link", false],
    ["size", "a".repeat(2049), "string-too-long", false],
    ["indent", NaN, "non-finite-number", false],
    ["bold", null, "unsupported-value", false],
    ["image", true, "unsupported-format", false],
  ])("format %s = %j", (name, value, error, editable) => {
    expect(storedFormatValueError(name, value)).toBe(error);
    expect(isEditableFormatValue(name, value)).toBe(editable);
  });

  it("labels languages and checks presets", () => {
    expect(languageLabel("auto")).toBe("Otomatik");
    expect(languageLabel("zh")).toBe("Çince");
    expect(validateExportPreset(undefined, "pdf")).toBeUndefined();
    expect(validateExportPreset("elsevier-ai", "docx")?.suffix).toBe("AI-Beyan");
  });

  it.each([
    [null, 1, 0],
    [[], 1, 1],
    [{}, 1, 1],
    [{ a: [1, { b: null }], c: "x" }, 6, 3],
    // Brackets, commas, quotes and backslashes inside keys and strings are text.
    [{ "k,[": 'a"]{,\\', l: [[], {}], "\\": "}" }, 6, 3],
    [["ş😀", "\ud800", "€\n"], 4, 1],
    [[[[[[]]]], 1.5e300, true], 7, 5],
  ])("measureJsonText(%j)", (value, values, depth) => {
    const text = JSON.stringify(value);
    expect(measureJsonText(text)).toEqual({ bytes: Buffer.byteLength(text), values, depth });
  });
});
