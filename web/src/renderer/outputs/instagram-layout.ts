// The card's picture: a title and a short text from the document, an optional photo cropped
// to the card's width and the source credit at the bottom, drawn on a 1080 × 1350 canvas. The
// text takes the largest of a few size pairs that fits above the credit.

import { TEXTS } from "./instagram-card-texts";
import type { CardPhoto } from "./instagram-photo";

/** The card's width in pixels. */
export const CARD_WIDTH = 1080;
/** The card's height in pixels. */
export const CARD_HEIGHT = 1350;
/** The margin left and right of every line of text. */
export const TEXT_INSET = 92;
const COLUMN = CARD_WIDTH - 2 * TEXT_INSET;
const PAPER = "#f6f2e8";
const INK = "#1d3028";
const MUTED = "#52685b";
const ACCENT = "#667f62";
const RULE = "#c8cbbd";
/** The most units of the document's text the card takes on opening. */
export const DEFAULT_EXCERPT_LENGTH = 320;
const CREDIT_FONT = "500 27px system-ui, sans-serif";
const SIZE_PAIRS: ReadonlyArray<readonly [number, number]> = [
  [74, 43],
  [65, 40],
  [58, 36],
  [51, 33],
];

const graphemes = () => new Intl.Segmenter("tr", { granularity: "grapheme" });

/** The card's text taken from a longer one: at most 320 units, cut at white space when it can. */
export function instagramExcerpt(text: string): string {
  const trimmed = text.trim();
  if (trimmed.length <= DEFAULT_EXCERPT_LENGTH) return trimmed;
  const head = trimmed.slice(0, DEFAULT_EXCERPT_LENGTH + 1);
  let end = head.length;
  while (end > 0 && !/\s/.test(head[end - 1]!)) end--;
  while (end > 0 && /\s/.test(head[end - 1]!)) end--; // the start of the last run
  if (end > 0) return head.slice(0, end).trimEnd();
  let excerpt = "";
  for (const { segment } of graphemes().segment(trimmed)) {
    if (excerpt.length + segment.length > DEFAULT_EXCERPT_LENGTH) break;
    excerpt += segment;
  }
  return excerpt;
}

type Context = CanvasRenderingContext2D;

function splitGraphemes(word: string): string[] {
  return Array.from(graphemes().segment(word), (part) => part.segment);
}

/** Wraps text to `width` in the context's current font; an empty paragraph is an empty line. */
export function wrap(context: Context, text: string, width: number): string[] {
  const fits = (line: string) => context.measureText(line).width <= width;
  const lines: string[] = [];
  for (const paragraph of text.split(/\r?\n/)) {
    let line = "";
    for (const word of paragraph
      .trim()
      .split(/[ \t]+/)
      .filter(Boolean)) {
      const candidate = line === "" ? word : `${line} ${word}`;
      if (fits(candidate)) {
        line = candidate;
        continue;
      }
      if (line !== "") lines.push(line);
      line = word;
      if (fits(word)) continue;
      // Only words longer than the column are measured grapheme by grapheme.
      line = "";
      for (const piece of splitGraphemes(word)) {
        if (line !== "" && !fits(line + piece)) {
          lines.push(line);
          line = "";
        }
        line += piece;
      }
    }
    lines.push(line);
  }
  return lines;
}

const RIGHT_TO_LEFT = /^[^\p{L}]*[\p{Script=Arabic}\p{Script=Hebrew}]/u;

/** Draws lines from `top`, `step` apart; Arabic and Hebrew lines right-aligned at 988. */
export function writeLines(context: Context, lines: string[], top: number, step: number): void {
  lines.forEach((line, i) => {
    const rtl = RIGHT_TO_LEFT.test(line);
    context.direction = rtl ? "rtl" : "ltr";
    context.textAlign = rtl ? "right" : "left";
    context.fillText(line, rtl ? CARD_WIDTH - TEXT_INSET : TEXT_INSET, top + i * step);
  });
}

function environmentCreditOf(credit: string): string {
  for (const known of ["CorVellan ile oluşturuldu", "CorVellan ile düzenlendi"]) {
    if (credit.startsWith(known)) return known;
  }
  return "CorVellan";
}

function drawPhoto(context: Context, photo: CardPhoto, band: number): void {
  const scale = Math.max(CARD_WIDTH / photo.width, band / photo.height);
  const width = photo.width * scale;
  const height = photo.height * scale;
  context.save();
  context.beginPath();
  context.rect(0, 0, CARD_WIDTH, band);
  context.clip();
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  context.drawImage(photo.image, (CARD_WIDTH - width) / 2, (band - height) / 2, width, height);
  context.restore();
}

/** Draws the card; answers the error that blocks saving, or whether the credit was shortened. */
export function renderCard(
  canvas: HTMLCanvasElement,
  content: { title: string; text: string; credit: string },
  photo?: CardPhoto | null,
): { error: string } | { shortCredit: boolean } {
  const context = canvas.getContext("2d", { alpha: false });
  if (context === null) return { error: TEXTS.noCanvas };
  const { title, text, credit } = content;
  context.fillStyle = PAPER;
  context.fillRect(0, 0, CARD_WIDTH, CARD_HEIGHT);
  context.textBaseline = "top";
  const photoOnly = photo != null && title === "" && text === "";
  const environment = environmentCreditOf(credit);
  const creditText = photoOnly
    ? "CorVellan ile düzenlendi"
    : text !== ""
      ? credit || environment
      : environment;
  context.font = CREDIT_FONT;
  let creditLines = creditText.length <= 240 ? wrap(context, creditText, COLUMN) : [];
  const shortCredit = creditLines.length === 0 || creditLines.length > 3;
  if (shortCredit) creditLines = wrap(context, environment, COLUMN);
  const creditTop = CARD_HEIGHT - 64 - 37 * creditLines.length;
  let textTop = 157;
  if (photo != null) {
    drawPhoto(context, photo, photoOnly ? creditTop - 52 : 492);
    textTop = 555;
  }
  if (!photoOnly) {
    context.fillStyle = ACCENT;
    context.fillRect(TEXT_INSET, textTop - 40, 98, 7);
  }
  context.fillStyle = RULE;
  context.fillRect(TEXT_INSET, creditTop - 31, COLUMN, 2);
  context.fillStyle = MUTED;
  writeLines(context, creditLines, creditTop, 37);
  if (photoOnly) return { shortCredit };
  if (title === "" && text === "") return { error: TEXTS.empty };
  if (title.length > 200 || text.length > 1600) return { error: TEXTS.tooLong };
  for (const [titleSize, bodySize] of SIZE_PAIRS) {
    const titleFont = `bold ${titleSize}px Georgia, serif`;
    const bodyFont = `400 ${bodySize}px system-ui, sans-serif`;
    context.font = titleFont;
    const titleLines = title === "" ? [] : wrap(context, title, COLUMN);
    context.font = bodyFont;
    const bodyLines = text === "" ? [] : wrap(context, text, COLUMN);
    const titleStep = Math.ceil(titleSize * 1.13);
    const bodyStep = Math.ceil(bodySize * 1.42);
    const gap = titleLines.length > 0 && bodyLines.length > 0 ? 37 : 0;
    const bodyTop = textTop + titleLines.length * titleStep + gap;
    if (bodyTop + bodyLines.length * bodyStep > creditTop - 72) continue;
    context.fillStyle = INK;
    context.font = titleFont;
    writeLines(context, titleLines, textTop, titleStep);
    context.font = bodyFont;
    writeLines(context, bodyLines, bodyTop, bodyStep);
    return { shortCredit };
  }
  return { error: TEXTS.tooLong };
}
