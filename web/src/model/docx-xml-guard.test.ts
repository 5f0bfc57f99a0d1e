import { describe, expect, it } from "vitest";
import { DOCX_BUDGET_MS } from "./docx-archive";
import { parseDocxXml } from "./docx-xml-guard";

const later = () => Date.now() + DOCX_BUDGET_MS;

describe("parseDocxXml", () => {
  const deep = (levels: number) => "<a>".repeat(levels) + "</a>".repeat(levels);
  it.each<[string, string, string | null]>([
    [
      "a document type",
      '<!DOCTYPE x [<!ENTITY a "b">]><x/>',
      "DOCX XML varlık veya DTD içeriği desteklenmiyor.",
    ],
    ["a named entity", "<x>&nbsp;</x>", "DOCX XML varlık veya DTD içeriği desteklenmiyor."],
    ["a bare ampersand", "<x>a & b</x>", "DOCX XML varlık veya DTD içeriği desteklenmiyor."],
    ["a control character", "<x>\u0001</x>", "DOCX XML geçersiz bir denetim karakteri içeriyor."],
    ["U+FFFE", "<x>\ufffe</x>", "DOCX XML geçersiz bir denetim karakteri içeriyor."],
    ["a reference to U+0001", "<x>&#1;</x>", "DOCX XML geçersiz bir karakter başvurusu içeriyor."],
    [
      "a reference past U+10FFFF",
      "<x>&#x110000;</x>",
      "DOCX XML geçersiz bir karakter başvurusu içeriyor.",
    ],
    [
      "a reference to a surrogate",
      "<x>&#xD800;</x>",
      "DOCX XML geçersiz bir karakter başvurusu içeriyor.",
    ],
    [
      "UTF-16 declared",
      '<?xml version="1.0" encoding="UTF-16"?><x/>',
      "DOCX XML metin kodlaması desteklenmiyor.",
    ],
    ["us-ascii declared", "<?xml version='1.0' encoding='US-ASCII'?><x/>", null],
    ["an open comment", "<x><!-- </x>", "DOCX XML sonlandırıcısı eksik."],
    ["an open CDATA section", "<x><![CDATA[ </x>", "DOCX XML sonlandırıcısı eksik."],
    ["a tag without its end", '<x a=">"', "DOCX XML etiket sınırını aşıyor."],
    ["50,001 tags", `<r>${"<a/>".repeat(49_999)}</r>`, "DOCX XML etiket sınırını aşıyor."],
    ["50,000 tags", `<r>${"<a/>".repeat(49_998)}</r>`, null],
    ["depth 65", deep(65), "DOCX XML iç içe içerik sınırını aşıyor."],
    ["depth 64", deep(64), null],
    ["a closing tag first", "</a><a>", "DOCX XML iç içe içerik sınırını aşıyor."],
    ["an unclosed element", "<a><b></b>", "DOCX XML etiketleri dengeli değil."],
    ["mismatched names", "<a></b>", "DOCX XML içeriği geçersiz veya dönüştürme sınırını aşıyor."],
    ["a '>' inside a quoted value", '<a b="x>y"/>', null],
    [
      "a self-closing tag with space at depth 64",
      `${"<a>".repeat(64)}<b c="d/" />${"</a>".repeat(64)}`,
      null,
    ],
    [
      "an empty tag ending in a quoted slash at depth 64",
      `${"<a>".repeat(64)}<b c="/"></b>${"</a>".repeat(64)}`,
      "DOCX XML iç içe içerik sınırını aşıyor.",
    ],
    [
      "tags inside a comment and a processing instruction",
      "<x><!-- <a><a> --><?p <b> ?></x>",
      null,
    ],
  ])("%s", (_about, xml, refusal) => {
    if (refusal === null) expect(Array.isArray(parseDocxXml(xml, later()))).toBe(true);
    else expect(() => parseDocxXml(xml, later())).toThrow(refusal);
  });

  it("decodes numeric references and keeps white space and values as text", () => {
    const parsed = parseDocxXml('<x a="007"> &#233;&#x1F600; &amp; 12 </x>', later());
    expect(parsed).toEqual([{ x: [{ "#text": " é😀 & 12 " }], ":@": { "@_a": "007" } }]);
  });

  it("refuses a billion laughs before any expansion", () => {
    const laughs =
      '<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">' +
      Array.from(
        { length: 9 },
        (_, i) => `<!ENTITY lol${i + 1} "${`&lol${i || ""};`.repeat(10)}">`,
      ).join("") +
      "]><lolz>&lol9;</lolz>";
    expect(() => parseDocxXml(laughs, later())).toThrow("DTD");
  });
});
