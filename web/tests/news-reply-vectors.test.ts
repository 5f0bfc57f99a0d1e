// The page's side of the news reply vectors: whatever the native side passes on, the page's
// own checks must accept as it is, so that no reply the service charged for is thrown away
// after its links were remembered. A reply the native side refuses never reaches the page.

import { describe, expect, it } from "vitest";
import { newsCategories, newsPage } from "../src/shell/bridge/news-checks";
import { hasVectors, readVectorFile } from "./vectors";

interface ReplyCase {
  about: string;
  record: "categories" | "page";
  reply: string;
  accepted: boolean;
  answer?: string;
  limit?: number;
  offset?: number;
}

const FILE = "news-replies.json";

/**
 * Refusals that belong to the native reader alone: a repeated key, nesting, a lone surrogate,
 * number forms and the bearer token never reach the page, which reads only the native side's
 * rewrite. Every other refused reply the page refuses too.
 */
const READER_ONLY = new Set([
  "accountScope twice",
  "depth 65 inside a skipped key",
  "a lone surrogate escape in a name",
  "a lone surrogate escape in a skipped key",
  "a count written -0",
  "nextOffset written 12.0",
  "the token in a summary",
  "the token as the account scope's neighbour key value in categories",
]);
const cases = hasVectors(FILE) ? readVectorFile<{ cases: ReplyCase[] }>(FILE).cases : [];

function judge(entry: ReplyCase, text: string): unknown {
  const value: unknown = JSON.parse(text);
  return entry.record === "categories"
    ? newsCategories(value)
    : newsPage(value, entry.limit ?? 12, entry.offset ?? 0);
}

/** The page's verdict on a text: accepted, refused, or not JSON at all. */
function verdict(entry: ReplyCase, text: string): "accepted" | "refused" | "unreadable" {
  try {
    JSON.parse(text);
  } catch {
    return "unreadable";
  }
  try {
    judge(entry, text);
    return "accepted";
  } catch {
    return "refused";
  }
}

describe.skipIf(cases.length === 0)(FILE, () => {
  const accepted = cases.filter((entry) => entry.accepted);
  it.each(accepted.map((entry) => [entry.about, entry] as const))(
    "the page accepts what the native side passed on: %s",
    (_, entry) => {
      const answer = entry.answer!;
      // Rebuilt by the page, the answer is the same text: same keys, same order.
      expect(JSON.stringify(judge(entry, answer))).toBe(answer);
    },
  );

  const refused = cases.filter((entry) => !entry.accepted);
  it.each(refused.map((entry) => [entry.about, entry] as const))(
    "the page refuses it too unless only the native reader can tell: %s",
    (_, entry) => {
      const judged = verdict(entry, entry.reply);
      expect(judged === "accepted").toBe(READER_ONLY.has(entry.about));
    },
  );
});
