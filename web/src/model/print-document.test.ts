import { describe, expect, it } from "vitest";
import { emptyAttribution, type Attribution } from "./attribution";
import { recordContribution } from "./attribution-recording";
import type { Document, TextOp } from "./document-codec";
import { projectDocument, renderBloggerDocument } from "./print-document";
import { CSS, sourcePrefix } from "./print-markup";
import {
  BLOGGER_MAX_HTML,
  OUTPUT_LIMIT_ERRORS,
  PRINT_MAX_HTML,
  type ProjectionTarget,
} from "./print-targets";
import { utf8ByteLength } from "./text-rules";
import { makeDocument, recorded, request } from "../../tests/document-fixtures";
import { everyConstructDocument, OpsBuilder } from "../../tests/output-fixtures";
import { outcome } from "../../tests/vectors";

function doc(ops: TextOp[], overrides: Partial<Document> = {}): Document {
  return makeDocument("", { delta: { ops }, ...overrides });
}

/** The blocks between <main> and </main> of a document target. */
function blocks(html: string): string {
  return html.slice(html.indexOf("<main>") + 6, html.indexOf("</main>"));
}

function legend(html: string): string {
  return html.slice(html.indexOf("<footer"), html.indexOf("</footer>") + 9);
}

/** A document with AI text "Yapay metin." after "İnsan. " made by `models` in turn. */
function attributed(presentation: Attribution["presentation"], models = ["model-a"]): Document {
  let text = "";
  let attribution = emptyAttribution();
  models.forEach((model, i) => {
    const ai = `Yapay metin ${i}.`;
    text += "İnsan. ";
    attribution = recordContribution(
      attribution,
      recorded(`c${i}`, ai, { model }),
      text.length,
      ai,
    );
    text += `${ai} `;
  });
  return makeDocument(`${text}\n`, { attribution: { ...attribution, presentation } });
}

describe("blocks", () => {
  it("writes an empty document as one empty paragraph and a legend of the program alone", () => {
    const html = projectDocument(doc([], { origin: "created" }), "print").html;
    expect(blocks(html)).toBe("<p><br></p>");
    expect(legend(html)).toBe(
      '<footer class="source-legend" aria-label="Kaynak bilgisi"><p>CorVellan ile oluşturuldu</p></footer>',
    );
  });

  it("closes text without a final newline as a plain paragraph", () => {
    const html = projectDocument(
      doc([{ insert: "a\n", attributes: {} }, { insert: "son" }]),
      "print",
    );
    expect(blocks(html.html)).toBe("<p>a</p><p>son</p>");
  });

  it("writes a list and header line as a list item and notes the lost format", () => {
    const html = projectDocument(
      doc([{ insert: "x" }, { insert: "\n", attributes: { list: "bullet", header: 2 } }]),
      "html",
    ).html;
    expect(blocks(html)).toBe("<ul><li>x</li></ul>");
    expect(legend(html)).toContain(
      '<p class="compatibility-note">Bazı eski biçimler HTML görünümünde gösterilemedi. Düzenlenebilir asıl belge Tellora dosyasıdır.</p>',
    );
  });

  it("numbers ordered lists across indents until another block ends the run", () => {
    const item = (text: string, indent?: number): TextOp[] => [
      { insert: text },
      { insert: "\n", attributes: indent ? { list: "ordered", indent } : { list: "ordered" } },
    ];
    const ops = [
      ...item("a"),
      ...item("b"),
      ...item("c", 1),
      ...item("d"),
      { insert: "ara\n" },
      ...item("e"),
    ];
    expect(blocks(projectDocument(doc(ops), "print").html)).toBe(
      '<ol start="1"><li>a</li><li>b</li></ol><ol class="indent-1" start="1"><li>c</li></ol>' +
        '<ol start="3"><li>d</li></ol><p>ara</p><ol start="1"><li>e</li></ol>',
    );
  });

  it("drops links with credentials or white space but keeps their text", () => {
    for (const link of ["https://ad:parola@example.org/", "https://example.org/a b"]) {
      const html = projectDocument(doc([{ insert: "metin", attributes: { link } }]), "html").html;
      expect(blocks(html)).toBe("<p>metin</p>");
      expect(html).toContain("compatibility-note");
    }
    expect(
      outcome(() =>
        projectDocument(doc([{ insert: "x", attributes: { link: "ftp://a" } }]), "print"),
      ),
    ).toBe("Yazdırılacak belgenin biçimleri geçersiz.");
  });

  it("writes classes in documents and inline styles in fragments", () => {
    const ops: TextOp[] = [
      { insert: "x", attributes: { font: "serif", size: "huge", code: true } },
      { insert: "\n", attributes: { align: "center", indent: 2, "page-break": "before" } },
      { insert: "y" },
      { insert: "\n", attributes: { list: "checked" } },
    ];
    expect(blocks(projectDocument(doc(ops), "print").html)).toBe(
      '<p class="align-center indent-2" style="break-before:page"><span class="font-serif size-huge"><code>x</code></span></p>' +
        '<ul><li class="checked">y</li></ul>',
    );
    expect(renderBloggerDocument(doc(ops)).html).toContain(
      '<p style="text-align:center;margin-inline-start:6em"><span style="font-family:Georgia,serif;font-size:2.5em;font-family:monospace"><code>x</code></span></p>' +
        '<ul style="list-style-type:none"><li>☑ y</li></ul>',
    );
    expect(renderBloggerDocument(doc(ops)).html).not.toContain("class=");
  });

  it("gives a blank title, an automatic language and NUL their output forms", () => {
    const record = makeDocument("a\u0000b\n", { title: "   ", language: "auto" });
    const print = projectDocument(record, "print");
    expect(print.title).toBe("Başlıksız belge");
    expect(print.html).toContain('<html lang="und">');
    expect(print.html).toContain("<title>Başlıksız belge</title>");
    expect(print.html).toContain('<h1 class="document-title">Başlıksız belge</h1>');
    expect(print.html).toContain("a\u0000b");
    expect(projectDocument(record, "html").html).toContain("a\ufffdb");
    const clipboard = projectDocument(record, "clipboard");
    expect(clipboard.html).toContain("a\ufffdb");
    expect(clipboard.text).toBe("Başlıksız belge\n\na\ufffdb\n\nCorVellan ile düzenlendi\n");
  });

  it("writes the page layout in points into document targets", () => {
    const pageLayout = {
      width: 12240,
      height: 15841,
      top: 1440,
      right: 1441,
      bottom: 720,
      left: 0,
    };
    const html = projectDocument(makeDocument("a\n", { pageLayout }), "print").html;
    expect(html).toContain(`${CSS}@page{size:612pt 792.05pt;margin:72pt 72.05pt 36pt 0pt}</style>`);
    const bad = makeDocument("a\n", { pageLayout: { ...pageLayout, left: 11000 } });
    expect(outcome(() => projectDocument(bad, "print"))).toBe("Sayfa düzeni geçersiz.");
    expect(outcome(() => projectDocument(bad, "blogger"))).toBeNull();
  });
});

describe("attribution", () => {
  it("underlines AI runs for print and colours them elsewhere, dropping their own colour", () => {
    const record = attributed("color");
    const ops = record.delta.ops;
    ops[0] = { insert: ops[0]!.insert, attributes: { color: "#112233" } };
    expect(blocks(projectDocument(record, "print").html)).toBe(
      '<p><span style="color:#112233">İnsan. </span><span class="origin" style="--origin:#7451b8"><span style="color:#112233">Yapay metin 0.</span></span><span style="color:#112233"> </span></p>',
    );
    expect(blocks(projectDocument(record, "html").html)).toBe(
      '<p><span style="color:#112233">İnsan. </span><span style="color:#7451b8">Yapay metin 0.</span><span style="color:#112233"> </span></p>',
    );
    expect(legend(projectDocument(record, "html").html)).toContain(
      'AI katkısı (<span class="swatch" style="--origin:#7451b8"></span>model-a)',
    );
  });

  it("picks custom, palette and gray colours", () => {
    const nine = Array.from({ length: 9 }, (_, i) => `m${i}`);
    const record = attributed("color", nine);
    record.attribution!.modelColors = { m0: "#ABCDEF", m1: "#12345", m2: "red" };
    const html = projectDocument(record, "html").html;
    const colours = [...blocks(html).matchAll(/color:(#[0-9a-fA-F]+)/g)].map((m) => m[1]);
    expect(colours).toEqual([
      "#ABCDEF",
      "#2178a0",
      "#ac4c68",
      "#258474",
      "#b26a28",
      "#5969bf",
      "#8b4c97",
      "#567a32",
      "#7451b8",
    ]);
    const gray = (models: string[]) =>
      [
        ...blocks(projectDocument(attributed("gray", models), "html").html).matchAll(
          /color:(#\w+)/g,
        ),
      ].map((m) => m[1]);
    expect(gray(["a"])).toEqual(["#626262"]);
    expect(gray(["a", "b"])).toEqual(["#464646", "#808080"]);
  });

  it("numbers credits for print and clipboard, links notes for Blogger and HTML", () => {
    const record = everyConstructDocument("footnote");
    const print = projectDocument(record, "print").html;
    expect(print).toContain('Yapay zekâ bu cümleyi yazdı.<sup class="source-marker">[1]</sup>');
    expect(legend(print)).toContain(
      "<p>CorVellan ile oluşturuldu · AI katkısı ([1] Yazar Model, Kaynak) · Çeviri ([2] ceviri-model)</p>",
    );
    const clipboard = projectDocument(record, "clipboard");
    expect(clipboard.text).toContain("Yapay zekâ bu cümleyi yazdı.[1]");
    expect(clipboard.text).toContain(
      "AI katkısı ([1] Yazar Model, Kaynak) · Çeviri ([2] ceviri-model)",
    );
    expect(clipboard.text.endsWith("— https://haber.example.org/yazi/7?k=ş\n")).toBe(true);
    const prefix = sourcePrefix(record.id);
    const html = projectDocument(record, "html").html;
    expect(html).toContain(
      `<sup class="source-marker"><span id="${prefix}-ref-1"><a href="#${prefix}-note-1" class="source-fallback">[1]</a><button type="button" class="source-popover-trigger" popovertarget="${prefix}-popup-1" aria-label="Kaynak 1 ayrıntıları">[1]</button></span></sup>`,
    );
    expect(legend(html)).toContain(
      `<span id="${prefix}-note-2">[2] Çeviri (ceviri-model) · Kaynak modelleri Kaynak <a href="#${prefix}-ref-2" aria-label="Metindeki 2 numaralı dipnota dön">↩</a></span>`,
    );
    expect(html).toContain(
      `<div id="${prefix}-popup-2" class="source-popover" popover="auto" role="group" aria-label="Kaynak 2 ayrıntıları"><p><strong>[2] Çeviri (ceviri-model)</strong></p>`,
    );
    const blogger = renderBloggerDocument(record).html;
    expect(blogger).toContain(
      `<a href="#${prefix}-note-1" title="Yazar Model">[1]</a></span></sup>`,
    );
    expect(blogger).not.toContain("popover");
  });

  it("puts the anchor id on the first marker of a contribution only", () => {
    const b = new OpsBuilder();
    b.add("Önce ");
    const first = b.add("yapay bir");
    b.add("\n");
    b.add("arada ");
    const second = b.add("yapay iki");
    b.add("\n");
    let attribution = emptyAttribution();
    attribution = recordContribution(attribution, recorded("c", "yapay bir"), first, "yapay bir");
    attribution.tokens.push({
      id: "c_x",
      contributionId: "c",
      original: "yapay iki",
      start: second,
      end: second + 9,
    });
    const record = doc(b.ops, { attribution: { ...attribution, presentation: "footnote" } });
    const html = projectDocument(record, "html").html;
    expect(html.match(/-ref-1"/g)).toHaveLength(2); // one anchor id, one back link
    expect(html.match(/<sup class="source-marker">/g)).toHaveLength(2);
  });
});

describe("input checks", () => {
  const contributions = Array.from({ length: 2001 }, (_, i) => recorded(`c${i}`, "x"));
  it.each<[string, unknown, string]>([
    ["no document", null, "Yazdırılacak belge başlığı geçersiz."],
    [
      "a title of 201 units",
      makeDocument("a", { title: "a".repeat(201) }),
      "Yazdırılacak belge başlığı geçersiz.",
    ],
    [
      "an unknown language",
      makeDocument("a", { language: "xx" as never }),
      "Yazdırılacak belge dili geçersiz.",
    ],
    ["no ops", { ...makeDocument("a"), delta: {} }, "Yazdırılacak belge çok yoğun veya geçersiz."],
    [
      "50,001 ops",
      doc(Array.from({ length: 50_001 }, () => ({ insert: "a" }))),
      "Yazdırılacak belge çok yoğun veya geçersiz.",
    ],
    [
      "an embed",
      doc([{ insert: { image: "x" } as never }]),
      "Bu yazdırma sürümü yalnız metin belgelerini destekler.",
    ],
    [
      "2,000,001 units of text",
      doc([{ insert: "a".repeat(2_000_000) }, { insert: "b" }]),
      "Yazdırılacak belge iki milyon karakter sınırını aşıyor.",
    ],
    [
      "array attributes",
      doc([{ insert: "a", attributes: [] as never }]),
      "Yazdırılacak belgenin biçimleri geçersiz.",
    ],
    [
      "an unknown format",
      doc([{ insert: "a", attributes: { blink: true } as never }]),
      "Yazdırılacak belgenin biçimleri geçersiz.",
    ],
    [
      "a bad presentation",
      makeDocument("a", { attribution: { ...emptyAttribution(), presentation: "x" as never } }),
      "Yazdırılacak kaynak izi geçersiz veya çok büyük.",
    ],
    [
      "2,001 contributions",
      makeDocument("a", { attribution: { ...emptyAttribution(), contributions } }),
      "Yazdırılacak kaynak izi geçersiz veya çok büyük.",
    ],
    [
      "50,001 blocks",
      makeDocument("\n".repeat(50_001)),
      "Yazdırılacak belge elli bin paragraf sınırını aşıyor.",
    ],
  ])("refuses %s", (_, record, message) => {
    expect(outcome(() => projectDocument(record as Document, "print"))).toBe(message);
  });

  it("accepts the limits themselves", () => {
    expect(
      outcome(() => projectDocument(doc([{ insert: "a".repeat(2_000_000) }]), "print")),
    ).toBeNull();
    expect(outcome(() => projectDocument(makeDocument("\n".repeat(50_000)), "print"))).toBeNull();
    expect(
      outcome(() => projectDocument(makeDocument("a", { title: "ş".repeat(200) }), "print")),
    ).toBeNull();
  });
});

describe("size limits", () => {
  const LINK = "https://e.example/";

  /** The size a target's limit applies to: UTF-8 bytes where it checks them, else units. */
  const size = (target: ProjectionTarget, html: string) =>
    target === "print" ? html.length : utf8ByteLength(html);

  /** Linked one-letter runs whose last link is stretched so the HTML has `length` in size. */
  function sized(target: ProjectionTarget, length: number): Document {
    const perRun = 1900; // the last link may grow to the 2,048-unit limit of a stored value
    const build = (count: number, last: number) =>
      doc(
        Array.from({ length: count }, (_, i) => ({
          insert: "a",
          attributes: { link: LINK + "p".repeat(i === count - 1 ? last : perRun) },
        })),
      );
    const measure = (record: Document) => size(target, projectDocument(record, target).html);
    const base = measure(build(1, 0));
    const run = measure(build(2, 0)) - base;
    const count = Math.floor((length - base) / run) + 1;
    return build(count, length - measure(build(count, 0)));
  }

  it.each<[ProjectionTarget, number]>([
    ["print", PRINT_MAX_HTML],
    ["html", 8_000_000],
    ["blogger", BLOGGER_MAX_HTML],
    ["clipboard", PRINT_MAX_HTML],
  ])("%s passes at its limit of %i and fails one above", (target, limit) => {
    expect(size(target, projectDocument(sized(target, limit), target).html)).toBe(limit);
    expect(outcome(() => projectDocument(sized(target, limit + 1), target))).toBe(
      OUTPUT_LIMIT_ERRORS[target],
    );
  });

  it("refuses a Blogger text within the unit limit but over it in bytes", () => {
    const wide = makeDocument(`${"ğ".repeat(450_000)}\n`);
    expect(projectDocument(wide, "print").html.length).toBeLessThan(BLOGGER_MAX_HTML);
    expect(outcome(() => renderBloggerDocument(wide))).toBe(OUTPUT_LIMIT_ERRORS.blogger);
  });

  it("stops before the whole output is built", () => {
    const ops = Array.from({ length: 50_000 }, () => ({
      insert: "a",
      attributes: { link: LINK + "p".repeat(2000) },
    }));
    expect(outcome(() => projectDocument(doc(ops), "print"))).toBe(OUTPUT_LIMIT_ERRORS.print);
  });
});

describe("news sources", () => {
  it("lists only cited sources whose link is still in the text", () => {
    const record = everyConstructDocument("color");
    record.newsSources!.push({
      id: "haber-2",
      title: "Silinmiş",
      sourceName: "Başka",
      sourceUrl: "https://haber.example.org/silinmis",
      publishedAt: null,
    });
    const html = projectDocument(record, "print").html;
    expect(legend(html)).toContain(
      '<p>Haber kaynakları</p><ul><li><a href="https://haber.example.org/yazi/7?k=ş" rel="noreferrer noopener">Deprem haberi — Gazete Ğ · 2026-01-04</a></li></ul>',
    );
    expect(html).not.toContain("Silinmiş");
  });

  it("uses the translator request for the role of a linked note", () => {
    const record = makeDocument("İnsan. Çevrilen.\n");
    let attribution = emptyAttribution();
    attribution = recordContribution(
      attribution,
      recorded("t", "Çevrilen.", { request: request({ operation: "translate" }) }),
      7,
      "Çevrilen.",
    );
    record.attribution = { ...attribution, presentation: "footnote" };
    expect(projectDocument(record, "html").html).toContain("[1] Çeviri (model-a)");
  });
});
