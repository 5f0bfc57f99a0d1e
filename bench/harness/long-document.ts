/** The long Turkish document of the benches: 99 sections of about one A4 page each. */
import { emptyAttribution } from "../../web/src/model/attribution";
import type { Document, TextOp } from "../../web/src/model/document-codec";

export const PAGES = 99;

const SENTENCES = [
  "Sabah erkenden yola çıkan gazeteci, kasabanın eski çarşısında ilk tanığıyla buluştu.",
  "Belediyenin açıkladığı rakamlar, geçen yılın bütçesiyle karşılaştırıldığında şaşırtıcı bir artış gösteriyordu.",
  "Öğrenciler, kütüphanenin yeni çalışma saatlerinin sınav dönemine yetişmeyeceğinden çekiniyor.",
  "Uzmanlar, kıyı şeridindeki yapılaşmanın ekosisteme etkisini önümüzdeki ay raporlayacak.",
];

/** About one A4 page per section: a heading, paragraphs with bold and a link, and a list. */
export function longDocument(): Document {
  const ops: TextOp[] = [];
  const line = (attributes?: TextOp["attributes"]) =>
    ops.push(attributes === undefined ? { insert: "\n" } : { insert: "\n", attributes });
  for (let page = 1; page <= PAGES; page++) {
    ops.push({ insert: `Bölüm ${page}: Şehrin değişen yüzü` });
    line({ header: 2 });
    for (let paragraph = 0; paragraph < 4; paragraph++) {
      ops.push({ insert: "Önemli: ", attributes: { bold: true } });
      ops.push({ insert: `${SENTENCES.join(" ")} ` });
      ops.push({ insert: "kaynak", attributes: { link: `https://ornek.example.org/${page}` } });
      line();
    }
    for (const item of ["Birinci gözlem", "İkinci gözlem", "Üçüncü gözlem"]) {
      ops.push({ insert: `${item}: ${SENTENCES[page % SENTENCES.length]}` });
      line({ list: page % 2 === 0 ? "ordered" : "bullet" });
    }
  }
  const now = new Date().toISOString();
  return {
    id: "uzun-belge",
    title: "Uzun belge",
    delta: { ops },
    createdAt: now,
    updatedAt: now,
    origin: "created",
    language: "tr",
    attribution: emptyAttribution(),
  };
}
