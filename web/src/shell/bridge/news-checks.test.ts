import { describe, expect, it } from "vitest";
import {
  INVALID_NEWS_ANSWER,
  INVALID_NEWS_SEARCH,
  isPublisherUrl,
  NEWS_ERROR,
  NEWS_USER_MESSAGES,
  newsArticleId,
  newsCategories,
  newsError,
  newsPage,
  newsQuery,
  type NewsArticle,
} from "./news-checks";

const SCOPE = "ab".repeat(32);

function outcome(run: () => unknown): string | null {
  try {
    run();
    return null;
  } catch (error) {
    return (error as Error).message;
  }
}

const article = (overrides: Record<string, unknown> = {}): Record<string, unknown> => ({
  id: "a1",
  title: "Başlık",
  summary: "Özet metni.",
  sourceName: "Kaynak",
  sourceUrl: "https://haber.example/yazi",
  publishedAt: "2026-01-05T09:30:00Z",
  category: "ekonomi",
  ...overrides,
});

const page = (overrides: Record<string, unknown> = {}): Record<string, unknown> => ({
  articles: [article()],
  nextOffset: 12,
  usage: { countedSummaries: 1, summariesInCurrentBatch: 37, chargedKredo: 0 },
  ...overrides,
});

/** A slug of exactly `length` units. */
const slug = (length: number, letter = "a") => letter.repeat(length);
/** `count` distinct slugs of `length` units each. */
const slugs = (count: number, length: number) =>
  Array.from({ length: count }, (_, i) => String(i).padStart(length, "t"));

describe("newsQuery", () => {
  it.each<[string, unknown, boolean]>([
    ["limit 30", { limit: 30 }, true],
    ["limit 31", { limit: 31 }, false],
    ["limit 1", { limit: 1 }, true],
    ["limit 0", { limit: 0 }, false],
    ["limit 1.5", { limit: 1.5 }, false],
    ["limit as text", { limit: "12" }, false],
    ["offset 200", { offset: 200 }, true],
    ["offset 201", { offset: 201 }, false],
    ["offset −1", { offset: -1 }, false],
    ["q of 100 units", { q: "a".repeat(100) }, true],
    ["q of 101 units", { q: "a".repeat(101) }, false],
    ["blank q", { q: "   " }, false],
    ["q with a control character", { q: "a\u0085b" }, false],
    ["null q", { q: null }, false],
    ["category slug of 120", { category: slug(120) }, true],
    ["category slug of 121", { category: slug(121) }, false],
    ["a nested category", { category: "dunya/avrupa" }, true],
    ["a category with an upper-case letter", { category: "Dunya" }, false],
    ["a category with an empty segment", { category: "dunya//avrupa" }, false],
    ["a category ending in /", { category: "dunya/" }, false],
    ["250 topics", { topics: slugs(250, 18) }, true],
    ["251 topics", { topics: slugs(251, 3) }, false],
    ["topics adding up to 4,500", { topics: slugs(250, 18) }, true],
    ["topics adding up to 4,501", { topics: [...slugs(249, 18), slug(19)] }, false],
    ["250 topics of 20 units", { topics: slugs(250, 20) }, false],
    ["8 terms", { terms: Array.from({ length: 8 }, (_, i) => `ab${i}`) }, true],
    ["9 terms", { terms: Array.from({ length: 9 }, (_, i) => `ab${i}`) }, false],
    ["a term of 40 units", { terms: ["ş".repeat(40)] }, true],
    ["a term of 41 units", { terms: ["ş".repeat(41)] }, false],
    ["a one-letter term", { terms: ["a"] }, false],
    ["a two-letter term", { terms: ["ab"] }, true],
    ["a term of one astral letter", { terms: ["𝒜"] }, false],
    ["a term with punctuation", { terms: ["a-b"] }, false],
    ["a term with a tab", { terms: ["a\tb"] }, false],
    ["a term with a space", { terms: ["iklim değişikliği"] }, true],
    ["2 languages", { languages: ["tr", "en"] }, true],
    ["3 languages", { languages: ["tr", "en", "de"] }, false],
    ["an upper-case language", { languages: ["TR"] }, false],
    ["q with terms", { q: "a", terms: ["ab"] }, false],
    ["q with empty terms", { q: "a", terms: [] }, true],
    ["category with topics", { category: "a", topics: ["b"] }, false],
    ["category with empty topics", { category: "a", topics: [] }, true],
    ["an unknown key", { query: "a" }, false],
    ["not an object", [], false],
    ["null", null, false],
  ])("%s", (_, value, passes) => {
    expect(outcome(() => newsQuery(value))).toBe(passes ? null : INVALID_NEWS_SEARCH);
  });

  it("rewrites in key order, trims q, removes repeats and fills the defaults", () => {
    const rewritten = newsQuery({
      offset: 12,
      languages: ["tr", "tr"],
      terms: ["ab", "cd", "ab"],
      q: undefined,
      topics: [],
    });
    expect(JSON.stringify(rewritten)).toBe(
      '{"topics":[],"terms":["ab","cd"],"languages":["tr"],"limit":12,"offset":12}',
    );
    expect(JSON.stringify(newsQuery({ q: " dolar ", limit: 12, offset: 12 }))).toBe(
      '{"q":"dolar","limit":12,"offset":12}',
    );
    expect(newsQuery({ topics: ["a", "b", "a"] }).topics).toEqual(["a", "b"]);
  });

  it("applies the limits before repeats are removed", () => {
    expect(outcome(() => newsQuery({ languages: ["tr", "tr", "tr"] }))).toBe(INVALID_NEWS_SEARCH);
  });
});

describe("newsCategories", () => {
  const categories = (overrides: Record<string, unknown> = {}) => ({
    accountScope: SCOPE,
    categories: [{ slug: "ekonomi", name: "Ekonomi" }],
    tariffEnabled: true,
    ...overrides,
  });

  it.each<[string, unknown, boolean]>([
    ["a plain answer", categories(), true],
    ["no tariffEnabled", categories({ tariffEnabled: undefined }), true],
    ["tariffEnabled as text", categories({ tariffEnabled: "yes" }), false],
    ["a scope of 63", categories({ accountScope: "a".repeat(63) }), false],
    ["a scope of 65", categories({ accountScope: "a".repeat(65) }), false],
    ["an upper-case scope", categories({ accountScope: "A".repeat(64) }), false],
    [
      "250 categories",
      categories({ categories: slugs(250, 4).map((s) => ({ slug: s, name: s })) }),
      true,
    ],
    [
      "251 categories",
      categories({ categories: slugs(251, 4).map((s) => ({ slug: s, name: s })) }),
      false,
    ],
    ["a name of 200", categories({ categories: [{ slug: "a", name: "n".repeat(200) }] }), true],
    ["a name of 201", categories({ categories: [{ slug: "a", name: "n".repeat(201) }] }), false],
    ["a blank name", categories({ categories: [{ slug: "a", name: " \ufeff" }] }), false],
    ["a slug of 121", categories({ categories: [{ slug: slug(121), name: "n" }] }), false],
    [
      "a repeated slug",
      categories({
        categories: [
          { slug: "a", name: "A" },
          { slug: "a", name: "B" },
        ],
      }),
      false,
    ],
    ["categories missing", categories({ categories: undefined }), false],
    ["not an object", "categories", false],
  ])("%s", (_, value, passes) => {
    expect(outcome(() => newsCategories(value))).toBe(passes ? null : INVALID_NEWS_ANSWER);
  });

  it("rebuilds from known keys and reads a missing tariff as false", () => {
    const read = newsCategories({
      extra: 1,
      categories: [{ name: "Ekonomi", slug: "ekonomi", icon: "x" }],
      accountScope: SCOPE,
    });
    expect(JSON.stringify(read)).toBe(
      `{"accountScope":"${SCOPE}","categories":[{"slug":"ekonomi","name":"Ekonomi"}],"tariffEnabled":false}`,
    );
  });
});

describe("newsPage", () => {
  const at = (value: unknown, limit = 12, offset = 0) =>
    outcome(() => newsPage(value, limit, offset));

  it.each<[string, unknown, boolean]>([
    ["a plain page", page(), true],
    [
      "12 articles for limit 12",
      page({ articles: slugs(12, 2).map((id) => article({ id })) }),
      true,
    ],
    [
      "13 articles for limit 12",
      page({ articles: slugs(13, 2).map((id) => article({ id })) }),
      false,
    ],
    ["no further page", page({ nextOffset: null }), true],
    ["nextOffset missing", page({ nextOffset: undefined }), false],
    ["nextOffset not offset + limit", page({ nextOffset: 24 }), false],
    ["a repeated id", page({ articles: [article(), article()] }), false],
    ["an id of 120", page({ articles: [article({ id: "i".repeat(120) })] }), true],
    ["an id of 121", page({ articles: [article({ id: "i".repeat(121) })] }), false],
    ["a spaced id", page({ articles: [article({ id: "a b" })] }), false],
    ["a title of 500", page({ articles: [article({ title: "t".repeat(500) })] }), true],
    ["a title of 501", page({ articles: [article({ title: "t".repeat(501) })] }), false],
    ["a summary of 2,000", page({ articles: [article({ summary: "s".repeat(2000) })] }), true],
    ["a summary of 2,001", page({ articles: [article({ summary: "s".repeat(2001) })] }), false],
    ["a source name of 200", page({ articles: [article({ sourceName: "n".repeat(200) })] }), true],
    ["a source name of 201", page({ articles: [article({ sourceName: "n".repeat(201) })] }), false],
    ["a title of a byte-order mark", page({ articles: [article({ title: "\ufeff" })] }), false],
    ["a title with a control", page({ articles: [article({ title: "a\u0007" })] }), false],
    ["no date", page({ articles: [article({ publishedAt: null })] }), true],
    ["publishedAt missing", page({ articles: [article({ publishedAt: undefined })] }), false],
    ["a language", page({ articles: [article({ language: "en" })] }), true],
    ["a language of three letters", page({ articles: [article({ language: "eng" })] }), false],
    ["a category of 121", page({ articles: [article({ category: slug(121) })] }), false],
    [
      "counted summaries above the articles",
      page({ usage: { countedSummaries: 2, summariesInCurrentBatch: 0, chargedKredo: 0 } }),
      false,
    ],
    [
      "99 in the batch",
      page({ usage: { countedSummaries: 1, summariesInCurrentBatch: 99, chargedKredo: 1 } }),
      true,
    ],
    [
      "100 in the batch",
      page({ usage: { countedSummaries: 1, summariesInCurrentBatch: 100, chargedKredo: 0 } }),
      false,
    ],
    [
      "2 Kredo charged",
      page({ usage: { countedSummaries: 1, summariesInCurrentBatch: 0, chargedKredo: 2 } }),
      false,
    ],
    ["usage missing", page({ usage: undefined }), false],
  ])("%s", (_, value, passes) => {
    expect(at(value)).toBe(passes ? null : INVALID_NEWS_ANSWER);
  });

  it("accepts nextOffset 200 and no higher", () => {
    expect(at(page({ nextOffset: 200 }), 12, 188)).toBeNull();
    expect(at(page({ nextOffset: 201 }), 12, 189)).toBe(INVALID_NEWS_ANSWER);
  });

  it("takes limit and offset of the query sent", () => {
    expect(at(page({ nextOffset: 24 }), 12, 12)).toBeNull();
    expect(at(page({ nextOffset: 36 }), 12, 12)).toBe(INVALID_NEWS_ANSWER);
  });

  it.each([
    ["2026-01-05T09:30:00Z", true],
    ["2026-01-05T09:30:00.123456789+03:00", true],
    ["2026-01-05t09:30:00Z", false],
    ["2026-01-05 09:30:00Z", false],
    ["2026-01-05T09:30:00z", false],
    ["2026-01-05T09:30:00\u221203:00", false],
    ["2026-02-30T09:30:00Z", false],
    ["2026-01-05T09:30:60Z", false],
    ["2026-01-05T09:30:00+24:00", false],
    ["2026-01-05", false],
  ])("judges the time %s", (publishedAt, passes) => {
    expect(at(page({ articles: [article({ publishedAt })] }))).toBe(
      passes ? null : INVALID_NEWS_ANSWER,
    );
  });

  it("rebuilds articles in key order with the language only when given", () => {
    const read = newsPage(
      page({ articles: [{ extra: 1, ...article(), language: "tr" }, article({ id: "b" })] }),
      12,
      0,
    );
    const first = read.articles[0] as NewsArticle;
    expect(Object.keys(first)).toEqual([
      "id",
      "title",
      "summary",
      "sourceName",
      "sourceUrl",
      "publishedAt",
      "category",
      "language",
    ]);
    expect(Object.keys(read.articles[1]!)).not.toContain("language");
    expect(Object.keys(read)).toEqual(["articles", "nextOffset", "usage"]);
  });
});

describe("isPublisherUrl", () => {
  it.each<[string, string, boolean]>([
    ["a public https address", "https://haber.example/a?b=c#d", true],
    ["a trailing dot", "https://haber.example./a", true],
    ["2,048 units", `https://haber.example/${"a".repeat(2048 - 22)}`, true],
    ["2,049 units", `https://haber.example/${"a".repeat(2049 - 22)}`, false],
    ["http", "http://haber.example/a", false],
    ["an IPv4 host", "https://192.0.2.1/a", false],
    ["an IPv4 host in short form", "https://3221225985/a", false],
    ["an IPv6 host", "https://[2001:db8::1]/a", false],
    ["a port", "https://haber.example:8443/a", false],
    ["the default port written", "https://haber.example:443/a", true],
    ["a user", "https://kim@haber.example/a", false],
    ["a user and password", "https://kim:gizli@haber.example/a", false],
    ["a host without a dot", "https://haber/a", false],
    ["an empty label", "https://haber..example/a", false],
    [".local", "https://yazici.local/a", false],
    [".localhost", "https://a.localhost/a", false],
    [".internal", "https://a.internal/a", false],
    [".home.arpa", "https://yazici.home.arpa/a", false],
    ["upper-case .LOCAL", "https://YAZICI.LOCAL/a", false],
    ["a byte-order mark", "https://haber.example/\ufeffa", false],
    ["a space", "https://haber.example/a b", false],
    ["a control", "https://haber.example/a\u0085", false],
    ["no scheme", "haber.example/a", false],
    ["HTTPS in capitals", "HTTPS://haber.example/a", false],
  ])("%s", (_, value, passes) => {
    expect(isPublisherUrl(value)).toBe(passes);
  });
});

describe("newsArticleId", () => {
  it.each<[unknown, boolean]>([
    ["a".repeat(120), true],
    ["a".repeat(121), false],
    ["", false],
    ["a_b-C9", true],
    ["a b", false],
    ["a.b", false],
    [12, false],
  ])("%j", (value, passes) => {
    expect(newsArticleId(value)).toBe(passes);
  });
});

describe("newsError", () => {
  it("passes each of the nine user messages on, as text or inside an error", () => {
    expect(NEWS_USER_MESSAGES).toHaveLength(9);
    for (const message of NEWS_USER_MESSAGES) {
      expect(newsError(message).message).toBe(message);
      expect(newsError(new Error(message)).message).toBe(message);
    }
  });

  it.each([
    "Bu pencerenin yerel belge erişimi yok.",
    "Haber araması geçersiz. ",
    "",
    undefined,
    { message: "Haber araması geçersiz." },
  ])("turns %j into the generic text", (value) => {
    expect(newsError(value).message).toBe(NEWS_ERROR);
  });
});
