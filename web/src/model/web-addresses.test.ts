import { describe, expect, it } from "vitest";
import { seededRandom } from "../../tests/seeded-random";
import { readVectors, vectorText, type VectorText } from "../../tests/vectors";
import { hasSupportSourceExcerpt } from "./ai-types";
import { lettersOutsideWebAddresses } from "./web-addresses";

// The rule as the page applied it before: fast on prose, slow on long dotted runs, so it is
// given only short texts here.
const WEB_ADDRESS =
  /\b(?:[a-z][a-z\d+.-]*:\/\/|www\.)[^\s<>]+|\b(?:[\p{L}\p{N}-]+\.)+[\p{L}]{2,}(?:[/?#][^\s<>]*)?/giu;
const byPattern = (text: string) =>
  text.replace(WEB_ADDRESS, "").match(/[\p{L}\p{N}]/gu)?.length ?? 0;

const repeat = (piece: string, units: number) => piece.repeat(Math.ceil(units / piece.length));

describe("lettersOutsideWebAddresses", () => {
  const ordinary = [
    ...readVectors<{ source: VectorText }>("support-source.json")
      .map((c) => vectorText(c.source))
      .filter((text) => text.length < 1000),
    "Kaynak: Anadolu Ajansı, 5 Ocak 2026. https://www.aa.com.tr/tr/ekonomi/haber-123?x=1#son",
    "Bkz. s. 42–43; vb. örn. T.C. Resmî Gazete, www.resmigazete.gov.tr/eskiler/2020/01.htm.",
    "e-posta: ad.soyad@ornek.com.tr, mailto:ad@ornek.com ve git+ssh://git@ornek.org/depo.git",
    "<https://ornek.org/a>, (ornek.org/b) ve «ftp://dosya.ornek.net» kaynakları; 3.14 ve v1.2.3",
  ];
  const dotted = ["a.", "a-", "a+", "a.1", "ab.", "a.-", "a.b.cd/", "K.", "ſ.", "ç.", "www.a."]
    .flatMap((piece) => [
      repeat(piece, 2000),
      `${repeat(piece, 2000)}xy`,
      `x ${repeat(piece, 1999)}://`,
    ])
    .concat([`${repeat("a.", 2000)}com/yol`, `https://${repeat("a.", 2000)}`]);

  it.each([...ordinary, ...dotted].map((text) => [text.slice(0, 60), text]))(
    "counts what the pattern leaves of %j",
    (_, text) => {
      expect(lettersOutsideWebAddresses(text)).toBe(byPattern(text));
    },
  );

  it("counts what the pattern leaves of random texts of the characters it tells apart", () => {
    const alphabet = [
      ..."aAwWkKsSxyz019_-+.:/?#<> \u00a0\ufeff\u0085",
      ..."çıİşğ\u017f\u212a\u0345\u0301٣",
      "𝐀",
      "\ud800",
      "://",
      "www.",
    ];
    const random = seededRandom(20261215);
    for (let round = 0; round < 20000; round++) {
      const length = 1 + Math.floor(random() * 24);
      let text = "";
      for (let i = 0; i < length; i++) text += alphabet[Math.floor(random() * alphabet.length)];
      expect(lettersOutsideWebAddresses(text), JSON.stringify(text)).toBe(byPattern(text));
    }
  });

  it("answers a two-million-unit dotted text, where the pattern would backtrack for hours", () => {
    const text = repeat("a.", 2_000_000);
    expect(lettersOutsideWebAddresses(text)).toBe(1_000_000);
    expect(hasSupportSourceExcerpt(text)).toBe(true);
    expect(hasSupportSourceExcerpt(`${repeat("a.", 2_000_000)}com`)).toBe(false);
  });
});
