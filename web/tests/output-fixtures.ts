// Documents for the output tests: one that holds every construct the projection writes.

import { emptyAttribution, type Attribution } from "../src/model/attribution";
import { recordContribution } from "../src/model/attribution-recording";
import type { Document, TextOp } from "../src/model/document-codec";
import { makeDocument, recorded, request } from "./document-fixtures";

export const NEWS_URL = "https://haber.example.org/yazi/7?k=ş";

/** Builds ops and the text they make, so contributions can be placed by index. */
export class OpsBuilder {
  readonly ops: TextOp[] = [];
  text = "";

  add(insert: string, attributes?: TextOp["attributes"]): number {
    const at = this.text.length;
    this.ops.push(attributes === undefined ? { insert } : { insert, attributes });
    this.text += insert;
    return at;
  }

  line(attributes: TextOp["attributes"]): void {
    this.add("\n", attributes);
  }
}

/**
 * A Turkish document with footnoted AI text (one model, one translator with lineage), lists at
 * several indents, check lists, code, right-to-left text, a page break, colours, links and a
 * cited news source.
 */
export function everyConstructDocument(
  presentation: Attribution["presentation"] = "footnote",
): Document {
  const b = new OpsBuilder();
  b.add("Giriş: ");
  b.add("kalın", { bold: true });
  b.add(", ");
  b.add("eğik", { italic: true, color: "#aa3300" });
  b.add(", ");
  b.add("bağlantı", { link: "https://ornek.example.com/a?b=1&c=ğ" });
  b.add(" ve ");
  b.add("kod", { code: true });
  b.add(" H");
  b.add("2", { script: "sub" });
  b.add("O.");
  const aiStart = b.add(" Yapay zekâ bu cümleyi yazdı.");
  b.line({ header: 1 });
  b.add("Birinci madde");
  b.line({ list: "ordered" });
  b.add("İkinci madde");
  b.line({ list: "ordered" });
  b.add("İç madde");
  b.line({ list: "ordered", indent: 1 });
  b.add("Üçüncü madde");
  b.line({ list: "ordered" });
  b.add("Yapıldı");
  b.line({ list: "checked" });
  b.add("Yapılacak");
  b.line({ list: "unchecked", indent: 2 });
  b.add("const x = 1 < 2;");
  b.line({ "code-block": "plain" });
  b.add("مرحبا بالعالم");
  b.line({ direction: "rtl", align: "right" });
  b.add("Yeni sayfada alıntı", { size: "large", font: "serif", background: "#ffee00" });
  b.line({ blockquote: true, "page-break": "before" });
  const translatedStart = b.add(" Translated sentence.");
  b.add("Haber kaynağı: Gazete Ğ", { link: NEWS_URL });
  b.line({ align: "justify" });
  const text = b.text;
  let attribution = emptyAttribution();
  const ai = " Yapay zekâ bu cümleyi yazdı.";
  attribution = recordContribution(
    attribution,
    recorded("c-1", ai, { modelAlias: "Yazar Model" }),
    aiStart,
    ai,
  );
  const translated = " Translated sentence.";
  attribution = recordContribution(
    attribution,
    recorded("c-2", translated, {
      model: "ceviri-model",
      request: request({ operation: "translate", targetLanguage: "en", textLanguage: "tr" }),
      sourceModels: [{ model: "kaynak-model", alias: "Kaynak" }],
    }),
    translatedStart,
    translated,
  );
  void text;
  return makeDocument("", {
    id: "her-yapi-1",
    title: "Her yapı — ğüşiöç İ ı <&>",
    delta: { ops: b.ops },
    origin: "created",
    language: "tr",
    attribution: { ...attribution, presentation },
    newsSources: [
      {
        id: "haber-1",
        title: "Deprem haberi",
        sourceName: "Gazete Ğ",
        sourceUrl: NEWS_URL,
        publishedAt: "2026-01-04T08:00:00Z",
      },
    ],
  });
}

/** A baseline JPEG frame segment of `width` × `height` with three components. */
export function jpegFrame(width: number, height: number): number[] {
  return [
    ...[0xff, 0xc0, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255],
    ...[3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0],
  ];
}

/** A scan header, two bytes of data and the end marker. */
export const JPEG_SCAN = [0xff, 0xda, 0, 8, 1, 1, 0, 0, 0x3f, 0, 0x12, 0x34, 0xff, 0xd9];

/**
 * A JPEG that a decoder sizes by a `width` × `height` frame: it takes the standalone marker
 * (a restart or TEM) alone and skips the two stray bytes after it. Read as a length, those
 * bytes jump over that frame onto a 1080 × 1350 one inside an application segment.
 */
export function hiddenFrameJpeg(standalone: number, width: number, height: number): Uint8Array {
  const fits = jpegFrame(1080, 1350);
  return Uint8Array.from([
    ...[0xff, 0xd8, 0xff, standalone, 0, 25],
    ...jpegFrame(width, height),
    ...[0xff, 0xe1, 0, fits.length + 2, ...fits],
    ...JPEG_SCAN,
  ]);
}
