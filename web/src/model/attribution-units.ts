// Text units of the attribution model: a word run, a white-space run or one other code point.
// A token holds one unit; the edit and range code asks which category a text starts or ends
// with and whether a token still stands as a word of its own.

import type { AttributionToken } from "./attribution";
import { codePointBefore } from "./text-rules";

/** A Unicode letter, mark or number, or "_". */
export const WORD_CHARACTER = /[\p{L}\p{M}\p{N}_]/u;
/** Every unit of a text: a word run, a white-space run or one other code point. */
export const UNITS = /[\p{L}\p{M}\p{N}_]+|\s+|[^]/gu;
/** The first unit of a text. */
export const FIRST_UNIT = /^(?:[\p{L}\p{M}\p{N}_]+|\s+|[^])/u;
/** The last unit of a text. */
export const LAST_UNIT = /(?:[\p{L}\p{M}\p{N}_]+|\s+|[^])$/u;

type Category = "word" | "space" | "punctuation";

function categoryOf(character: string): Category {
  if (WORD_CHARACTER.test(character)) return "word";
  return /^\s$/.test(character) ? "space" : "punctuation";
}

function firstCodePoint(text: string): string {
  return String.fromCodePoint(text.codePointAt(0) ?? 0);
}

function lastCodePoint(text: string): string {
  const tail = text.slice(-2);
  return tail.length === 2 && isSurrogatePair(tail) ? tail : text.slice(-1);
}

function isSurrogatePair(text: string): boolean {
  const high = text.charCodeAt(0);
  const low = text.charCodeAt(1);
  return high >= 0xd800 && high <= 0xdbff && low >= 0xdc00 && low <= 0xdfff;
}

/** The category of a text's first code point, or undefined for an empty text. */
export function firstCategory(text: string): Category | undefined {
  return text === "" ? undefined : categoryOf(firstCodePoint(text));
}

/** The category of a text's last code point, or undefined for an empty text. */
export function lastCategory(text: string): Category | undefined {
  return text === "" ? undefined : categoryOf(lastCodePoint(text));
}

/** The first unit of a text, or "" for an empty text. */
export function firstUnit(text: string): string {
  return FIRST_UNIT.exec(text)?.[0] ?? "";
}

/**
 * The last unit of a text, or "" for an empty text. Walked back by hand: an end-anchored
 * pattern would rescan a long word from every start.
 */
export function lastUnit(text: string): string {
  if (text === "") return "";
  const last = lastCodePoint(text);
  const kind = categoryOf(last);
  if (kind === "punctuation") return last;
  let start = text.length - last.length;
  while (start > 0) {
    const before = lastCodePoint(text.slice(Math.max(0, start - 2), start));
    if (categoryOf(before) !== kind) break;
    start -= before.length;
  }
  return text.slice(start);
}

/** Every unit of a text with its offset. */
export function splitUnits(text: string): { unit: string; offset: number }[] {
  return Array.from(text.matchAll(UNITS), (match) => ({ unit: match[0], offset: match.index }));
}

/** False when the token's text has become part of a longer word. */
export function hasWordBoundaries(token: AttributionToken, text: string): boolean {
  const { original, start, end } = token;
  if (original === "") return true;
  if (start < 0 || end < 0 || start > text.length) return hasWordBoundariesBySlices(token, text);
  if (
    isWordCodePoint(original.codePointAt(0)!) &&
    start > 0 &&
    isWordCodePoint(codePointEndingAt(text, start))
  ) {
    return false;
  }
  return !(
    isWordCodePoint(codePointEndingAt(original, original.length)) &&
    end < text.length &&
    isWordCodePoint(text.codePointAt(end)!)
  );
}

// The same rule on sliced characters, for positions outside the text.
function hasWordBoundariesBySlices(token: AttributionToken, text: string): boolean {
  const { original, start, end } = token;
  if (
    WORD_CHARACTER.test(firstCodePoint(original)) &&
    start > 0 &&
    WORD_CHARACTER.test(codePointBefore(text, start))
  ) {
    return false;
  }
  return !(
    WORD_CHARACTER.test(lastCodePoint(original)) &&
    end < text.length &&
    WORD_CHARACTER.test(firstCodePoint(text.slice(end, end + 2)))
  );
}

/** The code point that ends at `position` (a pair when the two units before it form one). */
function codePointEndingAt(text: string, position: number): number {
  const low = text.charCodeAt(position - 1);
  const high = position >= 2 ? text.charCodeAt(position - 2) : NaN;
  return high >= 0xd800 && high <= 0xdbff && low >= 0xdc00 && low <= 0xdfff
    ? text.codePointAt(position - 2)!
    : low;
}

/**
 * Whether the code point is a word character, the pattern asked once per code point: a
 * redraw tests the ends of every token, and a pattern and a string each time cost far more.
 */
const wordCodeUnits = new Int8Array(0x10000);
const wordCodePoints = new Map<number, boolean>();

function isWordCodePoint(code: number): boolean {
  if (code < 0x10000) {
    let known = wordCodeUnits[code]!;
    if (known === 0) {
      known = WORD_CHARACTER.test(String.fromCharCode(code)) ? 1 : -1;
      wordCodeUnits[code] = known;
    }
    return known === 1;
  }
  let word = wordCodePoints.get(code);
  if (word === undefined) {
    word = WORD_CHARACTER.test(String.fromCodePoint(code));
    wordCodePoints.set(code, word);
  }
  return word;
}
