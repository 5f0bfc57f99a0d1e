// Context for the AI support operation: the sentences around the caret, and a news search
// (terms and languages) made from the document's text. These functions never throw.

import type { LanguageCode, TextLanguage } from "./languages";
import { codePointBefore } from "./text-rules";

/** Search terms and the languages to search in. */
export interface SupportSearch {
  terms: string[];
  languages: LanguageCode[];
}

const MAX_TERMS = 8;
const MAX_CONCEPT_ENTRIES = 4;
const CONTEXT_UNITS = 12000;

const STOP_WORDS = `about after again also another been before being both but can could does each
from have here into just more most only other over said should some than that their them then
there these they this those through very were what when where which while will with would your
ancak artık açısından başka bazı böyle bunu daha değil diye dolayı göre gibi için ilgili kadar
karşı olan olarak olabilir oldu olsun önce sonra nasıl neden neler veya üzere üzerine zaman dans
avec pour cette depuis les sur que une des der die das und für nicht auch eine den mit von para
como desde sobre também uma degli sono alla dell en het voor deze ook`;

/** Each row: the English term, then its names in other languages. */
const CONCEPTS: readonly (readonly string[])[] = [
  [
    "artificial intelligence",
    "yapay zekâ",
    "yapay zeka",
    "künstliche intelligenz",
    "intelligence artificielle",
    "inteligencia artificial",
    "ذكاء اصطناعي",
    "искусственный интеллект",
    "人工知能",
    "人工智能",
  ],
  ["climate", "iklim", "klima", "climat", "clima", "klimaat", "مناخ", "климат", "気候", "气候"],
  [
    "transport",
    "ulaşım",
    "taşımacılık",
    "verkehr",
    "transporte",
    "trasporti",
    "vervoer",
    "النقل",
    "транспорт",
    "交通",
  ],
  [
    "inflation",
    "enflasyon",
    "inflación",
    "inflação",
    "inflazione",
    "التضخم",
    "инфляция",
    "通貨膨張",
    "通胀",
  ],
  ["energy", "enerji", "energie", "énergie", "energía", "energia", "طاقة", "энергия", "能源"],
  [
    "health",
    "sağlık",
    "gesundheit",
    "santé",
    "salud",
    "saúde",
    "salute",
    "صحة",
    "здоровье",
    "健康",
  ],
  [
    "election",
    "seçim",
    "wahl",
    "élection",
    "elecciones",
    "eleição",
    "انتخابات",
    "выборы",
    "選挙",
    "选举",
  ],
  [
    "economy",
    "ekonomi",
    "wirtschaft",
    "économie",
    "economía",
    "economia",
    "اقتصاد",
    "экономика",
    "経済",
    "经济",
  ],
  [
    "technology",
    "teknoloji",
    "technologie",
    "tecnología",
    "tecnologia",
    "تكنولوجيا",
    "технологии",
    "技術",
    "科技",
  ],
  [
    "security",
    "güvenlik",
    "sicherheit",
    "sécurité",
    "seguridad",
    "segurança",
    "الأمن",
    "безопасность",
    "安全",
  ],
  ["software", "yazılım", "logiciel", "برمجيات", "программное обеспечение", "ソフトウェア", "软件"],
  [
    "science",
    "bilim",
    "wissenschaft",
    "ciencia",
    "ciência",
    "scienza",
    "wetenschap",
    "علوم",
    "наука",
    "科学",
  ],
  ["sports", "spor", "sport", "deporte", "esporte", "رياضة", "спорт", "スポーツ", "体育"],
  [
    "earthquake",
    "deprem",
    "erdbeben",
    "séisme",
    "terremoto",
    "aardbeving",
    "زلزال",
    "землетрясение",
    "地震",
  ],
  [
    "education",
    "eğitim",
    "bildung",
    "éducation",
    "educación",
    "educação",
    "istruzione",
    "التعليم",
    "образование",
    "教育",
  ],
  [
    "trade",
    "ticaret",
    "handel",
    "commerce",
    "comercio",
    "comércio",
    "commercio",
    "تجارة",
    "торговля",
    "貿易",
    "贸易",
  ],
  [
    "environment",
    "çevre",
    "umwelt",
    "environnement",
    "medio ambiente",
    "ambiente",
    "بيئة",
    "окружающая среда",
    "環境",
    "环境",
  ],
];

/** Evidence per language: whole words (ASCII boundaries) and single characters. */
const SIGNALS: readonly { language: LanguageCode; words: string[]; characters: string }[] = [
  {
    language: "tr",
    words: ["ve", "için", "ile", "bir", "olan", "göre", "bunun", "çünkü"],
    characters: "çğıöşüİ",
  },
  {
    language: "en",
    words: ["the", "and", "is", "are", "that", "with", "of", "from"],
    characters: "",
  },
  {
    language: "de",
    words: ["der", "die", "das", "und", "über", "nicht", "sich", "ist"],
    characters: "ß",
  },
  {
    language: "fr",
    words: ["les", "des", "dans", "avec", "cette", "aux", "une", "sont", "pour"],
    characters: "œêè",
  },
  {
    language: "es",
    words: ["los", "las", "del", "desde", "que", "también", "pero", "esta", "sobre"],
    characters: "ñ¿¡",
  },
  {
    language: "it",
    words: ["che", "della", "delle", "gli", "degli", "sono", "alla", "questa"],
    characters: "",
  },
  {
    language: "pt",
    words: ["uma", "dos", "das", "são", "também", "pela", "pelo", "não"],
    characters: "ãõ",
  },
  {
    language: "nl",
    words: ["het", "een", "voor", "deze", "wordt", "door", "ook", "zijn"],
    characters: "",
  },
];

const TURKISH_SUFFIXES = [
  "lar",
  "ler",
  "nin",
  "nın",
  "leri",
  "ları",
  "de",
  "da",
  "den",
  "dan",
  "ye",
  "ya",
  "yi",
  "yı",
];

const SCRIPT_LANGUAGES: readonly [RegExp, LanguageCode][] = [
  [/(?=\p{L})\p{Script=Arabic}/u, "ar"],
  [/(?=\p{L})[\p{Script=Hiragana}\p{Script=Katakana}]/u, "ja"],
  [/(?=\p{L})\p{Script=Hangul}/u, "ko"],
  [/(?=\p{L})\p{Script=Han}/u, "zh"],
  [/(?=\p{L})\p{Script=Cyrillic}/u, "ru"],
];

const HAN_OR_KANA = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

/** The search form: lower case, no combining marks, dotless ı read as i. */
export function valueForSearch(text: string): string {
  return text.toLowerCase().normalize("NFD").replace(/\p{M}/gu, "").replace(/ı/g, "i");
}

const STOP_FORMS = new Set(STOP_WORDS.split(/\s+/).map(valueForSearch));
const SUFFIX_FORMS = TURKISH_SUFFIXES.map(valueForSearch);

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

const SIGNAL_PATTERNS = SIGNALS.map(({ language, words, characters }) => ({
  language,
  words: new RegExp(`\\b(?:${words.map(escapeForPattern).join("|")})\\b`, "gi"),
  characters: characters === "" ? undefined : new RegExp(`[${characters}]`, "gi"),
}));

/** Units read on each side of the caret: the only text split into sentences. */
export const SENTENCE_REACH = 2_000;
/** Boundaries this near a cut of the text may depend on what was cut off. */
export const CUT_MARGIN = 200;

interface Sentence {
  text: string;
  start: number;
  end: number;
}

/** The non-blank sentences between consecutive `boundaries`, trimmed. */
function sentencesBetween(text: string, boundaries: readonly number[]): Sentence[] {
  const sentences: Sentence[] = [];
  for (let i = 0; i + 1 < boundaries.length; i++) {
    const segment = text.slice(boundaries[i], boundaries[i + 1]);
    const trimmed = segment.trim();
    if (trimmed === "") continue;
    const start = boundaries[i]! + (segment.length - segment.trimStart().length);
    sentences.push({ text: trimmed, start, end: start + trimmed.length });
  }
  return sentences;
}

/** The last sentence ending at or before the caret and the first starting at or after it. */
function neighbours(sentences: readonly Sentence[], caret: number) {
  return {
    before: sentences.filter((s) => s.end <= caret).pop(),
    after: sentences.find((s) => s.start >= caret),
  };
}

/** Both neighbours, one per line; with neither, the sentence holding the caret, or "". */
function pick(sentences: readonly Sentence[], caret: number): string {
  const { before, after } = neighbours(sentences, caret);
  const around = [before, after].filter((s) => s !== undefined);
  if (around.length > 0) return around.map((s) => s.text).join("\n");
  return sentences.find((s) => s.start <= caret && caret <= s.end)?.text ?? "";
}

/**
 * The sentence before and the sentence after the caret, one per line. This runs on every
 * frame while the user types, so only the text within SENTENCE_REACH of the caret is split:
 * where the sentences picked lie there, away from a cut, the answer is that of the whole
 * text's split. Where a sentence reaches past the stretch, the stretch is read as if it were
 * the whole text, so such a sentence counts with its part inside it.
 */
export function nearbySentences(text: string, caret: number, language: TextLanguage): string {
  const from = Math.max(0, caret - SENTENCE_REACH);
  const to = Math.min(text.length, caret + SENTENCE_REACH);
  const locale = language === "auto" ? undefined : language;
  const segmenter = new Intl.Segmenter(locale, { granularity: "sentence" });
  const boundaries = Array.from(
    segmenter.segment(text.slice(from, to)),
    ({ index }) => from + index,
  ).concat(to);
  const low = from === 0 ? from : from + CUT_MARGIN;
  const high = to === text.length ? to : to - CUT_MARGIN;
  const trusted = boundaries.filter((boundary) => boundary >= low && boundary <= high);
  const sentences = sentencesBetween(text, trusted);
  const { before, after } = neighbours(sentences, caret);
  // A side without a sentence is settled only where the stretch reaches the text's end.
  const settled =
    (before !== undefined || trusted[0] === 0) &&
    (after !== undefined || trusted.at(-1) === text.length);
  return pick(settled ? sentences : sentencesBetween(text, boundaries), caret);
}

function detectLanguage(context: string): LanguageCode {
  for (const [pattern, language] of SCRIPT_LANGUAGES) if (pattern.test(context)) return language;
  let best: LanguageCode = "tr";
  let bestCount = 0;
  for (const { language, words, characters } of SIGNAL_PATTERNS) {
    const count =
      (context.match(words)?.length ?? 0) +
      (characters === undefined ? 0 : (context.match(characters)?.length ?? 0));
    if (count > bestCount) {
      best = language;
      bestCount = count;
    }
  }
  return best;
}

interface ScoredWord {
  term: string;
  score: number;
  order: number;
}

function scoreWords(context: string, local: LanguageCode): Map<string, ScoredWord> {
  const scores = new Map<string, ScoredWord>();
  const shortest = local === "ja" || local === "ko" || local === "zh" ? 2 : 3;
  for (const segment of new Intl.Segmenter(local, { granularity: "word" }).segment(context)) {
    if (!segment.isWordLike) continue;
    const pieces = segment.segment.split(/['’]/);
    const longest = pieces.reduce((a, b) => (b.length > a.length ? b : a));
    const word = longest.replace(/[^\p{L}\p{N}]/gu, "");
    if (word.length > 40 || word.length < shortest || !/\p{L}/u.test(word)) continue;
    const form = valueForSearch(word);
    if (STOP_FORMS.has(form)) continue;
    const seen = scores.get(form);
    if (seen !== undefined) seen.score += 3;
    else scores.set(form, { term: word, score: /^\p{Lu}/u.test(word) ? 2 : 1, order: scores.size });
  }
  return scores;
}

function isLetterOrDigitAt(text: string, index: number): boolean {
  const point = text.codePointAt(index);
  return point !== undefined && LETTER_OR_DIGIT.test(String.fromCodePoint(point));
}

/** True when the name's search form stands in folded as a word (with a Turkish suffix for tr). */
function conceptOccurs(folded: string, name: string, local: LanguageCode): boolean {
  const form = valueForSearch(name);
  if (HAN_OR_KANA.test(name)) return folded.includes(form);
  for (let at = folded.indexOf(form); at !== -1; at = folded.indexOf(form, at + 1)) {
    if (LETTER_OR_DIGIT.test(codePointBefore(folded, at))) continue;
    const end = at + form.length;
    if (!isLetterOrDigitAt(folded, end)) return true;
    if (local !== "tr") continue;
    const suffixed = SUFFIX_FORMS.some(
      (suffix) => folded.startsWith(suffix, end) && !isLetterOrDigitAt(folded, end + suffix.length),
    );
    if (suffixed) return true;
  }
  return false;
}

/** Search terms and languages for the news search made from the text. */
export function supportSearch(text: string, language: TextLanguage): SupportSearch {
  const context = text.slice(0, CONTEXT_UNITS).normalize("NFC");
  const folded = valueForSearch(context);
  const local = language === "auto" ? detectLanguage(context) : language;
  const terms = new Map<string, string>();
  for (const [english, ...others] of CONCEPTS) {
    if (terms.size >= MAX_CONCEPT_ENTRIES) break;
    const name = [english!, ...others].find((candidate) => conceptOccurs(folded, candidate, local));
    if (name === undefined) continue;
    for (const term of [name, english!]) {
      const form = valueForSearch(term);
      if (!terms.has(form)) terms.set(form, term);
    }
  }
  const words = [...scoreWords(context, local).entries()].sort(
    ([, a], [, b]) => b.score - a.score || a.order - b.order,
  );
  for (const [form, { term }] of words) {
    if (terms.size >= MAX_TERMS) break;
    if (!terms.has(form)) terms.set(form, term);
  }
  return { terms: [...terms.values()], languages: local === "en" ? ["en"] : [local, "en"] };
}
