import Delta from "quill-delta";
import { describe, expect, it } from "vitest";
import { makeDocument } from "../../tests/document-fixtures";
import { buildZip, minimalDocxEntries, type ZipEntry } from "../../tests/zip-builder";
import type { TextOp } from "./document-codec";
import { readPortableDocxArchive } from "./docx-archive";
import { exportDocxPortable } from "./docx-export-model";
import { importDocxPortable, projectDocx } from "./docx-import-model";
import { DOCX_IMPORT_WARNINGS as W } from "./docx-import-warnings";

const NS = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const RELS_NS = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"';

interface Parts {
  body?: string;
  styles?: string;
  numbering?: string;
  rels?: string;
  contentTypes?: string;
  document?: string;
  extra?: ZipEntry[];
}

function docx(parts: Parts): Uint8Array {
  const entries = minimalDocxEntries(parts.body ?? "<w:p/>");
  if (parts.document !== undefined) entries[2]!.data = parts.document;
  if (parts.contentTypes !== undefined) entries[0]!.data = parts.contentTypes;
  if (parts.styles !== undefined) {
    entries.push({ name: "word/styles.xml", data: `<w:styles ${NS}>${parts.styles}</w:styles>` });
  }
  if (parts.numbering !== undefined) {
    entries.push({
      name: "word/numbering.xml",
      data: `<w:numbering ${NS}>${parts.numbering}</w:numbering>`,
    });
  }
  if (parts.rels !== undefined) {
    entries.push({
      name: "word/_rels/document.xml.rels",
      data: `<Relationships ${RELS_NS}>${parts.rels}</Relationships>`,
    });
  }
  return buildZip([...entries, ...(parts.extra ?? [])]);
}

function imported(parts: Parts, name = "Deneme.docx") {
  return importDocxPortable(docx(parts), name);
}

function ops(parts: Parts) {
  return imported(parts).document.delta.ops;
}

const para = (inner: string, pPr = "") => `<w:p>${pPr && `<w:pPr>${pPr}</w:pPr>`}${inner}</w:p>`;
const run = (value: string, rPr = "") =>
  `<w:r>${rPr && `<w:rPr>${rPr}</w:rPr>`}<w:t xml:space="preserve">${value}</w:t></w:r>`;

describe("importDocxPortable", () => {
  it("titles by the file name and marks the document imported with an empty attribution", () => {
    const { document: record, warnings } = imported(
      { body: para(run("Merhaba")) },
      "yol/RAPOR.DOCX",
    );
    expect(record).toMatchObject({
      title: "RAPOR",
      language: "auto",
      origin: "imported",
      attribution: { version: 1, contributions: [], tokens: [] },
      delta: { ops: [{ insert: "Merhaba\n" }] },
    });
    expect(warnings).toEqual([]);
  });

  it.each([
    ["yol/Rapor\uffff.docx", "Rapor\ufffd"],
    [`${"a".repeat(199)}😀.docx`, "a".repeat(199)],
  ])("makes the title of %s one every output can carry", (name, title) => {
    expect(imported({ body: para(run("x")) }, name).document.title).toBe(title);
  });

  it("gives an empty body a single newline", () => {
    expect(ops({ body: "" })).toEqual([{ insert: "\n" }]);
  });

  it.each<[string, string, Record<string, unknown> | undefined, string[]]>([
    ["size 21 becomes small", '<w:sz w:val="21"/>', { size: "small" }, [W.font]],
    ["size 30 stays default", '<w:sz w:val="30"/>', undefined, [W.font]],
    ["size 48 becomes large", '<w:sz w:val="48"/>', { size: "large" }, [W.font]],
    ["size 60 is huge", '<w:sz w:val="60"/>', { size: "huge" }, []],
    ["double underline", '<w:u w:val="double"/>', { underline: true }, [W.styles]],
    ["underline none", '<w:u w:val="none"/>', undefined, []],
    ["bold off", '<w:b/><w:b w:val="0"/>', undefined, []],
    ["a serif font", '<w:rFonts w:ascii="Cambria"/>', { font: "serif" }, []],
    ["a mono font", '<w:rFonts w:hAnsi="Consolas"/>', { font: "monospace" }, []],
    ["an unknown font", '<w:rFonts w:ascii="Comic"/>', undefined, [W.font]],
    ["a theme font", '<w:rFonts w:asciiTheme="minorHAnsi"/>', undefined, [W.font]],
    ["a colour", '<w:color w:val="FF0000"/>', { color: "#ff0000" }, []],
    ["a theme colour", '<w:color w:val="x" w:themeColor="accent1"/>', undefined, [W.styles]],
    ["a shading", '<w:shd w:val="clear" w:fill="00FF00"/>', { background: "#00ff00" }, []],
    ["a highlight", '<w:highlight w:val="yellow"/>', { background: "#ffff00" }, []],
    ["an odd highlight", '<w:highlight w:val="darkRed"/>', undefined, [W.styles]],
    ["superscript", '<w:vertAlign w:val="superscript"/>', { script: "super" }, []],
    ["an unknown run property", "<w:outline/>", undefined, [W.styles]],
  ])("run: %s", (_about, rPr, attributes, warnings) => {
    const result = imported({ body: para(run("x", rPr)) });
    expect(result.document.delta.ops[0]).toEqual(
      attributes === undefined ? { insert: "x\n" } : { insert: "x", attributes },
    );
    expect(result.warnings).toEqual(warnings);
  });

  const styles =
    '<w:style w:type="paragraph" w:styleId="H2"><w:name w:val="heading 2"/></w:style>' +
    '<w:style w:type="paragraph" w:styleId="Q"><w:name w:val="Quote"/></w:style>' +
    '<w:style w:type="paragraph" w:styleId="H1"><w:name w:val="Heading 1"/></w:style>' +
    '<w:style w:type="paragraph" w:styleId="Loop"><w:name w:val="Loop"/><w:basedOn w:val="Loop"/></w:style>';
  const numbering =
    '<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl>' +
    '<w:lvl w:ilvl="1"><w:numFmt w:val="lowerRoman"/></w:lvl></w:abstractNum>' +
    '<w:num w:numId="7"><w:abstractNumId w:val="1"/></w:num>';

  it.each<[string, string, Record<string, unknown> | undefined, string[]]>([
    ["Heading 2", '<w:pStyle w:val="H2"/>', { header: 2 }, []],
    ["Quote", '<w:pStyle w:val="Q"/>', { blockquote: true }, []],
    [
      "a list item styled Heading 1",
      '<w:pStyle w:val="H1"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val="7"/></w:numPr>',
      { list: "bullet" },
      [W.styles],
    ],
    [
      "a second level in roman numbers",
      '<w:numPr><w:ilvl w:val="1"/><w:numId w:val="7"/></w:numPr>',
      { list: "ordered", indent: 1 },
      [W.lists],
    ],
    ["numId 0", '<w:numPr><w:numId w:val="0"/></w:numPr>', undefined, []],
    ["an unknown numId", '<w:numPr><w:numId w:val="9"/></w:numPr>', undefined, [W.lists]],
    ["a style based on itself", '<w:pStyle w:val="Loop"/>', undefined, [W.styles]],
    ["an unknown style", '<w:pStyle w:val="Nope"/>', undefined, [W.styles]],
    ["centred", '<w:jc w:val="center"/>', { align: "center" }, []],
    ["both", '<w:jc w:val="both"/>', { align: "justify" }, []],
    ["end", '<w:jc w:val="end"/>', { align: "right" }, []],
    ["right to left", "<w:bidi/>", { align: "right", direction: "rtl" }, []],
    ["an odd alignment", '<w:jc w:val="distribute"/>', undefined, [W.paragraph]],
    ["indent 720", '<w:ind w:left="720"/>', { indent: 2 }, []],
    ["indent 500", '<w:ind w:left="500" w:hanging="1"/>', { indent: 1 }, [W.paragraph]],
    ["outline level 0", '<w:outlineLvl w:val="0"/>', { header: 1 }, []],
    ["a spacing", '<w:spacing w:after="200"/>', undefined, [W.paragraph]],
  ])("paragraph: %s", (_about, pPr, attributes, warnings) => {
    const result = imported({ body: para(run("x"), pPr), styles, numbering });
    const line = result.document.delta.ops.find((op) => op.insert.endsWith("\n"));
    expect(line).toEqual(
      attributes === undefined ? { insert: "x\n" } : { insert: "\n", attributes },
    );
    expect(result.warnings).toEqual(warnings);
  });

  it("takes table text as paragraphs, keeps inserted text and drops deleted text", () => {
    const body =
      `<w:tbl><w:tr><w:tc>${para(run("hücre"))}</w:tc></w:tr></w:tbl>` +
      para(`<w:del>${run("silindi")}</w:del><w:ins>${run("eklendi")}</w:ins>`);
    const result = imported({ body });
    expect(result.document.delta.ops).toEqual([{ insert: "hücre\neklendi\n" }]);
    expect(result.warnings).toEqual([W.tables, W.annotations]);
  });

  it("splits a paragraph at a page break and carries the break to the next line", () => {
    const body = para(`${run("Önce")}<w:r><w:br w:type="page"/></w:r>${run("Sonra")}`);
    expect(ops({ body })).toEqual([
      { insert: "Önce\nSonra" },
      { insert: "\n", attributes: { "page-break": "before" } },
    ]);
  });

  it("puts a page break on its own paragraph onto the next one", () => {
    const body = para('<w:r><w:br w:type="page"/></w:r>') + para(run("Sonra"));
    expect(ops({ body })).toEqual([
      { insert: "Sonra" },
      { insert: "\n", attributes: { "page-break": "before" } },
    ]);
  });

  it.each([
    [
      "at the end of the cover's paragraph",
      para(run("Kapak") + '<w:r><w:br w:type="page"/></w:r>'),
    ],
    ["in a paragraph of its own", para(run("Kapak")) + para('<w:r><w:br w:type="page"/></w:r>')],
  ])("keeps empty paragraphs after a page break %s", (_about, cover) => {
    const body = cover + para("") + para("") + para(run("Bölüm"));
    expect(ops({ body })).toEqual([
      { insert: "Kapak\n" },
      { insert: "\n", attributes: { "page-break": "before" } },
      { insert: "\nBölüm\n" },
    ]);
  });

  it("reads a non-breaking hyphen as U+2011 and a soft hyphen as U+00AD", () => {
    const body = para(
      '<w:r><w:t>26</w:t><w:noBreakHyphen/><w:t xml:space="preserve">jährige Ver</w:t>' +
        "<w:softHyphen/><w:t>suche</w:t></w:r>",
    );
    const result = imported({ body });
    expect(result.document.delta.ops).toEqual([{ insert: "26\u2011jährige Ver\u00adsuche\n" }]);
    expect(result.warnings).toEqual([]);
  });

  // Word writes a drop cap as a framed paragraph of its own holding the enlarged letter.
  const dropCap = (kind: string, pPr = "") =>
    para(
      run("D", '<w:position w:val="-5"/><w:sz w:val="106"/>'),
      `${pPr}<w:framePr w:dropCap="${kind}" w:lines="3" w:wrap="around" w:vAnchor="text" w:hAnchor="text"/>`,
    );
  it.each<[string, string, unknown[]]>([
    [
      "a drop cap joins the paragraph after it, without its size",
      dropCap("drop") + para(run("rop cap."), '<w:jc w:val="center"/>') + para(run("Sonra")),
      [
        { insert: "Drop cap." },
        { insert: "\n", attributes: { align: "center" } },
        { insert: "Sonra\n" },
      ],
    ],
    [
      "a drop cap in the margin joins too",
      dropCap("margin") + para(run("rop cap.")),
      [{ insert: "Drop cap.\n" }],
    ],
    [
      "a frame that is no drop cap stays a paragraph",
      dropCap("none") + para(run("rop")),
      [{ insert: "D", attributes: { size: "huge" } }, { insert: "\nrop\n" }],
    ],
    ["a drop cap ending the body ends a line", dropCap("drop"), [{ insert: "D\n" }]],
    [
      "a drop cap after a page break passes the break on",
      para(run("Kapak") + '<w:r><w:br w:type="page"/></w:r>') +
        dropCap("drop") +
        para(run("rop cap.")),
      [{ insert: "Kapak\nDrop cap." }, { insert: "\n", attributes: { "page-break": "before" } }],
    ],
    [
      "a drop cap starting a page passes its break on",
      dropCap("drop", "<w:pageBreakBefore/>") + para(run("rop cap.")),
      [{ insert: "Drop cap." }, { insert: "\n", attributes: { "page-break": "before" } }],
    ],
  ])("%s", (_about, body, expected) => {
    expect(ops({ body })).toEqual(expected);
  });

  it("drops hidden runs unless vanish is switched off", () => {
    const result = imported({
      body: para(run("gizli", "<w:vanish/>") + run("görünür", '<w:vanish w:val="0"/>')),
    });
    expect(result.document.delta.ops).toEqual([{ insert: "görünür\n" }]);
    expect(result.warnings).toEqual([W.hidden]);
  });

  it("keeps web links, drops file links and keeps their text", () => {
    const rels =
      '<Relationship Id="r1" Type="http://x/hyperlink" Target="https://ornek.org/ş" TargetMode="External"/>' +
      '<Relationship Id="r2" Type="http://x/hyperlink" Target="file:///etc/passwd" TargetMode="External"/>' +
      '<Relationship Id="r3" Type="http://x/hyperlink" Target="https://a:b@ornek.org/"/>';
    const body = para(
      `<w:hyperlink r:id="r1" xmlns:r="r">${run("iyi")}</w:hyperlink>` +
        `<w:hyperlink r:id="r2" xmlns:r="r">${run(" dosya")}</w:hyperlink>`,
    );
    const result = imported({ body, rels });
    expect(result.document.delta.ops).toEqual([
      { insert: "iyi", attributes: { link: "https://ornek.org/ş" } },
      { insert: " dosya\n" },
    ]);
    expect(result.warnings).toEqual([W.links]);
  });

  it.each<[string, Parts, string]>([
    [
      "content types naming macros, whatever the body",
      {
        contentTypes:
          '<Types><Override ContentType="application/vnd.ms-word.document.macroEnabled.main+xml wordprocessingml.document.main+xml"/></Types>',
      },
      "Makro veya ActiveX içeren belgeler desteklenmiyor.",
    ],
    [
      "a vbaProject.bin entry",
      { extra: [{ name: "word/vbaProject.bin", data: "x" }] },
      "Makro veya ActiveX içeren belgeler desteklenmiyor.",
    ],
    [
      "another main namespace",
      { document: '<w:document xmlns:w="urn:x"><w:body/></w:document>' },
      "Desteklenen Word DOCX belge türü bulunamadı.",
    ],
    ["no body", { document: `<w:document ${NS}/>` }, "DOCX belge gövdesi bulunamadı."],
    [
      "a repeated style id",
      { styles: '<w:style w:styleId="A"/><w:style w:styleId="A"/>' },
      "DOCX stil sayısı veya kimliği geçersiz.",
    ],
    [
      "2,049 styles",
      {
        styles: Array.from({ length: 2049 }, (_, i) => `<w:style w:styleId="s${i}"/>`).join(""),
      },
      "DOCX stil sayısı veya kimliği geçersiz.",
    ],
    [
      "a named entity in the styles",
      { styles: "<w:style>&copy;</w:style>" },
      "DOCX XML varlık veya DTD içeriği desteklenmiyor.",
    ],
  ])("refuses %s", (_about, parts, refusal) => {
    expect(() => imported(parts)).toThrow(refusal);
  });

  it("warns for headers, comments, images and embeddings by entry name, images once", () => {
    const extra = [
      "word/header1.xml",
      "word/comments.xml",
      "word/media/a.png",
      "word/media/b.png",
      "word/embeddings/o.bin",
    ].map((name) => ({ name, data: "x" }));
    expect(imported({ body: para(run("x")), extra }).warnings).toEqual([
      W.layout,
      W.annotations,
      W.images,
      W.objects,
    ]);
  });

  it("reads a document its own DOCX writer made without warnings", async () => {
    const record = makeDocument("", {
      delta: {
        ops: [
          { insert: "Kapak" },
          { insert: "\n" },
          { insert: "madde" },
          { insert: "\n", attributes: { list: "bullet" } },
          { insert: "bir" },
          { insert: "\n", attributes: { list: "ordered" } },
          { insert: "bağ", attributes: { link: "https://ornek.org/" } },
          { insert: "\n", attributes: { blockquote: true } },
          { insert: "Bölüm" },
          { insert: "\n", attributes: { "page-break": "before" } },
        ],
      },
      pageLayout: { width: 16838, height: 11906, top: 1417, right: 1417, bottom: 1417, left: 1417 },
    });
    const { bytes } = await exportDocxPortable(record);
    const result = importDocxPortable(bytes, "Deneme.docx");
    expect(result.warnings).toEqual([]);
    expect(result.document.pageLayout).toEqual(record.pageLayout);
  });

  // The export writes headings in the writer's heading styles; what those styles carry comes
  // back on every heading of the program's own file.
  it.each<[string, TextOp[]]>([
    ...[1, 2, 3, 4, 5, 6].map((level): [string, TextOp[]] => [
      `heading ${level}`,
      [{ insert: "Başlık" }, { insert: "\n", attributes: { header: level } }],
    ]),
    [
      "headings with their own formats",
      [
        { insert: "Kırmızı", attributes: { color: "#c00000" } },
        { insert: " büyük", attributes: { size: "huge", bold: true } },
        { insert: "\n", attributes: { header: 1 } },
        { insert: "Eğik", attributes: { italic: true, font: "serif" } },
        { insert: "\n", attributes: { header: 4, align: "center" } },
      ],
    ],
  ])("reads %s of its own DOCX back as written, without warnings", async (_about, heading) => {
    const ops = [...heading, { insert: "Gövde metni\n" }];
    const { bytes } = await exportDocxPortable(makeDocument("", { delta: { ops } }));
    const result = importDocxPortable(bytes, "Başlıklar.docx");
    const original = new Delta(ops);
    expect(new Delta(result.document.delta.ops).slice(0, original.length())).toEqual(original);
    expect(result.warnings).toEqual([]);
  });

  const notes = (kind: "footnote" | "endnote", inner: string) => ({
    name: `word/${kind}s.xml`,
    data: `<w:${kind}s ${NS}>${inner}</w:${kind}s>`,
  });
  const separators = (kind: "footnote" | "endnote") =>
    `<w:${kind} w:type="separator" w:id="-1">${para("<w:r><w:separator/></w:r>")}</w:${kind}>` +
    `<w:${kind} w:type="continuationSeparator" w:id="0">${para("<w:r><w:continuationSeparator/></w:r>")}</w:${kind}>`;
  // Numbering 2 restarts at 5 but no paragraph uses it.
  const overriding = (override: string) =>
    '<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum>' +
    `<w:num w:numId="1"><w:abstractNumId w:val="1"/>${override}</w:num>` +
    '<w:num w:numId="2"><w:abstractNumId w:val="1"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="5"/></w:lvlOverride></w:num>';
  const listItem = para(run("madde"), '<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>');
  const section = (inner: string) =>
    `<w:sectPr><w:pgSz w:w="11906" w:h="16838" w:orient="portrait"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="708" w:footer="708" w:gutter="0"/>${inner}</w:sectPr>`;
  it.each<[string, Parts, string[]]>([
    [
      "note parts holding only separators",
      {
        extra: [notes("footnote", separators("footnote")), notes("endnote", separators("endnote"))],
      },
      [],
    ],
    [
      "a footnote beyond the separators",
      {
        extra: [
          notes(
            "footnote",
            separators("footnote") + `<w:footnote w:id="1">${para(run("not"))}</w:footnote>`,
          ),
        ],
      },
      [W.annotations],
    ],
    [
      "an endnote of the normal type",
      {
        extra: [
          notes("endnote", `<w:endnote w:type="normal" w:id="1">${para(run("not"))}</w:endnote>`),
        ],
      },
      [W.annotations],
    ],
    [
      "a used list restarting at 1",
      {
        body: listItem,
        numbering: overriding(
          '<w:lvlOverride w:ilvl="0"><w:startOverride w:val="1"/></w:lvlOverride>',
        ),
      },
      [],
    ],
    [
      "a used list restarting at 3",
      {
        body: listItem,
        numbering: overriding(
          '<w:lvlOverride w:ilvl="0"><w:startOverride w:val="3"/></w:lvlOverride>',
        ),
      },
      [W.lists],
    ],
    [
      "a used list with a redefined level",
      {
        body: listItem,
        numbering: overriding(
          '<w:lvlOverride w:ilvl="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl></w:lvlOverride>',
        ),
      },
      [W.lists],
    ],
    [
      "settings that change nothing",
      {
        body:
          para(run("x")) +
          section('<w:pgNumType/><w:cols w:space="708"/><w:docGrid w:linePitch="360"/>'),
      },
      [],
    ],
    ["two columns", { body: para(run("x")) + section('<w:cols w:num="2"/>') }, [W.layout]],
    [
      "page numbers from 5",
      { body: para(run("x")) + section('<w:pgNumType w:start="5"/>') },
      [W.layout],
    ],
    [
      "a line grid",
      { body: para(run("x")) + section('<w:docGrid w:type="lines" w:linePitch="360"/>') },
      [W.layout],
    ],
    [
      "line numbers",
      { body: para(run("x")) + section('<w:lnNumType w:countBy="1"/>') },
      [W.layout],
    ],
  ])("warns only for losses: %s", (_about, parts, warnings) => {
    expect(imported(parts).warnings).toEqual(warnings);
  });

  it("reads the page layout of the body's section", () => {
    const section =
      '<w:sectPr><w:pgSz w:w="16838" w:h="11906"/><w:pgMar w:top="1417" w:right="1417" w:bottom="1417" w:left="1417" w:gutter="0"/></w:sectPr>';
    const result = imported({ body: para(run("x")) + section });
    expect(result.document.pageLayout).toEqual({
      width: 16838,
      height: 11906,
      top: 1417,
      right: 1417,
      bottom: 1417,
      left: 1417,
    });
    expect(result.warnings).toEqual([]);
    const odd = imported({ body: '<w:sectPr><w:pgSz w:w="100" w:h="100"/><w:cols/></w:sectPr>' });
    expect(odd.document.pageLayout).toBeUndefined();
    expect(odd.warnings).toEqual([W.layout]);
  });

  it("refuses a text over 2,000,000 units", () => {
    // No deadline here: a loaded machine must not turn this into the time-out's refusal.
    const chunk = "a".repeat(1_000_000);
    const archive = readPortableDocxArchive(
      docx({ body: para(run(chunk)) + para(run(chunk)) }),
      Infinity,
    );
    const environment = { newId: () => "yeni", now: () => "2026-01-05T09:30:00.000Z" };
    expect(() => projectDocx(archive, "a.docx", environment, Infinity)).toThrow(
      "DOCX metni veya biçim yoğunluğu Tellora sınırını aşıyor.",
    );
  });
});
