// The four outputs a document is projected for, each with its size limit and the message it
// gives past it.

/** The four outputs of a document. */
export type ProjectionTarget = "print" | "html" | "blogger" | "clipboard";

/** The most units of the print page and the clipboard copy. */
export const PRINT_MAX_HTML = 32_000_000;
/** The most units of the Blogger fragment. */
export const BLOGGER_MAX_HTML = 900_000;
/** The most units of the standalone page: the file limit of the document codec. */
const HTML_MAX = 8_000_000;

/** The message each target throws when its output grows past its limit. */
export const OUTPUT_LIMIT_ERRORS: Readonly<Record<ProjectionTarget, string>> = Object.freeze({
  print: "Yazdırma görünümü güvenli boyut sınırını aşıyor.",
  html: "HTML çıktısı boyut sınırını aşıyor.",
  blogger: "Blogger için hazırlanan yazı boyut sınırını aşıyor.",
  clipboard: "Pano çıktısı boyut sınırını aşıyor.",
});

/** How one target is written and bounded. */
export interface TargetRules {
  fragment: boolean;
  label: string;
  limit: number;
  checkBytes: boolean;
  replaceNul: boolean;
}

/** The rules of each target. */
export const TARGETS: Readonly<Record<ProjectionTarget, TargetRules>> = {
  print: {
    fragment: false,
    label: "yazdırma",
    limit: PRINT_MAX_HTML,
    checkBytes: false,
    replaceNul: false,
  },
  html: { fragment: false, label: "HTML", limit: HTML_MAX, checkBytes: true, replaceNul: true },
  blogger: {
    fragment: true,
    label: "Blogger",
    limit: BLOGGER_MAX_HTML,
    checkBytes: true,
    replaceNul: false,
  },
  clipboard: {
    fragment: true,
    label: "pano",
    limit: PRINT_MAX_HTML,
    checkBytes: true,
    replaceNul: true,
  },
};
