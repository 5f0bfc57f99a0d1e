import { afterEach, describe, expect, it, vi } from "vitest";
import { seededRandom } from "../../tests/seeded-random";
import type { TextLanguage } from "./languages";
import { nearbySentences } from "./support-context";

interface Sentence {
  text: string;
  start: number;
  end: number;
}

/** The sentences of the whole text, as the split of the whole text found them before. */
function wholeTextSplit(text: string, language: TextLanguage): Sentence[] {
  const locale = language === "auto" ? undefined : language;
  const sentences: Sentence[] = [];
  for (const { segment, index } of new Intl.Segmenter(locale, { granularity: "sentence" }).segment(
    text,
  )) {
    const trimmed = segment.trim();
    if (trimmed === "") continue;
    const start = index + (segment.length - segment.trimStart().length);
    sentences.push({ text: trimmed, start, end: start + trimmed.length });
  }
  return sentences;
}

/** The sentences around the caret, picked from the whole text's as before. */
function pickedAround(sentences: Sentence[], caret: number): string {
  const before = sentences.filter((s) => s.end <= caret).pop();
  const after = sentences.find((s) => s.start >= caret);
  const around = [before, after].filter((s) => s !== undefined);
  if (around.length > 0) return around.map((s) => s.text).join("\n");
  return sentences.find((s) => s.start <= caret && caret <= s.end)?.text ?? "";
}

const PIECES = [
  "Dr. Ayşe Yılmaz 3.5 milyon liralık projeyi anlattı.",
  "Peki ya sonra?",
  "“Bunu hiç beklemiyordum!” dedi.",
  "Örn. T.C. Resmî Gazete’de 12.01.2024 tarihinde yayımlandı (bkz. s. 42).",
  "Toplantı saat 14.30’da başladı... Herkes sessizdi.",
  "The meeting ended at 5 p.m. and everyone left.",
  "Prof. Dr. Mehmet Öz, vb. konularda konuştu; ayrıca www.ornek.com.tr adresini verdi.",
  "Bir cümle daha",
  "\n",
  "\n\n",
  "   ",
  "1. Madde: ilk.",
  "Çok uzun bir cümle " + "ve bir kelime daha ".repeat(60) + "bitti.",
];

/** A document of everyday sentences, paragraphs and blank lines, the same for the same seed. */
function documentOf(seed: number, length: number): string {
  const random = seededRandom(seed);
  let text = "";
  while (text.length < length) {
    text += PIECES[Math.floor(random() * PIECES.length)]!;
    text += random() < 0.8 ? " " : "";
  }
  return `${text}\n`;
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("nearbySentences", () => {
  // The whole-text split is slow in Node beyond some ten thousand units, so the documents
  // stay short of that where they can.
  const longSentence = `Önce. ${"uzun söz ".repeat(560)}son. Sonra.\n`;
  const documents: [string, string][] = [
    ["a short document", documentOf(1, 600)],
    ["a document of 12,000 units", documentOf(2, 12_000)],
    ["a sentence of 5,000 units in the middle", longSentence],
    [
      "a sentence of 5,000 units in 45,000",
      documentOf(3, 5_000) + longSentence + documentOf(5, 35_000),
    ],
    ["blank lines for 5,000 units", `Başta bir cümle.${"\n".repeat(5_000)}Sonda bir cümle.\n`],
  ];
  it.each(documents)("answers as the split of the whole text does in %s", (_, text) => {
    const random = seededRandom(text.length);
    const carets = [0, 1, text.length - 1, text.length];
    for (let i = 0; i < 150; i++) carets.push(Math.floor(random() * text.length));
    // Where the stretch read first or the wider one ends.
    for (const reach of [2_000, 40_000]) {
      for (const near of [reach - 200, reach, text.length - reach]) {
        for (const step of [-2, -1, 0, 1, 2]) carets.push(near + step);
      }
    }
    for (const language of ["tr", "auto"] as const) {
      const sentences = wholeTextSplit(text, language);
      for (const caret of carets.filter((at) => at >= 0 && at <= text.length)) {
        expect(nearbySentences(text, caret, language), `${language} at ${caret}`).toBe(
          pickedAround(sentences, caret),
        );
      }
    }
  });

  it("splits only a bounded stretch of a two-million-unit document", () => {
    const head = documentOf(4, 1_200_000);
    const text = `${head}\nÖnceki cümle burada. Sonraki cümle burada.\n${documentOf(5, 800_000)}`;
    const caret = head.length + "\nÖnceki cümle burada. ".length;
    const segment = Intl.Segmenter.prototype.segment;
    let read = 0;
    // Node splits a long text slowly enough to stall the test: a long one fails at once.
    vi.spyOn(Intl.Segmenter.prototype, "segment").mockImplementation(function (
      this: Intl.Segmenter,
      part: string,
    ) {
      read += part.length;
      if (part.length > 100_000) throw new Error(`${part.length} units split`);
      return segment.call(this, part);
    });
    expect(nearbySentences(text, caret, "tr")).toBe("Önceki cümle burada.\nSonraki cümle burada.");
    expect(read).toBeLessThanOrEqual(4_000);
  });

  it("cuts a sentence longer than the wider stretch where the stretch ends", () => {
    const text = `${"kelime ".repeat(30_000)}\n`;
    const context = nearbySentences(text, 100_000, "tr");
    expect(context).toBe(text.slice(60_000, 140_000).trim());
  });
});
