// The word or short concept that a pointer position or a selection designates, for the word
// tools and the reference lookup. Pure; every doubtful case answers no target.

import { codePointBefore } from "../../model/text-rules";

/** A designated stretch of text in UTF-16 positions. */
export interface WordTarget {
  start: number;
  end: number;
  text: string;
  kind: "word" | "concept";
}

/** A selection in UTF-16 units. */
export interface TextSelection {
  index: number;
  length: number;
}

/** Longest target, in UTF-16 units. */
export const MAX_TARGET = 120;

/** Most words in a selected concept. */
export const MAX_WORDS = 8;

/** A character that may join two runs of one word: apostrophe, ’, ʼ or hyphen. */
export const JOINER = /['’ʼ-]/u;

/** A run of letters, combining marks, digits and "_", continued after single joiners. */
export const WORD = /[\p{L}\p{M}\p{Nd}_]+(?:['’ʼ-][\p{L}\p{M}\p{Nd}_]+)*/gu;

const WORD_CHARACTER = /^[\p{L}\p{M}\p{Nd}_]$/u;
const CONTROL = /[\u0000-\u001f\u007f]/;
const SELECTION_SLACK = 16;
const WINDOW = MAX_TARGET + 2;

/** The trimmed selection as a target of one to eight words, or null. */
export function selectedWordTarget(text: string, selection: TextSelection): WordTarget | null {
  const { index, length } = selection;
  if (!Number.isSafeInteger(index) || index < 0 || !Number.isSafeInteger(length)) return null;
  if (length <= 0 || length > MAX_TARGET + SELECTION_SLACK || index + length > text.length) {
    return null;
  }
  const selected = text.slice(index, index + length);
  const trimmed = selected.trim();
  if (trimmed === "" || trimmed.length > MAX_TARGET || CONTROL.test(trimmed)) return null;
  const words = trimmed.match(WORD)?.length ?? 0;
  if (words === 0 || words > MAX_WORDS) return null;
  const start = index + selected.length - selected.trimStart().length;
  return {
    start,
    end: start + trimmed.length,
    text: trimmed,
    kind: words > 1 ? "concept" : "word",
  };
}

/** The target at a position: a selection that covers it, else the word there, or null. */
export function wordTargetAt(
  text: string,
  position: number,
  selection?: TextSelection | null,
): WordTarget | null {
  if (!Number.isSafeInteger(position) || position < 0 || position > text.length) return null;
  const selected = selection ? selectedWordTarget(text, selection) : null;
  if (selected !== null && selected.start <= position && position <= selected.end) {
    return selected;
  }
  const word = wordAround(text, position);
  if (word === null || word.end - word.start > MAX_TARGET) return null;
  if (gluedBefore(text, word.start) || gluedAfter(text, word.end)) return null;
  return { ...word, kind: "word" };
}

/** The word containing the position, else the one ending exactly there, found in a window. */
function wordAround(text: string, position: number): Omit<WordTarget, "kind"> | null {
  let from = Math.max(0, position - WINDOW);
  let to = Math.min(text.length, position + WINDOW);
  if (isLow(text, from) && isHigh(text, from - 1)) from--;
  if (isHigh(text, to - 1) && isLow(text, to)) to++;
  let endingHere: Omit<WordTarget, "kind"> | null = null;
  for (const found of text.slice(from, to).matchAll(WORD)) {
    const start = from + found.index;
    const end = start + found[0].length;
    if (start <= position && position < end) return { start, end, text: found[0] };
    if (end === position) endingHere = { start, end, text: found[0] };
  }
  return endingHere;
}

// A word glued to more word text was cut out of a longer one by the window.
function gluedBefore(text: string, start: number): boolean {
  const previous = codePointBefore(text, start);
  if (isWordCharacter(previous)) return true;
  return JOINER.test(previous) && isWordCharacter(codePointBefore(text, start - previous.length));
}

function gluedAfter(text: string, end: number): boolean {
  const next = codePointFrom(text, end);
  if (isWordCharacter(next)) return true;
  return JOINER.test(next) && isWordCharacter(codePointFrom(text, end + next.length));
}

function isWordCharacter(character: string): boolean {
  return WORD_CHARACTER.test(character);
}

function codePointFrom(text: string, position: number): string {
  if (position < 0 || position >= text.length) return "";
  return String.fromCodePoint(text.codePointAt(position)!);
}

function isHigh(text: string, position: number): boolean {
  const unit = text.charCodeAt(position);
  return unit >= 0xd800 && unit <= 0xdbff;
}

function isLow(text: string, position: number): boolean {
  const unit = text.charCodeAt(position);
  return unit >= 0xdc00 && unit <= 0xdfff;
}
