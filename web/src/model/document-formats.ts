// The rich-text formats a document may carry, the values that may be stored for each, and
// the narrower set of values the editor itself produces.

import { HEX_COLOR, SAFE_LINK } from "./text-rules";

/** The 19 format names, in their fixed order. */
export const DOCUMENT_FORMAT_NAMES = Object.freeze([
  "bold",
  "italic",
  "underline",
  "strike",
  "blockquote",
  "header",
  "list",
  "align",
  "indent",
  "link",
  "size",
  "font",
  "color",
  "background",
  "code",
  "code-block",
  "script",
  "direction",
  "page-break",
] as const);

/** A format name. */
export type DocumentFormatName = (typeof DOCUMENT_FORMAT_NAMES)[number];

/** Inline formats apply to characters; block formats ride on the line's closing "\n". */
export type FormatScope = "inline" | "block";

/** The scope of every format. */
export const FORMAT_SCOPES: Readonly<Record<DocumentFormatName, FormatScope>> = Object.freeze({
  bold: "inline",
  italic: "inline",
  underline: "inline",
  strike: "inline",
  blockquote: "block",
  header: "block",
  list: "block",
  align: "block",
  indent: "block",
  link: "inline",
  size: "inline",
  font: "inline",
  color: "inline",
  background: "inline",
  code: "inline",
  "code-block": "block",
  script: "inline",
  direction: "block",
  "page-break": "block",
});

/** Why a stored value is refused. */
export type StoredFormatValueError =
  | "unsupported-format"
  | "unsupported-value"
  | "string-too-long"
  | "non-finite-number"
  | "unsafe-link";

const MAX_FORMAT_STRING = 2048;

/** True for one of the 19 format names. */
export function isDocumentFormatName(value: unknown): value is DocumentFormatName {
  return (DOCUMENT_FORMAT_NAMES as readonly unknown[]).includes(value);
}

/** The first reason the value may not be stored under the name, or undefined. */
export function storedFormatValueError(
  name: string,
  value: unknown,
): StoredFormatValueError | undefined {
  if (!isDocumentFormatName(name)) return "unsupported-format";
  if (typeof value !== "string" && typeof value !== "number" && typeof value !== "boolean") {
    return "unsupported-value";
  }
  if (typeof value === "string" && value.length > MAX_FORMAT_STRING) return "string-too-long";
  if (typeof value === "number" && !Number.isFinite(value)) return "non-finite-number";
  if (name === "link" && (typeof value !== "string" || !SAFE_LINK.test(value))) {
    return "unsafe-link";
  }
  return undefined;
}

/** True when the value may be stored under the name. */
export function isStoredFormatValue(name: string, value: unknown): boolean {
  return storedFormatValueError(name, value) === undefined;
}

const EDITABLE_VALUES: Readonly<Partial<Record<DocumentFormatName, readonly unknown[]>>> = {
  bold: [true],
  italic: [true],
  underline: [true],
  strike: [true],
  blockquote: [true],
  header: [1, 2, 3, 4, 5, 6],
  list: ["ordered", "bullet", "checked", "unchecked"],
  align: ["right", "center", "justify"],
  indent: [1, 2, 3, 4, 5, 6, 7, 8],
  size: ["small", "large", "huge"],
  font: ["serif", "monospace"],
  code: [true],
  "code-block": ["plain", true],
  script: ["sub", "super"],
  direction: ["rtl"],
  "page-break": ["before"],
};

/** True only for the values the editor itself produces. */
export function isEditableFormatValue(name: string, value: unknown): boolean {
  if (!isDocumentFormatName(name) || !isStoredFormatValue(name, value)) return false;
  if (name === "link") return true;
  if (name === "color" || name === "background") {
    return typeof value === "string" && HEX_COLOR.test(value);
  }
  return EDITABLE_VALUES[name]?.includes(value) ?? false;
}
