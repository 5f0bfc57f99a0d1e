import { describe, expect, it } from "vitest";
import {
  articleDisclosurePlacement,
  documentWithArticleDisclosure,
  suggestedArticleAIUse,
} from "./article-ai-disclosure";
import { emptyAttribution } from "./attribution";
import { recordContribution } from "./attribution-recording";
import { nearbySentences, supportSearch } from "./support-context";
import { attributedTexts, makeDocument, recorded, request } from "../../tests/document-fixtures";
import { documentText } from "./text-rules";

const PRIOR =
  "Belgede mevcut bir AI beyanı var. İkinci bir beyan eklemek yerine mevcut bölümü düzenle.";
const FIELDS =
  "Araç, amaç ve insan denetimini doldur. Her alanı tek satırda ve belirtilen uzunlukta tut.";

describe("articleDisclosurePlacement", () => {
  it.each([
    ["a numbered heading with a colon", "Giriş\nMetin\n2. References:\nA\n", 12, true],
    ["the last of two headings", "Kaynaklar\nx\nIV) Kaynakça\ny\n", 12, true],
    ["no heading", "Giriş\nMetin\n", 12, false],
    ["a heading inside a sentence", "See the references below.\n", 26, false],
  ])("%s", (_, text, index, beforeReferences) => {
    expect(articleDisclosurePlacement(makeDocument(text))).toEqual({ index, beforeReferences });
  });

  it.each([
    "AI disclosure",
    "DECLARATION OF GENERATIVE AI AND AI-ASSISTED TECHNOLOGIES IN THE WRITING PROCESS",
    "Declaration of the use of AI and AI-assisted tools in manuscript preparation process:",
    "3. Yapay zeka kullanım beyanı",
    "Makale hazırlığında üretken yapay zekâ ve yapay zekâ destekli araçların kullanım beyanı",
  ])("refuses a document that already holds %j, also after the references", (line) => {
    expect(() =>
      articleDisclosurePlacement(makeDocument(`Metin\nReferences\nA\n${line}\n`)),
    ).toThrow(PRIOR);
  });

  it("reads a dotless ı as itself", () => {
    expect(articleDisclosurePlacement(makeDocument("aı disclosure\n")).index).toBe(14);
  });
});

describe("suggestedArticleAIUse", () => {
  it("suggests nothing without attributed text", () => {
    expect(suggestedArticleAIUse(makeDocument(), "tr")).toEqual({
      tools: "",
      purpose: "",
      oversight: "",
    });
  });

  it("names the program, the aliased model and the purposes", () => {
    const text = "Düzeltilmiş cümle. Çeviri. Yönlendirilen.\n";
    const proofread = recorded("p", "Düzeltilmiş cümle.", {
      modelAlias: "Benim modelim",
      request: request({ operation: "proofread" }),
    });
    const translation = recorded("t", "Çeviri.", {
      model: "translator-x",
      request: request({ operation: "translate", targetLanguage: "en" }),
    });
    const routed = recorded("r", "Yönlendirilen.", {
      model: "router",
      request: request({ operation: "custom", instruction: "x" }),
    });
    let attribution = recordContribution(emptyAttribution(), proofread, 0, proofread.text);
    attribution = recordContribution(attribution, translation, 19, translation.text);
    attribution = recordContribution(attribution, routed, 27, routed.text);
    expect(suggestedArticleAIUse(makeDocument(text, { attribution }), "en")).toEqual({
      tools: "Tellora (CorVellan), Benim modelim, translator-x",
      purpose: "language editing, translation",
      oversight: "",
    });
  });
});

describe("documentWithArticleDisclosure", () => {
  const input = {
    tools: " Tellora (CorVellan) ",
    purpose: "dil düzenleme.",
    oversight: "Yazarlar denetledi",
  };

  it("inserts the section before the references and moves the tokens behind it", () => {
    const text = "Giriş metni\nKaynaklar\nYapay kaynak\n";
    const attribution = recordContribution(emptyAttribution(), recorded("c", "Yapay"), 22, "Yapay");
    const record = makeDocument(text, {
      delta: {
        ops: [
          { insert: "Giriş metni\nKay" },
          { insert: "naklar", attributes: { bold: true } },
          { insert: "\nYapay kaynak\n" },
        ],
      },
      attribution,
    });
    const result = documentWithArticleDisclosure(record, input, "tr", true);
    const paragraph =
      "Makale hazırlanırken Tellora (CorVellan) kullanıldı. Kullanım amacı dil düzenleme. Yazarlar denetledi. " +
      "Yazarlar AI destekli içeriği gözden geçirmiş, gerektiği yerlerde düzenlemiş ve makalenin tüm sorumluluğunu üstlenmiştir.";
    expect(result.delta.ops).toEqual([
      { insert: "Giriş metni\n" },
      {
        insert:
          "Makale hazırlığında üretken yapay zekâ ve yapay zekâ destekli araçların kullanım beyanı",
      },
      { insert: "\n", attributes: { header: 1 } },
      { insert: `${paragraph}\n` },
      { insert: "Kay" },
      { insert: "naklar", attributes: { bold: true } },
      { insert: "\nYapay kaynak\n" },
    ]);
    expect(attributedTexts(result.attribution!, documentText(result))).toEqual(["c:Yapay"]);
    expect(record.delta.ops).toHaveLength(3);
  });

  it("starts the heading on a new line at the end of a text without a final line feed", () => {
    const result = documentWithArticleDisclosure(makeDocument("Metin"), input, "en", true);
    expect(result.delta.ops[1]).toEqual({
      insert: "\nDeclaration of generative AI and AI-assisted tools in manuscript preparation",
    });
    expect(result.delta.ops[3]!.insert).toBe(
      "The authors used Tellora (CorVellan) to assist with dil düzenleme. Yazarlar denetledi. " +
        "The authors reviewed the AI-assisted material, edited it where necessary, and assume full responsibility for the article.\n",
    );
  });

  it.each([
    [
      "without review",
      input,
      false,
      "Beyanı eklemek için çıktıyı gözden geçirdiğini ve sorumluluğunu üstlendiğini onayla.",
    ],
    ["with an oversight of two lines", { ...input, oversight: "a\nb" }, true, FIELDS],
    ["with an empty tool", { ...input, tools: "  " }, true, FIELDS],
    ["with a purpose of 1,001 units", { ...input, purpose: "a".repeat(1001) }, true, FIELDS],
    ["with a direction mark", { ...input, tools: "a\u202eb" }, true, FIELDS],
  ])("refuses a declaration %s", (_, fields, reviewed, message) => {
    expect(() => documentWithArticleDisclosure(makeDocument(), fields, "tr", reviewed)).toThrow(
      message,
    );
  });
});

describe("nearbySentences", () => {
  it.each([
    [
      "between two sentences",
      "Birinci cümle. İkinci cümle. Üçüncü.",
      15,
      "Birinci cümle.\nİkinci cümle.",
    ],
    ["inside the only sentence", "Tek bir cümle burada", 5, "Tek bir cümle burada"],
    ["in an empty text", "", 0, ""],
  ])("%s", (_, text, caret, expected) => {
    expect(nearbySentences(text, caret, "tr")).toBe(expected);
  });
});

describe("supportSearch", () => {
  it("puts matched concepts first, then the best words", () => {
    const text =
      "Ekonomi uzmanları deprem sonrası ekonomi politikalarını tartıştı. Deprem bölgesinde konut " +
      "yapımı sürüyor; konut fiyatları ve konut kredileri gündemde. Ankara kararı açıkladı.";
    const search = supportSearch(text, "tr");
    expect(search.terms.slice(0, 4)).toEqual(["ekonomi", "economy", "deprem", "earthquake"]);
    expect(search.terms[4]).toBe("konut");
    expect(search.terms).toHaveLength(8);
    expect(search.languages).toEqual(["tr", "en"]);
  });

  it.each([
    ["tr", ["deprem", "earthquake"]],
    ["en", []],
  ] as const)("matches a suffixed concept name only for Turkish (%s)", (language, concepts) => {
    const terms = supportSearch("Depremler yaşandı.", language).terms;
    expect(terms.filter((term) => ["deprem", "earthquake"].includes(term))).toEqual(concepts);
  });

  it.each([
    ["Экономика страны растёт быстро.", ["ru", "en"]],
    ["The economy and the climate are linked with energy.", ["en"]],
    ["zzz qqq", ["tr", "en"]],
  ])("detects the language of %j", (text, languages) => {
    expect(supportSearch(text, "auto").languages).toEqual(languages);
  });

  it("finds nothing in an empty text", () => {
    expect(supportSearch("", "auto")).toEqual({ terms: [], languages: ["tr", "en"] });
  });
});
