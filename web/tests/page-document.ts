// Puts the real page document (web/index.html) into the test environment's document.

import { readFileSync } from "node:fs";
import { resolve } from "node:path";

/** The text of the page's static document. */
export const PAGE_HTML = readFileSync(resolve(import.meta.dirname, "../index.html"), "utf8");

/** Replaces the environment's document with a fresh copy of the page (its script not run). */
export function loadPageDocument(): void {
  const parsed = new DOMParser().parseFromString(PAGE_HTML, "text/html");
  document.replaceChild(
    document.importNode(parsed.documentElement, true),
    document.documentElement,
  );
}
