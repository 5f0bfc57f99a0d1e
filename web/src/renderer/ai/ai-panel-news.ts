// A news article as the AI panel takes it for a news-based support request: the source text
// made from it and the connection that can serve it.

import { CORVELLAN_ACCOUNT_CONNECTION, type ConnectionSummary } from "../../model/ai-types";

/** A news article as the news panel hands it over. */
export interface NewsArticle {
  title?: unknown;
  sourceName?: unknown;
  publishedAt?: unknown;
  sourceUrl?: unknown;
  summary?: unknown;
}

const NEWS_FIELDS = ["title", "sourceName", "publishedAt", "sourceUrl", "summary"] as const;

/** The support source of an article: its title, source, time, address and summary, one a line. */
export function newsSourceText(article: NewsArticle): string {
  return NEWS_FIELDS.map((key) => article[key])
    .filter((value): value is string => typeof value === "string" && value !== "")
    .join("\n");
}

/** The connection a news-based request uses: the account's, else the first gateway; each with a key. */
export function newsConnection(
  connections: readonly ConnectionSummary[],
): ConnectionSummary | undefined {
  const withKey = connections.filter((entry) => entry.hasKey);
  return (
    withKey.find((entry) => entry.id === CORVELLAN_ACCOUNT_CONNECTION) ??
    withKey.find((entry) => entry.provider === "gateway")
  );
}
