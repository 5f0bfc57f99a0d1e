// News articles cited in a document: the NewsSource record, its checks, and the caption and
// citation lines of inserted news summaries.

import {
  BIDI_CONTROL,
  CONTROL_CHARACTER,
  hasOnlyKeys,
  isBlank,
  isPlainObject,
  LONE_SURROGATE,
} from "./text-rules";

/** A news article cited by a document. */
export interface NewsSource {
  id: string;
  title: string;
  sourceName: string;
  sourceUrl: string;
  publishedAt: string | null;
}

/** The fields of a news article that a citation reads. */
export interface ArticleFields {
  id: unknown;
  title: unknown;
  sourceName: unknown;
  sourceUrl: unknown;
  publishedAt: unknown;
}

/** The document fields this module reads and writes. */
export interface CitingDocument {
  delta: { ops: readonly { insert: string; attributes?: Record<string, unknown> }[] };
  newsSources?: NewsSource[];
}

/** Most news sources in one document. */
export const MAX_NEWS_SOURCES = 256;
/** The five keys of a NewsSource, in order. */
export const SOURCE_FIELDS = Object.freeze([
  "id",
  "title",
  "sourceName",
  "sourceUrl",
  "publishedAt",
] as const);
/** The message of every refused source record. */
export const SOURCE_ERROR = "Haber kaynağının künyesi geçersiz.";

const SOURCE_ID = /^[A-Za-z0-9_-]{1,120}$/;
const LINE_SEPARATORS = /[\u2028\u2029]/;
const HTTP_PREFIX = /^https?:\/\//i;
const PUBLISHED_AT =
  /^([0-9]{4})-([0-9]{2})-([0-9]{2})T([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9](?:\.[0-9]{1,9})?(?:Z|[+-](?:[01][0-9]|2[0-3]):[0-5][0-9])$/;

function isCleanLine(value: string): boolean {
  return !(
    CONTROL_CHARACTER.test(value) ||
    BIDI_CONTROL.test(value) ||
    LINE_SEPARATORS.test(value) ||
    LONE_SURROGATE.test(value)
  );
}

function isSourceText(value: unknown, max: number): value is string {
  return typeof value === "string" && value.length <= max && !isBlank(value) && isCleanLine(value);
}

function isSourceUrl(value: unknown): value is string {
  if (typeof value !== "string" || value.length > 2048 || !HTTP_PREFIX.test(value)) return false;
  if (!isCleanLine(value) || /[\s\\]/.test(value)) return false;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  return url.hostname !== "" && url.username === "" && url.password === "";
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** True for a publication time in the strict form a news source may carry. */
export function isNewsSourceTime(value: string): boolean {
  const match = PUBLISHED_AT.exec(value);
  if (match === null || !Number.isFinite(Date.parse(value))) return false;
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

/** Checks one source record and rebuilds it in key order. */
export function validateNewsSource(value: unknown): NewsSource {
  if (
    !isPlainObject(value) ||
    !hasOnlyKeys(value, SOURCE_FIELDS) ||
    typeof value.id !== "string" ||
    !SOURCE_ID.test(value.id) ||
    !isSourceText(value.title, 500) ||
    !isSourceText(value.sourceName, 200) ||
    !isSourceUrl(value.sourceUrl) ||
    !(
      value.publishedAt === null ||
      (typeof value.publishedAt === "string" && isNewsSourceTime(value.publishedAt))
    )
  ) {
    throw new Error(SOURCE_ERROR);
  }
  const { id, title, sourceName, sourceUrl, publishedAt } = value;
  return { id, title, sourceName, sourceUrl, publishedAt };
}

/** Checks a document's list of sources: at most 256, addresses unique. */
export function validateNewsSources(value: unknown): NewsSource[] {
  if (!Array.isArray(value) || value.length > MAX_NEWS_SOURCES) {
    throw new Error("Haber kaynakları geçersiz veya belge sınırını aşıyor.");
  }
  const seen = new Set<string>();
  return value.map((entry: unknown) => {
    const source = validateNewsSource(entry);
    if (seen.has(source.sourceUrl)) throw new Error(SOURCE_ERROR);
    seen.add(source.sourceUrl);
    return source;
  });
}

/** The source record of a news article: exactly its five citation fields. */
export function articleSource(article: unknown): NewsSource {
  if (!isPlainObject(article)) throw new Error(SOURCE_ERROR);
  const { id, title, sourceName, sourceUrl, publishedAt } = article;
  return validateNewsSource({ id, title, sourceName, sourceUrl, publishedAt });
}

/** The document with the article's source appended, unless its address is already cited. */
export function rememberNewsSource<T extends CitingDocument>(record: T, article: unknown): T {
  const source = articleSource(article);
  const sources = record.newsSources ?? [];
  if (sources.some((entry) => entry.sourceUrl === source.sourceUrl)) return record;
  if (sources.length >= MAX_NEWS_SOURCES) {
    throw new Error("Bu belgeye en fazla 256 ayrı haber kaynağı eklenebilir.");
  }
  return { ...record, newsSources: [...sources, source] };
}

/** The cited sources whose address is still the link of some non-blank text. */
export function visibleNewsSources(record: CitingDocument): NewsSource[] {
  if (record.newsSources === undefined) return [];
  const sources = validateNewsSources(record.newsSources);
  const links = new Set<unknown>();
  for (const op of record.delta.ops) {
    const link = op.attributes?.link;
    if (link !== undefined && !isBlank(op.insert)) links.add(link);
  }
  return sources.filter((source) => links.has(source.sourceUrl));
}

/** The publication, with the date when the source has one. */
export function publicationLabel(source: NewsSource): string {
  const date = publicationDate(source);
  return date === null ? source.sourceName : `${source.sourceName} · ${date}`;
}

/** The date part (10 characters) of the publication time, or null. */
export function publicationDate(source: NewsSource): string | null {
  return source.publishedAt === null ? null : source.publishedAt.slice(0, 10);
}

/** The caption line put under an inserted news summary. */
export function newsSourceLine(article: unknown): string {
  return `Haber kaynağı: ${publicationLabel(articleSource(article))}`;
}

/** The citation of a source: title, then the publication. */
export function newsCitationText(source: NewsSource): string {
  return `${source.title} — ${publicationLabel(source)}`;
}
