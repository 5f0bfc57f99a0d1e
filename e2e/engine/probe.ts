/**
 * Calls of the page's pure modules whose results depend on the JavaScript engine (Unicode
 * segmentation, date parsing, Unicode regular expressions, Turkish case mapping, the URL
 * parser). The same probe runs in Node and, bundled, inside WebKit; both must agree.
 */
import newsReplies from "../../tests/vectors/news-replies.json";
import rfc3339Vectors from "../../tests/vectors/rfc3339.json";
import urlVectors from "../../tests/vectors/url.json";
import { hasWordBoundaries } from "../../web/src/model/attribution-units";
import type { Document } from "../../web/src/model/document-codec";
import { planInstagramCaption } from "../../web/src/model/instagram-caption";
import { isNewsSourceTime } from "../../web/src/model/news-provenance";
import { nearbySentences, supportSearch } from "../../web/src/model/support-context";
import {
  isPublisherUrl,
  newsCategories,
  newsPage,
  newsQuery,
} from "../../web/src/shell/bridge/news-checks";

const TIME = "2026-01-05T09:30:00.000Z";

function document(text: string, title = ""): Document {
  return {
    id: "doc-1",
    title,
    delta: { ops: [{ insert: text }] },
    createdAt: TIME,
    updatedAt: TIME,
    origin: "imported",
  };
}

function caption(text: string): unknown {
  try {
    const plan = planInstagramCaption(document(text));
    return { end: plan.end, characters: plan.characters, truncated: plan.truncated };
  } catch (error) {
    return String((error as Error).message);
  }
}

function href(input: string): string | null {
  try {
    return new URL(input).href;
  } catch {
    return null;
  }
}

/** The page's rebuild of a news answer the native side passed on, or its refusal. */
function newsAnswer(entry: { record: string; answer?: string; limit?: number; offset?: number }) {
  try {
    const value: unknown = JSON.parse(entry.answer ?? "null");
    const read =
      entry.record === "categories"
        ? newsCategories(value)
        : newsPage(value, entry.limit ?? 12, entry.offset ?? 0);
    return JSON.stringify(read);
  } catch (error) {
    return String((error as Error).message);
  }
}

function searchTerms(terms: string[]): boolean {
  try {
    newsQuery({ terms });
    return true;
  } catch {
    return false;
  }
}

/** Runs every probe and answers the results as plain JSON values. */
export function runProbe(): Record<string, unknown> {
  const family = "👨‍👩‍👧‍👦";
  const combining = "e\u0301";
  const long = (length: number, tail: string) => "kelime ".repeat(length / 7) + tail + "\n";
  return {
    // Date.parse is read only where the page's own rule accepted the text first.
    dates: (rfc3339Vectors as Array<{ input: string }>).map((c) =>
      isNewsSourceTime(c.input) ? Date.parse(c.input) : false,
    ),
    urls: (urlVectors as Array<{ input: string }>).map((c) => href(c.input)),
    captions: [2150, 2170, 2190, 2210, 2260].flatMap((length) => [
      caption(long(length, family + family)),
      caption(long(length, combining.repeat(30))),
    ]),
    turkishCase: ["İSTANBUL", "IŞIK", "ılık", "i̇"].map((text) => [
      text.toLocaleLowerCase("tr-TR"),
      text.toLocaleUpperCase("tr-TR"),
    ]),
    wordBoundaries: [
      [0, 5, "Işıklı yol"],
      [0, 6, "Işıklı yol"],
      [1, 6, "çiçek açtı"],
      [0, 3, "日本語です"],
    ].map(([start, end, text]) => {
      const [from, to, whole] = [start as number, end as number, text as string];
      const token = {
        id: "t",
        contributionId: "c",
        original: whole.slice(from, to),
        start: from,
        end: to,
      };
      return hasWordBoundaries(token, whole);
    }),
    sentences: [
      nearbySentences("Birinci cümle. İkinci cümle! Üçüncü mü? Dördüncü.", 20, "tr"),
      nearbySentences("Dr. Ayşe geldi. Sonra gitti.", 5, "tr"),
    ],
    newsAnswers: newsReplies.cases.filter((c) => c.accepted).map(newsAnswer),
    publisherUrls: (urlVectors as Array<{ input: string }>).map((c) => isPublisherUrl(c.input)),
    newsTerms: [["ab"], ["iş"], ["𝒜"], ["çağ 2"], ["a\u00a0b"], ["٣٤"]].map(searchTerms),
    searches: [supportSearch("İstanbul'da yağmurlu bir gün; Ankara'ya giden tren gecikti.", "tr")],
  };
}
