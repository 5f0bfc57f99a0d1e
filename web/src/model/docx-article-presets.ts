// The four article layouts of the DOCX export: page, type size and line spacing, the outline an
// empty article starts from, and the heading words that make a plain line an article heading.

/** Page size and margins, base size and line spacing of an article layout. */
export interface ArticleLayout {
  /** Width, height and margins in twips. */
  page: { width: number; height: number; top: number; right: number; bottom: number; left: number };
  /** Base font size in half-points. */
  size: number;
  /** Line spacing in 240ths of a line. */
  line: number;
}

/** The DOCX presets that carry an article layout. */
export type ArticlePresetId = "imrad" | "apa7" | "ieee" | "elsevier-ai";

const A4 = { width: 11906, height: 16838, top: 1417, right: 1417, bottom: 1417, left: 1417 };

/** The layout of each article preset. */
export const ARTICLE_LAYOUTS: Readonly<Record<ArticlePresetId, ArticleLayout>> = Object.freeze({
  imrad: { page: A4, size: 24, line: 360 },
  apa7: {
    page: { width: 12240, height: 15840, top: 1440, right: 1440, bottom: 1440, left: 1440 },
    size: 24,
    line: 480,
  },
  ieee: {
    page: { width: 12240, height: 15840, top: 1080, right: 900, bottom: 1440, left: 900 },
    size: 20,
    line: 240,
  },
  "elsevier-ai": { page: A4, size: 24, line: 360 },
});

const TURKISH_OUTLINE = [
  "Özet",
  "Anahtar kelimeler",
  "Giriş",
  "Yöntem",
  "Bulgular",
  "Tartışma",
  "Kaynakça",
];
const ENGLISH_OUTLINE = [
  "Abstract",
  "Keywords",
  "Introduction",
  "Methods",
  "Results",
  "Discussion",
  "References",
];

/** The headings an article without text starts from. */
export function articleOutline(preset: ArticlePresetId, language: string | undefined): string[] {
  if (language !== "en") return [...TURKISH_OUTLINE];
  const outline = [...ENGLISH_OUTLINE];
  if (preset === "ieee") outline[1] = "Index Terms";
  return outline;
}

const HEADING_WORDS = new Set([
  ...TURKISH_OUTLINE.map((word) => word.toLocaleLowerCase("tr")),
  ...ENGLISH_OUTLINE.map((word) => word.toLowerCase()),
  "yöntemler",
  "sonuç",
  "conclusion",
  "conclusions",
  "index terms",
]);

/** True when the text, lower-cased by either rule, is one of the words. */
export function isOneOf(text: string, words: readonly string[]): boolean {
  return words.includes(text.toLowerCase()) || words.includes(text.toLocaleLowerCase("tr"));
}

/** True when the trimmed line, without a leading "I." or "1." style number, is a heading word. */
export function isArticleHeading(line: string): boolean {
  const bare = line.trim().replace(/^(?:[IVX]+|[0-9]+)\.\s*/, "");
  return isOneOf(bare, [...HEADING_WORDS]);
}
