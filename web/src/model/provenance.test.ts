import { describe, expect, it } from "vitest";
import { emptyAttribution, type Attribution } from "./attribution";
import { declareContribution, recordContribution } from "./attribution-recording";
import { disclosureText, exportAttributedText } from "./disclosure";
import {
  newsSourceLine,
  rememberNewsSource,
  validateNewsSource,
  validateNewsSources,
  visibleNewsSources,
} from "./news-provenance";
import { inspectContribution } from "./provenance-inspection";
import { makeDocument, recorded, request } from "../../tests/document-fixtures";

const source = {
  id: "haber_1",
  title: "Deprem haberi",
  sourceName: "Gazete",
  sourceUrl: "https://example.org/haber/1",
  publishedAt: "2026-01-04T08:00:00.123456789+03:00",
};

describe("disclosureText", () => {
  const text = "Yapay zekâ yazdı ve çevirdi.\n";
  const written = recorded("w", "Yapay zekâ yazdı", { modelAlias: "Asistan" });
  const translated = recorded("t", "çevirdi", {
    model: "translator-x",
    request: request({ operation: "translate", targetLanguage: "en" }),
  });
  let state = recordContribution(emptyAttribution(), written, 0, written.text);
  state = recordContribution(state, translated, 20, translated.text);

  it.each([
    [
      "a created document",
      state,
      "created",
      undefined,
      "CorVellan ile oluşturuldu · AI katkısı (Asistan) · Çeviri (translator-x)",
    ],
    [
      "an imported document without attributed text",
      emptyAttribution(),
      "imported",
      undefined,
      "CorVellan ile düzenlendi",
    ],
    [
      "a document without origin",
      emptyAttribution(),
      undefined,
      undefined,
      "CorVellan ile düzenlendi",
    ],
    [
      "a range of the translation only",
      state,
      "created",
      { start: 19, end: 28 },
      "CorVellan ile oluşturuldu · Çeviri (translator-x)",
    ],
  ] as const)("%s", (_, attribution, origin, range, line) => {
    expect(disclosureText(attribution, text, origin, range)).toBe(line);
  });
});

describe("exportAttributedText", () => {
  it.each([
    ["no line feed", "metin"],
    ["several line feeds", "metin\n\n\n"],
  ])("ends in one line feed after the disclosure with %s", (_, text) => {
    expect(exportAttributedText(text, emptyAttribution(), "created")).toBe(
      "metin\n\nCorVellan ile oluşturuldu\n",
    );
  });

  it("marks footnotes before trailing spaces and keeps note numbers with gaps", () => {
    const text = "Bir iki   üç. Dört beş.\n";
    let state: Attribution = { ...emptyAttribution(), presentation: "footnote" };
    state = recordContribution(state, recorded("gone", "kayıp"), 0, "kayıp");
    state = recordContribution(state, recorded("a", "iki   "), 4, "iki   ");
    const gateway = recorded("b", "beş", {
      provider: "gateway",
      request: request({ operation: "support", support: { kind: "joke", sourceText: "kaynak" } }),
    });
    state = recordContribution(state, gateway, 19, "beş");
    state = declareContribution(state, text, 14, 18, "d", "2026-01-05T10:00:00.000Z", "");
    expect(exportAttributedText(text, state, "imported")).toBe(
      "Bir iki[2]   üç. Dört[4] beş[3].\n\n" +
        "CorVellan ile düzenlendi · AI katkısı (model-a, Araç veya model belirtilmedi (beyan)) · " +
        "[2] AI katkısı — model: model-a; bağlantı: openai. · " +
        "[3] AI katkısı — model: model-a; bağlantı: Corvellan Gateway; kullanıcı tarafından sağlanan kaynak metni kullanıldı. · " +
        "[4] AI katkısı — Araç veya model belirtilmedi (beyan)\n",
    );
  });
});

describe("news sources", () => {
  it.each([
    ["a full record", {}, true],
    ["no publication time", { publishedAt: null }, true],
    ["an upper-case scheme", { sourceUrl: "HTTPS://example.org/a" }, true],
    ["an emoji in the title", { title: "Haber 😀" }, true],
    ["a title of spaces", { title: "   " }, false],
    ["a title with a line feed", { title: "a\nb" }, false],
    ["a title with a direction mark", { title: "a\u200fb" }, false],
    ["a title with a line separator", { title: "a\u2028b" }, false],
    ["a title with a lone surrogate", { title: "a\ud800" }, false],
    ["a source name of 201 units", { sourceName: "a".repeat(201) }, false],
    ["an address with a space", { sourceUrl: "https://example.org/a b" }, false],
    ["an address with a backslash", { sourceUrl: "https://example.org\\a" }, false],
    ["an address with a user name", { sourceUrl: "https://ad@example.org/" }, false],
    ["an ftp address", { sourceUrl: "ftp://example.org/" }, false],
    ["a 30th of February", { publishedAt: "2026-02-30T08:00:00Z" }, false],
    ["hour 24", { publishedAt: "2026-01-04T24:00:00Z" }, false],
    ["a lower-case z", { publishedAt: "2026-01-04T08:00:00z" }, false],
    ["an id of 121 characters", { id: "a".repeat(121) }, false],
    ["a sixth key", { extra: 1 }, false],
  ])("%s", (_, overrides, valid) => {
    const value = { ...source, ...overrides };
    if (valid) expect(validateNewsSource(value)).toEqual(value);
    else expect(() => validateNewsSource(value)).toThrow("Haber kaynağının künyesi geçersiz.");
  });

  it("refuses a missing publication time, a repeated address and a 257th source", () => {
    const { publishedAt: _, ...undated } = source;
    expect(() => validateNewsSource(undated)).toThrow("Haber kaynağının künyesi geçersiz.");
    expect(() => validateNewsSources([source, { ...source, id: "b" }])).toThrow(
      "Haber kaynağının künyesi geçersiz.",
    );
    const cased = { ...source, sourceUrl: "https://example.org/HABER/1" };
    expect(validateNewsSources([source, cased])).toHaveLength(2);
    expect(() => validateNewsSources(Array(257).fill(source))).toThrow(
      "Haber kaynakları geçersiz veya belge sınırını aşıyor.",
    );
  });

  it("remembers each article once and at most 256", () => {
    const record = makeDocument();
    const once = rememberNewsSource(record, { ...source, summary: "özet" });
    expect(once.newsSources).toEqual([source]);
    expect(rememberNewsSource(once, source)).toBe(once);
    const full = {
      ...record,
      newsSources: Array.from({ length: 256 }, (_, i) => ({
        ...source,
        sourceUrl: `https://e.org/${i}`,
      })),
    };
    expect(() => rememberNewsSource(full, source)).toThrow(
      "Bu belgeye en fazla 256 ayrı haber kaynağı eklenebilir.",
    );
  });

  it("writes the caption line with and without a date", () => {
    expect(newsSourceLine(source)).toBe("Haber kaynağı: Gazete · 2026-01-04");
    expect(newsSourceLine({ ...source, publishedAt: null })).toBe("Haber kaynağı: Gazete");
  });

  it("lists only sources still linked from non-blank text", () => {
    const other = { ...source, id: "b", sourceUrl: "https://example.org/b" };
    const record = {
      ...makeDocument(),
      delta: {
        ops: [
          { insert: "metin", attributes: { link: source.sourceUrl } },
          { insert: "  ", attributes: { link: other.sourceUrl } },
          { insert: "\n" },
        ],
      },
      newsSources: [other, source],
    };
    expect(visibleNewsSources(record)).toEqual([source]);
  });
});

describe("inspectContribution", () => {
  const caption = "Haber kaynağı: Gazete · 2026-01-04";
  const summary = "Deprem bölgede hasara yol açtı.";
  const news = recorded("n", summary, {
    provider: "gateway",
    model: "router",
    modelAlias: "Gateway modeli",
    request: request({
      mode: "router",
      modelId: undefined,
      operation: "support",
      support: {
        kind: "news",
        sourceText: `Haber metni ve ayrıntılar burada yer alıyor, kırk harften uzun.\n  ${source.sourceUrl}  \r\n`,
      },
    }),
    sourceModels: [{ model: "model-z", alias: "Zed" }, { model: "user declared:" }],
  });
  delete (news.request as { modelId?: string }).modelId;

  function newsDocument(captionText: string) {
    const text = `Giriş\n${summary}\n${captionText}\n`;
    const attribution = recordContribution(emptyAttribution(), news, 6, summary);
    return {
      ...makeDocument(),
      delta: {
        ops: [
          { insert: `Giriş\n${summary}\n` },
          { insert: captionText, attributes: { link: source.sourceUrl } },
          { insert: "\n" },
        ],
      },
      attribution,
      newsSources: [source],
      text,
    };
  }

  it("describes a recorded news contribution with its article", () => {
    expect(inspectContribution(news, newsDocument(caption))).toEqual({
      kind: "recorded",
      rows: [
        { label: "Yazılım", value: "Tellora (CorVellan)" },
        { label: "Bağlantı servisi", value: "Corvellan Gateway" },
        { label: "Model kimliği", value: "Kayıtlı model kimliği yok" },
        { label: "Model takma adı", value: "Gateway modeli" },
        { label: "İşlem", value: "Destekleyici metin hazırlama" },
        { label: "Kipset", value: "Router" },
        { label: "Destek türü", value: "Haber" },
        { label: "Kaynak girdisi", value: "Kaynak metni eklendi" },
        {
          label: "Önceki kaynak modelleri",
          value: "Zed (model-z), Araç veya model belirtilmedi (beyan)",
        },
      ],
      sources: [{ title: "Deprem haberi", publication: "Gazete", publishedAt: "2026-01-04" }],
    });
  });

  it("shows no article when the caption line was edited", () => {
    expect(inspectContribution(news, newsDocument(`${caption}!`))?.sources).toEqual([]);
  });

  it("describes a translation and a declaration", () => {
    const translation = recorded("t", "text", {
      request: request({ operation: "translate", targetLanguage: "en" }),
    });
    expect(inspectContribution(translation)?.rows.slice(3)).toEqual([
      { label: "İşlem", value: "Çeviri" },
      { label: "Kipset", value: "Doğrudan" },
      { label: "Çeviri dili", value: "İngilizce" },
    ]);
    const declared = {
      id: "d",
      kind: "declared" as const,
      model: "user declared:",
      createdAt: "x",
      text: "y",
    };
    expect(inspectContribution(declared)).toEqual({
      kind: "declared",
      rows: [
        { label: "Katkı kaydı", value: "Beyan edilen katkı" },
        { label: "Beyan edilen araç veya model", value: "Belirtilmedi" },
      ],
      sources: [],
    });
    expect(inspectContribution(null)).toBeNull();
  });
});
