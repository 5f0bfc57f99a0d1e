// A small DOCX holding symbols in both forms Word writes them: "w:sym" elements, as in a
// logic formula and a bullet typed as a symbol, and text in the Symbol font written with
// private-use codes.
import { buildZip, minimalDocxEntries } from "./zip-builder";

const SYMBOL_FONT = '<w:rPr><w:rFonts w:ascii="Symbol" w:hAnsi="Symbol"/></w:rPr>';

/** A run of text, in the Symbol font when `symbolFont` is set. */
export const textRun = (value: string, symbolFont = false) =>
  `<w:r>${symbolFont ? SYMBOL_FONT : ""}<w:t xml:space="preserve">${value}</w:t></w:r>`;

/** A run holding one "w:sym" of `font` with the character code `char`. */
export const symRun = (font: string, char: string, rPr = "") =>
  `<w:r>${rPr}<w:sym w:font="${font}" w:char="${char}"/></w:r>`;

/** The paragraphs of the fixture and the text each should import as. */
export const SYMBOL_PARAGRAPHS: ReadonlyArray<[string, string]> = [
  [
    textRun("p ") +
      symRun("Symbol", "F0DA") +
      textRun(" q ") +
      symRun("Symbol", "F0DA") +
      textRun(" r"),
    "p ∨ q ∨ r",
  ],
  [symRun("Symbol", "00B7", SYMBOL_FONT) + textRun("\tMadde"), "•\tMadde"],
  [textRun("\uf061\uf02b\uf062\uf0b3\uf067 \uf0ae \uf0a5", true), "α+β≥γ → ∞"],
];

/** The fixture as DOCX bytes. */
export function symbolDocx(): Uint8Array {
  const body = SYMBOL_PARAGRAPHS.map(([inner]) => `<w:p>${inner}</w:p>`).join("");
  return buildZip(minimalDocxEntries(body));
}
