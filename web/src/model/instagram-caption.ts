// Plans the caption of an Instagram post from a document: the title unless the body shows
// it, as much text as fits cut at a word end, the source legend of that part and the
// citations of news linked from it, all within 2,200 code points.

import { emptyAttribution, type Contribution, type CreditRole } from "./attribution";
import { creditLabel, visitContributionCredits } from "./attribution-credits";
import { attributedRanges } from "./attribution-ranges";
import { sourceSummaryForContributions } from "./attribution-sources";
import { environmentCredit } from "./disclosure";
import type { Document } from "./document-records";
import { newsCitationText, validateNewsSources } from "./news-provenance";
import { codePointLength, documentText } from "./text-rules";

/** Instagram's caption limit in code points. */
export const INSTAGRAM_CAPTION_LIMIT = 2200;

/** The legend's label of each credit role. */
export const GROUP_LABELS: Readonly<Record<CreditRole, string>> = Object.freeze({
  models: "AI katkısı",
  translators: "Çeviri",
});

/** The caption does not fit even with one character of body. */
export const OVER_LIMIT =
  "Metnin başlangıcı, başlık ve kaynak bilgisiyle birlikte Instagram’ın 2.200 karakter sınırına sığmıyor.";

/** A planned caption and the part of the document text it holds. */
export interface InstagramCaptionPlan {
  caption: string;
  /** UTF-16 offset where the included body begins. */
  start: number;
  /** UTF-16 offset where the included body ends (exclusive). */
  end: number;
  /** Code points of the caption. */
  characters: number;
  truncated: boolean;
}

interface Positioned<T> {
  position: number;
  item: T;
}

interface Credited {
  contribution: Contribution;
  index: number;
}

interface Citation {
  line: string;
  cost: number;
  order: number;
}

/** The labels of one role's credited models, kept while the cut advances. */
interface RoleBudget {
  labels: number;
  models: Map<string, { length: number; aliasIndex: number | undefined }>;
}

interface Headline {
  /** The headline for a cut at this offset: the title, or "" when the body shows it. */
  title(cut: number): string;
  cost: number;
}

interface CutInput {
  textWindow: string;
  start: number;
  locale: string | undefined;
  legendBase: number;
  headline: Headline;
  contributions: readonly Positioned<Credited>[];
  citations: readonly Positioned<Citation>[];
  wordEnds: ReadonlySet<number>;
}

const WHITE_SPACE = /^\s+$/;

/** Offset of the first character that is not white space in from..to, if any. */
function firstNonSpace(text: string, from: number, to: number): number | undefined {
  for (let i = from; i < to; i++) if (!/\s/.test(text[i]!)) return i;
  return undefined;
}

/** Offset just past `count` code points of text from `from`, never past `limit`. */
function advanceCodePoints(text: string, from: number, count: number, limit: number): number {
  let offset = from;
  for (let i = 0; i < count && offset < limit; i++) {
    offset += (text.codePointAt(offset) ?? 0) > 0xffff ? 2 : 1;
  }
  return Math.min(offset, limit);
}

/** Plans the caption of the document or throws one of the two caption messages. */
export function planInstagramCaption(record: Document): InstagramCaptionPlan {
  const text = documentText(record);
  const start = text.length - text.trimStart().length;
  const textEnd = text.trimEnd().length;
  if (textEnd <= start) throw new Error("Instagram açıklaması için önce bir metin yaz.");
  const windowEnd = advanceCodePoints(text, start, INSTAGRAM_CAPTION_LIMIT + 1, textEnd);
  const textWindow = text.slice(start, windowEnd);
  const language = record.language;
  const locale = language === undefined || language === "auto" ? undefined : language;
  const headline = headlineRule(record.title, textWindow, start);
  const credit = environmentCredit(record.origin);
  const state = record.attribution ?? emptyAttribution();
  const contributions = contributionPositions(state.contributions, text, start, windowEnd, state);
  const citations = citationPositions(record, text, start, windowEnd);
  const segments = new Intl.Segmenter(locale, { granularity: "word" }).segment(textWindow);
  const wordEnds = new Set(Array.from(segments, (s) => start + s.index + s.segment.length));
  const cut = chooseCut({
    textWindow,
    start,
    locale,
    legendBase: 2 + codePointLength(credit),
    headline,
    contributions,
    citations,
    wordEnds,
  });
  const present = contributions.filter((entry) => entry.position < cut);
  const summary = sourceSummaryForContributions(
    state,
    present.map((entry) => entry.item.contribution.id),
  );
  const legend = [credit];
  for (const role of ["models", "translators"] as const) {
    if (summary[role].length > 0) {
      legend.push(`${GROUP_LABELS[role]} (${summary[role].map(creditLabel).join(", ")})`);
    }
  }
  const sources = citations
    .filter((entry) => entry.position < cut)
    .map((entry) => entry.item)
    .sort((a, b) => a.order - b.order)
    .map((citation) => citation.line);
  const pieces = [
    headline.title(cut),
    text.slice(start, cut),
    legend.join(" · "),
    sources.join("\n"),
  ];
  const caption = pieces.filter((piece) => piece !== "").join("\n\n");
  const characters = codePointLength(caption);
  if (characters > INSTAGRAM_CAPTION_LIMIT) throw new Error(OVER_LIMIT);
  return { caption, start, end: cut, characters, truncated: cut < textEnd };
}

function headlineRule(rawTitle: string, textWindow: string, start: number): Headline {
  const title = rawTitle.trim();
  const cost = title === "" ? 0 : codePointLength(title) + 2;
  const newline = textWindow.indexOf("\n");
  const firstLine = newline === -1 ? textWindow : textWindow.slice(0, newline);
  if (title === "" || !firstLine.startsWith(title)) return { title: () => title, cost };
  const titleEnd = start + title.length;
  const next = firstNonSpace(firstLine, title.length, firstLine.length);
  // With more words on the line, the body shows the title only while the cut stays in the
  // gap between the title and the line's next word.
  const gapEnd = next === undefined ? undefined : start + next;
  return {
    title: (cut) => (cut >= titleEnd && (gapEnd === undefined || cut <= gapEnd) ? "" : title),
    cost,
  };
}

/** Each contribution's first visible non-blank character inside the window, by position. */
function contributionPositions(
  contributions: readonly Contribution[],
  text: string,
  start: number,
  windowEnd: number,
  state: Parameters<typeof attributedRanges>[0],
): Positioned<Credited>[] {
  const indexes = new Map(contributions.map((entry, index) => [entry.id, index]));
  const placed = new Map<string, Positioned<Credited>>();
  for (const range of attributedRanges(state, text)) {
    if (range.start >= windowEnd || range.end <= start || placed.has(range.contributionId)) {
      continue;
    }
    const index = indexes.get(range.contributionId)!;
    const from = Math.max(range.start, start);
    const position = firstNonSpace(text, from, Math.min(range.end, windowEnd));
    if (position === undefined) continue;
    placed.set(range.contributionId, {
      position,
      item: { contribution: contributions[index]!, index },
    });
  }
  return [...placed.values()].sort((a, b) => a.position - b.position);
}

/** The cited sources linked from the window, each at its link's first non-blank character. */
function citationPositions(
  record: Document,
  text: string,
  start: number,
  windowEnd: number,
): Positioned<Citation>[] {
  const sources = validateNewsSources(record.newsSources ?? []);
  const order = new Map(sources.map((source, index) => [source.sourceUrl, index]));
  const placed = new Map<string, Positioned<Citation>>();
  let offset = 0;
  for (const op of record.delta.ops) {
    const opStart = offset;
    offset += op.insert.length;
    const link = op.attributes?.link;
    if (offset <= start || opStart >= windowEnd || typeof link !== "string") continue;
    const index = order.get(link);
    if (index === undefined || placed.has(link)) continue;
    const position = firstNonSpace(text, Math.max(opStart, start), Math.min(offset, windowEnd));
    if (position === undefined) continue;
    const source = sources[index]!;
    const line = `${newsCitationText(source)} — ${source.sourceUrl}`;
    placed.set(link, { position, item: { line, cost: codePointLength(line), order: index } });
  }
  return [...placed.values()].sort((a, b) => a.position - b.position);
}

/** Scans the window grapheme by grapheme for the last cut whose caption fits. */
function chooseCut(input: CutInput): number {
  const { textWindow, start, legendBase, headline, contributions, citations, wordEnds } = input;
  const budgets: Record<CreditRole, RoleBudget> = {
    models: { labels: 0, models: new Map() },
    translators: { labels: 0, models: new Map() },
  };
  let body = 0;
  let credited = 0;
  let cited = 0;
  let citationCost = 0;
  let lastGrapheme: number | undefined;
  let lastWord: number | undefined;
  const graphemes = new Intl.Segmenter(input.locale, { granularity: "grapheme" }).segment(
    textWindow,
  );
  for (const { segment, index } of graphemes) {
    body += codePointLength(segment);
    if (body + legendBase > INSTAGRAM_CAPTION_LIMIT) break;
    if (WHITE_SPACE.test(segment)) continue;
    const cut = start + index + segment.length;
    for (; credited < contributions.length && contributions[credited]!.position < cut; credited++) {
      includeCredits(budgets, contributions[credited]!.item);
    }
    for (; cited < citations.length && citations[cited]!.position < cut; cited++) {
      citationCost += citations[cited]!.item.cost + (cited === 0 ? 2 : 1);
    }
    const title = headline.title(cut) === "" ? 0 : headline.cost;
    const total = body + title + legendBase + citationCost + legendCost(budgets);
    if (total > INSTAGRAM_CAPTION_LIMIT) continue;
    lastGrapheme = cut;
    if (wordEnds.has(cut)) lastWord = cut;
  }
  const cut = lastWord ?? lastGrapheme;
  if (cut === undefined) throw new Error(OVER_LIMIT);
  return cut;
}

/** Adds a contribution's credits; an alias from an earlier contribution keeps its place. */
function includeCredits(budgets: Record<CreditRole, RoleBudget>, entry: Credited): void {
  visitContributionCredits(entry.contribution, (role, credit) => {
    const budget = budgets[role];
    const earlier = budget.models.get(credit.model);
    if (
      earlier !== undefined &&
      (credit.alias === undefined ||
        (earlier.aliasIndex !== undefined && earlier.aliasIndex <= entry.index))
    ) {
      return;
    }
    const length = codePointLength(creditLabel(credit));
    budget.labels += length - (earlier?.length ?? 0);
    const aliasIndex = credit.alias === undefined ? earlier?.aliasIndex : entry.index;
    budget.models.set(credit.model, { length, aliasIndex });
  });
}

function legendCost(budgets: Record<CreditRole, RoleBudget>): number {
  let cost = 0;
  for (const role of ["models", "translators"] as const) {
    const { labels, models } = budgets[role];
    if (models.size === 0) continue;
    cost += codePointLength(` · ${GROUP_LABELS[role]} ()`) + labels + 2 * (models.size - 1);
  }
  return cost;
}

/** The caption text of an Instagram post made from the document. */
export function instagramCaption(record: Document): string {
  return planInstagramCaption(record).caption;
}
