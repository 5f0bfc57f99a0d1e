// The text rules of the help and reference panels and the checks of the answers they use.
// U+0085 counts as white space here as on the native side, so that a question the native
// side would refuse as blank is never sent and a query is searched as the page echoes it.

import { INVALID } from "../../model/ai-bridge";
import { isPlainObject } from "../../model/text-rules";

/** The longest question, in UTF-16 units after trimming. */
export const MAX_QUESTION_UNITS = 500;
/** The longest query, in UTF-16 units after collapsing. */
export const MAX_QUERY_UNITS = 120;
/** The most words of a query. */
export const MAX_QUERY_WORDS = 8;
/** The most results an answer may carry. */
export const MAX_RESULTS = 5;

const BLANK = /^[\s\u0085]*$/u;
const SPACE_RUN = /[\s\u0085]+/gu;

/** The question as it is sent: the text trimmed at both ends. */
export function trimQuestion(text: string): string {
  return text.trim();
}

/** True when the question holds nothing but white space (U+0085 included). */
export function isBlankQuestion(text: string): boolean {
  return BLANK.test(text);
}

/** The query as it is searched, or null when it breaks the rule. */
export function collapseQuery(text: string): string | null {
  const words = text.split(SPACE_RUN).filter((word) => word !== "");
  const query = words.join(" ");
  if (query === "" || query.length > MAX_QUERY_UNITS || words.length > MAX_QUERY_WORDS) {
    return null;
  }
  return query;
}

/** What the help panel reads of an answer. */
export interface HelpReply {
  answer: string;
  model: string;
}

/** The answer and model of a help answer; any other shape fails with the fixed text. */
export function helpReply(value: unknown): HelpReply {
  if (
    !isPlainObject(value) ||
    typeof value.answer !== "string" ||
    typeof value.model !== "string"
  ) {
    throw new Error(INVALID);
  }
  return { answer: value.answer, model: value.model };
}

/** One result card's texts. */
export interface ReferenceCard {
  title: string;
  excerpt: string;
}

/** What the reference panel reads of a lookup's answer. */
export interface ReferenceReply {
  kind: unknown;
  query: unknown;
  results: ReferenceCard[];
}

/** The echo and the results of a lookup's answer; any other shape fails with the fixed text. */
export function referenceReply(value: unknown): ReferenceReply {
  if (!isPlainObject(value)) throw new Error(INVALID);
  const { results } = value;
  if (!Array.isArray(results) || results.length > MAX_RESULTS) throw new Error(INVALID);
  const cards = results.map((result: unknown) => {
    if (
      !isPlainObject(result) ||
      typeof result.title !== "string" ||
      typeof result.excerpt !== "string"
    ) {
      throw new Error(INVALID);
    }
    return { title: result.title, excerpt: result.excerpt };
  });
  return { kind: value.kind, query: value.query, results: cards };
}
