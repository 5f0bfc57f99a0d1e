import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { emptyAttribution } from "./attribution";
import type { Document, TextOp } from "./document-codec";
import { readPortableDocxArchive } from "./docx-archive";
import { DOCX_EXPORT_WARNINGS as W, exportDocxPortable } from "./docx-export-model";

function doc(ops: TextOp[], extra: Partial<Document> = {}): Document {
  return {
    id: "belge-1",
    title: "Başlık",
    delta: { ops },
    createdAt: "2026-01-05T09:30:00.000Z",
    updatedAt: "2026-01-05T09:30:00.000Z",
    origin: "created",
    language: "tr",
    attribution: emptyAttribution(),
    ...extra,
  };
}

async function exported(record: Document, preset?: string) {
  const { bytes, warnings } = await exportDocxPortable(record, preset);
  const xml = readPortableDocxArchive(bytes).xml.get("word/document.xml")!;
  return { bytes, warnings, xml };
}

/** The visible text of each paragraph of the body, with its style id. */
function paragraphs(xml: string): { style: string | undefined; text: string }[] {
  const body = xml.slice(xml.indexOf("<w:body>"));
  return [...body.matchAll(/<w:p>(.*?)<\/w:p>|<w:p\/>/gs)].map((match) => ({
    style: /<w:pStyle w:val="([^"]+)"/.exec(match[1] ?? "")?.[1],
    text: [...(match[1] ?? "").matchAll(/<w:t(?: [^>]*)?>([^<]*)<\/w:t>/g)]
      .map((t) => t[1])
      .join(""),
  }));
}

describe("exportDocxPortable", () => {
  it("writes the outline of an empty article under the default title", async () => {
    const { xml, warnings } = await exported(doc([{ insert: "\n" }], { title: "" }), "apa7");
    const lines = paragraphs(xml);
    expect(lines[0]).toEqual({ style: undefined, text: "Makale başlığı" });
    expect(lines.slice(1, 15).map((line) => line.text)).toEqual(
      ["Özet", "Anahtar kelimeler", "Giriş", "Yöntem", "Bulgular", "Tartışma", "Kaynakça"].flatMap(
        (heading) => [heading, ""],
      ),
    );
    expect(lines[1]!.style).toBe("Heading1");
    expect(warnings).toEqual([W.article, W.basic]);
    const english = await exported(doc([{ insert: "\n" }], { title: "", language: "en" }), "ieee");
    expect(paragraphs(english.xml).map((line) => line.text)).toContain("Index Terms");
    expect(paragraphs(english.xml)[0]!.text).toBe("Article title");
  });

  it("does not repeat the title in an article body, and keeps article words plain without a preset", async () => {
    const record = doc([{ insert: "Başlık\nÖzet\nMetin.\n" }]);
    const article = paragraphs((await exported(record, "imrad")).xml);
    expect(article.map((line) => line.text).slice(0, 3)).toEqual(["Başlık", "Özet", "Metin."]);
    expect(article[1]!.style).toBe("Heading1");
    const plain = paragraphs((await exported(record)).xml);
    expect(plain.slice(0, 3)).toEqual([
      { style: undefined, text: "Başlık" },
      { style: undefined, text: "Özet" },
      { style: undefined, text: "Metin." },
    ]);
  });

  it.each<[string, Partial<Document>, string | undefined, string]>([
    [
      "a landscape page",
      {
        pageLayout: {
          width: 16838,
          height: 11906,
          top: 1000,
          right: 1000,
          bottom: 1000,
          left: 1000,
        },
      },
      undefined,
      '<w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/>',
    ],
    [
      "the document's page under elsevier-ai",
      { pageLayout: { width: 12240, height: 15840, top: 700, right: 700, bottom: 700, left: 700 } },
      "elsevier-ai",
      '<w:pgSz w:w="12240" w:h="15840" w:orient="portrait"/>',
    ],
    [
      "A4 under imrad whatever the document says",
      { pageLayout: { width: 12240, height: 15840, top: 700, right: 700, bottom: 700, left: 700 } },
      "imrad",
      '<w:pgSz w:w="11906" w:h="16838" w:orient="portrait"/>',
    ],
    ["two columns under ieee", {}, "ieee", '<w:cols w:space="360" w:num="2"/>'],
  ])("%s", async (_about, extra, preset, fragment) => {
    const { xml } = await exported(doc([{ insert: "Metin\n" }], extra), preset);
    expect(xml).toContain(fragment);
  });

  it("numbers separate ordered lists separately and turns check lists into bullets", async () => {
    const item = { insert: "\n", attributes: { list: "ordered" } };
    const { xml, warnings } = await exported(
      doc([
        { insert: "bir" },
        item,
        { insert: "iki" },
        item,
        { insert: "ara\nüç" },
        item,
        { insert: "görev" },
        { insert: "\n", attributes: { list: "checked" } },
        { insert: "görev" },
        { insert: "\n", attributes: { list: "unchecked" } },
      ]),
    );
    const ids = [...xml.matchAll(/<w:numId w:val="(\d+)"\/>/g)].map((match) => match[1]);
    expect(ids).toHaveLength(5);
    expect(ids[0]).toBe(ids[1]);
    expect(ids[2]).not.toBe(ids[0]);
    expect(warnings.filter((text) => text === W.checklist)).toHaveLength(1);
  });

  it("drops unsafe links and refused formats, keeping the text", async () => {
    const { xml, warnings } = await exported(
      doc([
        { insert: "kullanıcı", attributes: { link: "https://ad@ornek.org/" } },
        { insert: " boşluk", attributes: { link: "https://ornek .org/" } },
        { insert: " iyi", attributes: { link: "https://ornek.org/" } },
        { insert: " renk\r\n", attributes: { color: "red" } },
      ]),
    );
    expect(paragraphs(xml)[0]!.text).toBe("kullanıcı boşluk iyi renk");
    expect(xml.match(/<w:hyperlink/g)).toHaveLength(1);
    expect(warnings).toEqual([W.basic, W.formats, W.lineBreaks, W.link]);
  });

  it.each([
    ["a title with U+0007", doc([{ insert: "x\n" }], { title: "a\u0007" })],
    ["a title with U+FFFE", doc([{ insert: "x\n" }], { title: "a\ufffe" })],
    ["10,001 lines", doc([{ insert: "\n".repeat(10_001) }])],
  ])("fails on %s", async (_about, record) => {
    await expect(exportDocxPortable(record)).rejects.toThrow();
  });

  it("passes 10,000 lines", async () => {
    await expect(exportDocxPortable(doc([{ insert: "\n".repeat(10_000) }]))).resolves.toBeTruthy();
  });

  it("is read by python-docx with styles, lists, links, the legend, the news and APA's header", async () => {
    const source = {
      id: "haber-1",
      title: "Deprem haberi",
      sourceName: "Gazete",
      sourceUrl: "https://haber.example.org/1",
      publishedAt: null,
    };
    const record = doc(
      [
        { insert: "Giriş" },
        { insert: "\n", attributes: { header: 1 } },
        { insert: "Kalın", attributes: { bold: true } },
        { insert: " ve " },
        { insert: "bağlantı", attributes: { link: "https://ornek.org/" } },
        { insert: "\nbir\n", attributes: {} },
        { insert: "\n", attributes: { list: "ordered" } },
        { insert: "haber", attributes: { link: source.sourceUrl } },
        { insert: "\n" },
      ],
      { newsSources: [source] },
    );
    const { bytes } = await exported(record, "apa7");
    const folder = mkdtempSync(join(tmpdir(), "tellora-docx-"));
    try {
      const file = join(folder, "belge.docx");
      writeFileSync(file, bytes);
      const script = `
import docx, json, sys
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
s = d.sections[0]
print(json.dumps({
  "styles": [p.style.name for p in d.paragraphs],
  "texts": ["".join(t.text or "" for t in p._p.iter(qn("w:t"))) for p in d.paragraphs],
  "links": [r.target_ref for r in d.part.rels.values() if r.reltype.endswith("/hyperlink")],
  "width": s.page_width, "header": s.header.paragraphs[0]._p.xml.count("PAGE"),
}))`;
      const read = JSON.parse(
        execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }),
      );
      expect(read.styles).toContain("Heading 1");
      expect(read.texts).toContain("CorVellan ile oluşturuldu");
      expect(read.texts).toContain("Haber kaynakları");
      expect(read.texts).toContain("Deprem haberi — Gazete");
      expect(read.links).toEqual(expect.arrayContaining(["https://ornek.org/", source.sourceUrl]));
      expect(read.width).toBe(12240 * 635);
      expect(read.header).toBeGreaterThan(0);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
