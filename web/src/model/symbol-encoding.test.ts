import { describe, expect, it } from "vitest";
import { buildZip, minimalDocxEntries } from "../../tests/zip-builder";
import { SYMBOL_PARAGRAPHS, symbolDocx, symRun, textRun } from "../../tests/symbol-docx";
import { importDocxPortable } from "./docx-import-model";
import { DOCX_IMPORT_WARNINGS as W } from "./docx-import-warnings";
import { exportDocxPortable } from "./docx-export-model";
import { symbolCharacter } from "./symbol-encoding";

function imported(body: string) {
  return importDocxPortable(buildZip(minimalDocxEntries(body)), "Simgeler.docx");
}

describe("symbolCharacter", () => {
  it.each<[string, string | undefined]>([
    ["DA", "∨"],
    ["F0DA", "∨"],
    ["B7", "•"],
    ["61", "α"],
    ["57", "Ω"],
    ["44", "Δ"],
    ["AE", "→"],
    ["DB", "⇔"],
    ["E5", "∑"],
    ["D6", "√"],
    ["20", " "],
    ["7F", undefined],
    ["80", undefined],
    ["F0F0", undefined],
    ["1F", undefined],
    ["F01F", undefined],
    ["2022", undefined],
  ])("reads code %s", (hex, expected) => {
    expect(symbolCharacter(Number.parseInt(hex, 16))).toBe(expected);
  });
});

describe("symbols in an imported DOCX", () => {
  it("reads both forms of the Symbol font through its encoding", async () => {
    const result = importDocxPortable(symbolDocx(), "Simgeler.docx");
    const text = SYMBOL_PARAGRAPHS.map(([, expected]) => `${expected}\n`).join("");
    expect(result.document.delta.ops).toEqual([{ insert: text }]);
    // The Symbol font itself is approximated, as any font the page does not offer.
    expect(result.warnings).toEqual([W.font]);
    await expect(exportDocxPortable(result.document)).resolves.toBeDefined();
  });

  it.each<[string, string, string, string[]]>([
    ["a symbol of another font keeps its code", symRun("Wingdings", "F0E8"), "\uf0e8", [W.symbols]],
    ["a code Symbol leaves empty stays", symRun("Symbol", "F080"), "\uf080", [W.symbols]],
    ["a control code becomes U+FFFD", symRun("Wingdings", "0007"), "\ufffd", [W.symbols]],
    ["an unreadable code becomes U+FFFD", symRun("Symbol", "zz"), "\ufffd", [W.symbols]],
    ["text of another font keeps its codes", textRun("\uf061"), "\uf061", []],
    [
      "an empty code of Symbol text stays",
      textRun("a\uf07f", true),
      "a\uf07f",
      [W.font, W.symbols],
    ],
    [
      "a hidden symbol is dropped",
      symRun("Symbol", "F0DA", "<w:rPr><w:vanish/></w:rPr>"),
      "",
      [W.hidden],
    ],
  ])("%s", (_about, inner, expected, warnings) => {
    const result = imported(`<w:p>${textRun("x")}${inner}</w:p>`);
    expect(result.document.delta.ops).toEqual([{ insert: `x${expected}\n` }]);
    expect(result.warnings).toEqual(warnings);
  });
});
