// The checks of the news family: the query is rewritten before it is sent, every answer is
// tested and rebuilt from known keys before the panel sees it, and a rejection reaches the
// user only when it is one of the news texts the user may read. Pure: the panel imports the
// records and texts without reaching the bridge.

import { isNewsSourceTime } from "../../model/news-provenance";
import { CONTROL_CHARACTER, isPlainObject } from "../../model/text-rules";

/** Every news call that failed for a reason the user cannot act on. */
export const NEWS_ERROR = "Gazetto’ya ulaşılamadı. Biraz sonra tekrar dene.";
/** An answer that failed its check. */
export const INVALID_NEWS_ANSWER = "Gazetto geçerli bir yanıt vermedi.";
/** A query that failed its check; nothing was sent. */
export const INVALID_NEWS_SEARCH = "Haber araması geçersiz.";
/** An article id that failed its check; nothing was sent. */
export const INVALID_NEWS_LINK = "Haber bağlantısı geçersiz.";

/** The native failures that reach the user as they are; every other one is `NEWS_ERROR`. */
export const NEWS_USER_MESSAGES: readonly string[] = Object.freeze([
  "Gazetto için Profil ve ayarlar’dan Corvellan hesabını bağla.",
  "Corvellan oturumu değişti. Haberleri yeniden yükle.",
  INVALID_NEWS_SEARCH,
  INVALID_NEWS_ANSWER,
  NEWS_ERROR,
  "Haber akışını sürdürmek için 1 Kredo gerekli. Profil ve ayarlar’dan bakiye yükleyebilirsin.",
  "Haber istek sınırına ulaşıldı. Biraz sonra tekrar dene.",
  "Bu haber bağlantısı artık açık listede yok. Haberleri yeniden yükle.",
  "Varsayılan tarayıcı açılamadı.",
]);

/** One topic of the account. */
export interface NewsCategory {
  slug: string;
  name: string;
}

/** The account's topics. */
export interface NewsCategories {
  accountScope: string;
  categories: NewsCategory[];
  tariffEnabled: boolean;
}

/** One summarised article. */
export interface NewsArticle {
  id: string;
  title: string;
  summary: string;
  sourceName: string;
  sourceUrl: string;
  publishedAt: string | null;
  category: string;
  language?: string;
}

/** What one page of articles cost. */
export interface NewsUsage {
  countedSummaries: number;
  summariesInCurrentBatch: number;
  chargedKredo: number;
}

/** One page of articles. */
export interface NewsPage {
  articles: NewsArticle[];
  nextOffset: number | null;
  usage: NewsUsage;
}

/** The query sent for a page of articles. */
export interface NewsQuery {
  q?: string;
  category?: string;
  topics?: string[];
  terms?: string[];
  languages?: string[];
  limit: number;
  offset: number;
}

/** Most topics in one query, and most units their slugs add up to. */
export const MAX_QUERY_TOPICS = 250;
export const MAX_QUERY_TOPIC_UNITS = 4500;
/** The highest offset the service pages to. */
export const MAX_NEWS_OFFSET = 200;

const QUERY_KEYS = ["q", "category", "topics", "terms", "languages", "limit", "offset"];
const ARTICLE_ID = /^[A-Za-z0-9_-]{1,120}$/;
const SLUG = /^[a-z0-9_-]+(?:\/[a-z0-9_-]+)*$/;
const SOURCE_LANGUAGE = /^[a-z]{2}$/;
const ACCOUNT_SCOPE = /^[0-9a-f]{64}$/;
const TERM = /^[\p{L}\p{N} ]+$/u;
const LETTER_OR_NUMBER = /[\p{L}\p{N}]/u;
const DOTTED_IPV4 = /^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$/;
const PRIVATE_SUFFIXES = [".local", ".localhost", ".internal", ".home.arpa"];

/** A text that is not blank, at most `max` units long and free of control characters. */
export function isNewsText(value: unknown, max: number): value is string {
  return (
    typeof value === "string" &&
    value.length <= max &&
    value.trim() !== "" &&
    !CONTROL_CHARACTER.test(value)
  );
}

/** An article id as the native side delivers it. */
export function newsArticleId(value: unknown): value is string {
  return typeof value === "string" && ARTICLE_ID.test(value);
}

/** A topic slug: segments of "a"–"z", digits, "_" and "-" joined by single "/". */
export function isNewsSlug(value: unknown): value is string {
  return typeof value === "string" && value.length <= 120 && SLUG.test(value);
}

/** A two-letter source language. */
export function isSourceLanguage(value: unknown): value is string {
  return typeof value === "string" && SOURCE_LANGUAGE.test(value);
}

/** An integer from 0 to `max`. */
export function isIntegerInRange(value: unknown, max: number): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= max;
}

/** No time, or the one publication-time form a document's news source may carry too. */
export function isPublishedAt(value: unknown): value is string | null {
  return (
    value === null || (typeof value === "string" && value.length <= 64 && isNewsSourceTime(value))
  );
}

/** An https address of a public host, without user, password or port. */
export function isPublisherUrl(value: unknown): value is string {
  if (typeof value !== "string" || value.length > 2048 || !value.startsWith("https://")) {
    return false;
  }
  if (CONTROL_CHARACTER.test(value) || /\s/u.test(value)) return false;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  if (url.protocol !== "https:" || url.username !== "" || url.password !== "" || url.port !== "") {
    return false;
  }
  const host = url.hostname.replace(/\.+$/, "");
  return (
    host.includes(".") &&
    !host.split(".").includes("") &&
    !host.startsWith("[") &&
    !DOTTED_IPV4.test(host) &&
    !PRIVATE_SUFFIXES.some((suffix) => host.endsWith(suffix))
  );
}

function isSearchTerm(value: unknown): value is string {
  return (
    isNewsText(value, 40) &&
    [...value].length >= 2 &&
    TERM.test(value) &&
    LETTER_OR_NUMBER.test(value)
  );
}

function given(record: Record<string, unknown>, key: string): boolean {
  return record[key] !== undefined;
}

function listOf(value: unknown, max: number, entry: (item: unknown) => boolean): value is string[] {
  return Array.isArray(value) && value.length <= max && value.every(entry);
}

/** True when the topics fit one query: at most 250 slugs adding up to at most 4,500 units. */
export function topicsFitQuery(topics: readonly string[]): boolean {
  let units = 0;
  for (const topic of topics) units += topic.length;
  return topics.length <= MAX_QUERY_TOPICS && units <= MAX_QUERY_TOPIC_UNITS;
}

function refuse(message: string): never {
  throw new Error(message);
}

/** The query to send, rewritten in key order; throws the invalid-search text. */
export function newsQuery(value: unknown): NewsQuery {
  if (!isPlainObject(value) || !Object.keys(value).every((key) => QUERY_KEYS.includes(key))) {
    return refuse(INVALID_NEWS_SEARCH);
  }
  // Only an absent key takes its default: null is refused like any other value.
  const limit = given(value, "limit") ? value.limit : 12;
  const offset = given(value, "offset") ? value.offset : 0;
  const { q, category, topics, terms, languages } = value;
  const valid =
    (!given(value, "q") || isNewsText(q, 100)) &&
    (!given(value, "category") || isNewsSlug(category)) &&
    (!given(value, "topics") ||
      (listOf(topics, MAX_QUERY_TOPICS, isNewsSlug) && topicsFitQuery(topics))) &&
    (!given(value, "terms") || listOf(terms, 8, isSearchTerm)) &&
    (!given(value, "languages") || listOf(languages, 2, isSourceLanguage)) &&
    !(given(value, "q") && Array.isArray(terms) && terms.length > 0) &&
    !(given(value, "category") && Array.isArray(topics) && topics.length > 0) &&
    typeof limit === "number" &&
    Number.isInteger(limit) &&
    limit >= 1 &&
    limit <= 30 &&
    isIntegerInRange(offset, MAX_NEWS_OFFSET);
  if (!valid) return refuse(INVALID_NEWS_SEARCH);
  const query: Partial<NewsQuery> = {};
  if (typeof q === "string") query.q = q.trim();
  if (typeof category === "string") query.category = category;
  if (Array.isArray(topics)) query.topics = [...new Set(topics as string[])];
  if (Array.isArray(terms)) query.terms = [...new Set(terms as string[])];
  if (Array.isArray(languages)) query.languages = [...new Set(languages as string[])];
  return { ...query, limit, offset } as NewsQuery;
}

/** The account's topics, rebuilt; throws the invalid-answer text. */
export function newsCategories(value: unknown): NewsCategories {
  if (
    !isPlainObject(value) ||
    typeof value.accountScope !== "string" ||
    !ACCOUNT_SCOPE.test(value.accountScope) ||
    !(value.tariffEnabled === undefined || typeof value.tariffEnabled === "boolean") ||
    !Array.isArray(value.categories) ||
    value.categories.length > 250
  ) {
    return refuse(INVALID_NEWS_ANSWER);
  }
  const seen = new Set<string>();
  const categories = value.categories.map((entry: unknown): NewsCategory => {
    if (!isPlainObject(entry) || !isNewsSlug(entry.slug) || !isNewsText(entry.name, 200)) {
      return refuse(INVALID_NEWS_ANSWER);
    }
    if (seen.has(entry.slug)) return refuse(INVALID_NEWS_ANSWER);
    seen.add(entry.slug);
    return { slug: entry.slug, name: entry.name };
  });
  return {
    accountScope: value.accountScope,
    categories,
    tariffEnabled: value.tariffEnabled === true,
  };
}

function newsArticle(value: unknown): NewsArticle {
  if (
    !isPlainObject(value) ||
    !newsArticleId(value.id) ||
    !isNewsText(value.title, 500) ||
    !isNewsText(value.summary, 2000) ||
    !isNewsText(value.sourceName, 200) ||
    !isPublisherUrl(value.sourceUrl) ||
    !Object.hasOwn(value, "publishedAt") ||
    !isPublishedAt(value.publishedAt) ||
    !isNewsSlug(value.category) ||
    !(value.language === undefined || isSourceLanguage(value.language))
  ) {
    return refuse(INVALID_NEWS_ANSWER);
  }
  const { id, title, summary, sourceName, sourceUrl, publishedAt, category, language } = value;
  return {
    id,
    title,
    summary,
    sourceName,
    sourceUrl,
    publishedAt,
    category,
    ...(language === undefined ? {} : { language }),
  };
}

/** A page of articles for a query of this limit and offset, rebuilt; throws the invalid-answer text. */
export function newsPage(value: unknown, limit: number, offset: number): NewsPage {
  if (
    !isPlainObject(value) ||
    !Array.isArray(value.articles) ||
    value.articles.length > limit ||
    !Object.hasOwn(value, "nextOffset") ||
    !(
      value.nextOffset === null ||
      (value.nextOffset === offset + limit && value.nextOffset <= MAX_NEWS_OFFSET)
    )
  ) {
    return refuse(INVALID_NEWS_ANSWER);
  }
  const ids = new Set<string>();
  const articles = value.articles.map((entry: unknown) => {
    const article = newsArticle(entry);
    if (ids.has(article.id)) return refuse(INVALID_NEWS_ANSWER);
    ids.add(article.id);
    return article;
  });
  const usage = value.usage;
  if (
    !isPlainObject(usage) ||
    !isIntegerInRange(usage.countedSummaries, articles.length) ||
    !isIntegerInRange(usage.summariesInCurrentBatch, 99) ||
    !isIntegerInRange(usage.chargedKredo, 1)
  ) {
    return refuse(INVALID_NEWS_ANSWER);
  }
  return {
    articles,
    nextOffset: value.nextOffset as number | null,
    usage: {
      countedSummaries: usage.countedSummaries,
      summariesInCurrentBatch: usage.summariesInCurrentBatch,
      chargedKredo: usage.chargedKredo,
    },
  };
}

/**
 * The error a rejected news command ends in: its own message when that is one the user may
 * read, else `NEWS_ERROR`. The channel rejects with the native text inside an error.
 */
export function newsError(value: unknown): Error {
  const text = value instanceof Error ? value.message : value;
  return new Error(
    typeof text === "string" && NEWS_USER_MESSAGES.includes(text) ? text : NEWS_ERROR,
  );
}
