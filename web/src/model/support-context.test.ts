import { afterEach, describe, expect, it, vi } from "vitest";
import { seededRandom } from "../../tests/seeded-random";
import type { TextLanguage } from "./languages";
import { CUT_MARGIN, nearbySentences, SENTENCE_REACH } from "./support-context";

interface Sentence {
  text: string;
  start: number;
  end: number;
  /** Where its segment of the split starts and ends, white space included. */
  from: number;
  to: number;
}

/** The sentences of `text`, as a split of it all finds them, at `offset` on. */
function wholeTextSplit(text: string, language: TextLanguage, offset = 0): Sentence[] {
  const locale = language === "auto" ? undefined : language;
  const sentences: Sentence[] = [];
  for (const { segment, index } of new Intl.Segmenter(locale, { granularity: "sentence" }).segment(
    text,
  )) {
    const trimmed = segment.trim();
    if (trimmed === "") continue;
    const start = offset + index + (segment.length - segment.trimStart().length);
    const from = offset + index;
    sentences.push({
      text: trimmed,
      start,
      end: start + trimmed.length,
      from,
      to: from + segment.length,
    });
  }
  return sentences;
}

/** The sentences the rule picks around the caret: both neighbours, else the one holding it. */
function pickedAround(sentences: Sentence[], caret: number): Sentence[] {
  const before = sentences.filter((s) => s.end <= caret).pop();
  const after = sentences.find((s) => s.start >= caret);
  const around = [before, after].filter((s) => s !== undefined);
  if (around.length > 0) return around;
  return sentences.filter((s) => s.start <= caret && caret <= s.end).slice(0, 1);
}

const joined = (sentences: Sentence[]) => sentences.map((s) => s.text).join("\n");

/**
 * What the scope must answer: the rule over the whole text's split where the sentences it
 * picks lie within the stretch read, clear of a cut; else the rule over the stretch alone.
 * `split` is the whole text's.
 */
function expectedAround(
  text: string,
  split: Sentence[],
  caret: number,
  language: TextLanguage,
): string {
  const from = Math.max(0, caret - SENTENCE_REACH);
  const to = Math.min(text.length, caret + SENTENCE_REACH);
  const low = from === 0 ? 0 : from + CUT_MARGIN;
  const high = to === text.length ? to : to - CUT_MARGIN;
  const whole = pickedAround(split, caret);
  if (whole.every((s) => s.from >= low && s.to <= high)) return joined(whole);
  return joined(pickedAround(wholeTextSplit(text.slice(from, to), language, from), caret));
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
  const longSentence = `Önce. Uzun ${"uzun söz ".repeat(560)}son. Sonra.\n`;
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
  it.each(documents)(
    "answers as the split of the whole text does near the caret in %s",
    (_, text) => {
      const random = seededRandom(text.length);
      const carets = [0, 1, text.length - 1, text.length];
      for (let i = 0; i < 150; i++) carets.push(Math.floor(random() * text.length));
      // Where the stretch read ends, and its margins.
      for (const reach of [SENTENCE_REACH - CUT_MARGIN, SENTENCE_REACH]) {
        for (const near of [reach, text.length - reach]) {
          for (const step of [-2, -1, 0, 1, 2]) carets.push(near + step);
        }
      }
      for (const language of ["tr", "auto"] as const) {
        const split = wholeTextSplit(text, language);
        for (const caret of carets.filter((at) => at >= 0 && at <= text.length)) {
          expect(nearbySentences(text, caret, language), `${language} at ${caret}`).toBe(
            expectedAround(text, split, caret, language),
          );
        }
      }
    },
  );

  const around = (text: string, caret: number) =>
    text.slice(caret - SENTENCE_REACH, caret + SENTENCE_REACH).trim();
  it.each([
    [
      "between two short sentences",
      "\nÖnceki cümle burada. ",
      "Sonraki cümle burada.\n",
      () => "Önceki cümle burada.\nSonraki cümle burada.",
    ],
    [
      "inside a sentence of 5,000 units",
      `\nÖnce. Uzun ${"uzun söz ".repeat(280)}`,
      `${"uzun söz ".repeat(280)}son.\n`,
      around,
    ],
  ])(
    "splits at most the stretch around the caret %s of two million units",
    (_, head, tail, expected) => {
      const text = `${documentOf(4, 1_200_000)}${head}${tail}${documentOf(5, 800_000)}`;
      const caret = text.indexOf(head) + head.length;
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
      expect(nearbySentences(text, caret, "tr")).toBe(expected(text, caret));
      expect(read).toBeLessThanOrEqual(2 * SENTENCE_REACH);
    },
  );

  it("answers the part of a sentence longer than the stretch that lies in it", () => {
    const text = `Önce. Uzun ${"kelime ".repeat(30_000)}son. Sonra.\n`;
    expect(nearbySentences(text, 100_000, "tr")).toBe(around(text, 100_000));
    // Near either end of it, the sentence on the other side of that end alone.
    expect(nearbySentences(text, 10, "tr")).toBe("Önce.");
    expect(nearbySentences(text, text.length - 12, "tr")).toBe("Sonra.");
  });
});
