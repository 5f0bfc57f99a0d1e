// The page's side of the news query vectors: the query the page sends for each case, and the
// native side's reading of every query the page sends, with the same limit and offset. Where
// the page refuses, the native reader may still accept (null reads as absent there).

import { describe, expect, it } from "vitest";
import { newsQuery } from "../src/shell/bridge/news-checks";
import { readVectors } from "./vectors";

interface QueryCase {
  about: string;
  query: unknown;
  /** The query the page sends, or null when it refuses. */
  page: { limit: number; offset: number } | null;
  /** The limit and offset the native side judges by, or null when it refuses. */
  native: { limit: number; offset: number } | null;
}

const cases = readVectors<QueryCase>("news-queries.json");

describe("news-queries.json", () => {
  it.each(cases.map((entry) => [entry.about, entry] as const))("%s", (_, entry) => {
    if (entry.page === null) {
      expect(() => newsQuery(entry.query)).toThrow("Haber araması geçersiz.");
      return;
    }
    expect(newsQuery(entry.query)).toEqual(entry.page);
    // What the page sends, the native side reads with the same limit and offset.
    const { limit, offset } = entry.page;
    expect(entry.native).toEqual({ limit, offset });
  });
});
