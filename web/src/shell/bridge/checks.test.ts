import { describe, expect, it } from "vitest";
import { getExportPreset } from "../../model/export-presets";
import {
  boundedText,
  DOCX_OPEN_ERROR,
  documentWarnings,
  FILE_ERROR,
  isCloseEpoch,
  isOpenedFileName,
  isTextFileName,
  openedFileKind,
  PDF_OPEN_ERROR,
  savedFile,
  selectedBinaryBytes,
  suggestedFileName,
  WRITE_ERROR,
} from "./checks";

const FAIL = "kaynak hatası";
const ZIP = [80, 75, 3, 4];

describe("suggestedFileName", () => {
  const long = "ğ".repeat(149) + "😀";
  it.each([
    ["slash and colon become -", "Rapor/2026: taslak", undefined, "Rapor-2026- taslak"],
    [
      "every refused character",
      'a\\b/c:d*e?f"g<h>i|j\u0000k\u001fl',
      undefined,
      "a-b-c-d-e-f-g-h-i-j-k-l",
    ],
    ["an empty title", "", undefined, "İsimsiz belge"],
    ["a blank title is kept", "  ", undefined, "  "],
    ["100 code points, no preset", "x".repeat(101), undefined, "x".repeat(100)],
    ["a 150-code-point title with apa7", "a".repeat(150), "apa7", `${"a".repeat(93)} - APA7`],
    ["astral characters count once", "😀".repeat(120), undefined, "😀".repeat(100)],
    ["suffix of elsevier-ai", long, "elsevier-ai", `${"ğ".repeat(89)} - AI-Beyan`],
    ["instagram on a short title", "Gönderi", "instagram", "Gönderi - Instagram"],
  ])("%s", (_about, title, presetId, expected) => {
    expect(suggestedFileName(title, getExportPreset(presetId))).toBe(expected);
  });
});

describe("savedFile", () => {
  it.each([
    [{ canceled: true }, { canceled: true }],
    [
      { canceled: false, path: "/tmp/a.tlra", extra: 1 },
      { canceled: false, path: "/tmp/a.tlra" },
    ],
    [
      { canceled: false, path: "p".repeat(4096) },
      { canceled: false, path: "p".repeat(4096) },
    ],
  ])("accepts %j", (value, expected) => {
    expect(savedFile(value)).toEqual(expected);
  });

  it.each([
    null,
    [],
    "yes",
    {},
    { canceled: "false" },
    { canceled: false, path: 7 },
    { canceled: false, path: null },
    { canceled: false, path: "p".repeat(4097) },
  ])("refuses %j", (value) => {
    expect(() => savedFile(value)).toThrow(WRITE_ERROR);
  });
});

describe("documentWarnings", () => {
  it("copies a list at its limits", () => {
    const warnings = Array.from({ length: 32 }, () => "u".repeat(1000));
    const copy = documentWarnings(warnings, FAIL);
    expect(copy).toEqual(warnings);
    expect(copy).not.toBe(warnings);
  });

  it.each([
    ["not a list", "uyarı"],
    ["33 entries", Array.from({ length: 33 }, () => "u")],
    ["1001 units", ["u".repeat(1001)]],
    ["a line break", ["satır\nsonu"]],
    ["U+007F", ["sil\u007f"]],
    ["a number", [3]],
  ])("refuses %s", (_about, value) => {
    expect(() => documentWarnings(value, FAIL)).toThrow(FAIL);
  });
});

describe("selectedBinaryBytes", () => {
  it("copies PDF and DOCX bytes into a byte array", () => {
    expect(selectedBinaryBytes([37, 80, 68, 70], "pdf")).toEqual(new Uint8Array([37, 80, 68, 70]));
    expect(selectedBinaryBytes([0, -0, 255], "pdf")).toEqual(new Uint8Array([0, 0, 255]));
    const docx = [...ZIP, ...new Array(18).fill(0)];
    expect(selectedBinaryBytes(docx, "docx")).toEqual(new Uint8Array(docx));
  });

  it.each([
    ["pdf", [], PDF_OPEN_ERROR],
    ["pdf", [256], PDF_OPEN_ERROR],
    ["pdf", [-1], PDF_OPEN_ERROR],
    ["pdf", [1.5], PDF_OPEN_ERROR],
    ["pdf", ["1"], PDF_OPEN_ERROR],
    ["pdf", [NaN], PDF_OPEN_ERROR],
    ["pdf", [Infinity], PDF_OPEN_ERROR],
    ["pdf", [256 + 37], PDF_OPEN_ERROR],
    ["pdf", [true], PDF_OPEN_ERROR],
    ["pdf", [null], PDF_OPEN_ERROR],
    ["pdf", [37, , 80], PDF_OPEN_ERROR],
    ["pdf", [{ valueOf: (): number => 37 }], PDF_OPEN_ERROR],
    ["pdf", new Uint8Array([1]), PDF_OPEN_ERROR],
    ["docx", [...ZIP, ...new Array(17).fill(0)], DOCX_OPEN_ERROR],
    ["docx", [80, 75, 5, 6, ...new Array(18).fill(0)], DOCX_OPEN_ERROR],
  ] as const)("refuses %s bytes %j", (kind, value, message) => {
    expect(() => selectedBinaryBytes(value, kind)).toThrow(message);
  });

  it("holds the 8,000,000-entry limit", () => {
    const bytes = new Array(8_000_000).fill(1);
    expect(selectedBinaryBytes(bytes, "pdf")).toHaveLength(8_000_000);
    bytes.push(1);
    expect(() => selectedBinaryBytes(bytes, "pdf")).toThrow(PDF_OPEN_ERROR);
  });
});

describe("opened files", () => {
  it("bounds the text in UTF-8 bytes", () => {
    expect(boundedText("ş".repeat(4_000_000))).toHaveLength(4_000_000);
    expect(() => boundedText(`${"ş".repeat(4_000_000)}a`)).toThrow(FILE_ERROR);
    expect(() => boundedText(null)).toThrow(FILE_ERROR);
  });

  it.each([
    ["a.txt", true],
    ["n".repeat(255), true],
    ["", false],
    ["n".repeat(256), false],
    ["klasör/a.txt", false],
    ["klasör\\a.txt", false],
    ["a\tb\u0000\u007f\u0085.txt", true],
    [7, false],
  ])("name %j allowed: %s", (name, allowed) => {
    expect(isOpenedFileName(name)).toBe(allowed);
  });

  it.each([
    ["Rapor.PDF", "pdf"],
    ["rapor.docx", "docx"],
    ["rapor.pdf.txt", "text"],
    ["docx", "text"],
  ])("%s opens as %s", (name, kind) => {
    expect(openedFileKind(name)).toBe(kind);
  });

  it.each([
    ["a.TXT", true],
    ["a.md", true],
    ["a.markdown", true],
    ["a.json", true],
    ["a.tlra", false],
    ["a.md.rtf", false],
    ["txt", false],
  ])("%s is a text file: %s", (name, expected) => {
    expect(isTextFileName(name)).toBe(expected);
  });
});

describe("isCloseEpoch", () => {
  it.each([
    [1, true],
    [2 ** 53 - 1, true],
    [0, false],
    [-3, false],
    [2.5, false],
    ["7", false],
    [2 ** 53, false],
  ])("%j: %s", (value, expected) => {
    expect(isCloseEpoch(value)).toBe(expected);
  });
});
