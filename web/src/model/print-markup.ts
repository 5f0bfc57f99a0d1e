// The fixed pieces of the projected markup: the model palette, the content policy, the
// stylesheets and their inline stand-ins in fragments, escaping and the footnote id prefix.

import { validatePageLayout, type Document } from "./document-codec";

/** The model palette. */
export const COLORS = Object.freeze([
  "#7451b8",
  "#2178a0",
  "#ac4c68",
  "#258474",
  "#b26a28",
  "#5969bf",
  "#8b4c97",
  "#567a32",
]);

/** The content-security policy of every document target. */
export const CSP =
  "default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; img-src 'none'; " +
  "font-src 'none'; media-src 'none'; connect-src 'none'; object-src 'none'; " +
  "frame-src 'none'; base-uri 'none'; form-action 'none'";

function rules(list: ReadonlyArray<readonly [string, string]>): string {
  return list.map(([selector, declarations]) => `${selector}{${declarations}}`).join("");
}

const INDENT_RULES = Array.from(
  { length: 8 },
  (_, i) => [`.indent-${i + 1}`, `margin-inline-start:${3 * (i + 1)}em`] as const,
);

/** The base stylesheet of document targets. */
export const CSS = rules([
  ["@page", "size:A4;margin:20mm"],
  ["*", "box-sizing:border-box"],
  ["html", "color:#202020;background:white"],
  ["body", 'margin:0;font:11pt/1.55 Georgia,"Times New Roman",serif'],
  ["h1,h2,h3,h4,h5,h6", "line-height:1.25;break-after:avoid"],
  ["h1", "font-size:22pt"],
  ["h2", "font-size:18pt"],
  ["h3", "font-size:15pt"],
  ["h4", "font-size:13pt"],
  ["h5", "font-size:12pt"],
  ["h6", "font-size:11pt"],
  [".document-title", "margin:0 0 1.1em"],
  ["p,blockquote,pre", "margin:0 0 .65em;min-height:1.55em"],
  [
    "p,h1,h2,h3,h4,h5,h6,li,blockquote,pre",
    "white-space:pre-wrap;overflow-wrap:anywhere;orphans:2;widows:2",
  ],
  ["blockquote", "border-inline-start:3px solid #b7b7b7;padding-inline-start:1em;color:#444"],
  ["pre,code,.font-monospace", "font-family:ui-monospace,Menlo,Consolas,monospace"],
  ["pre", "padding:.6em;background:#f3f3f3;break-inside:auto"],
  ["code", "background:#f3f3f3"],
  [".font-serif", 'font-family:Georgia,"Times New Roman",serif'],
  [".size-small", "font-size:.75em"],
  [".size-large", "font-size:1.5em"],
  [".size-huge", "font-size:2.5em"],
  [".align-center", "text-align:center"],
  [".align-right", "text-align:right"],
  [".align-justify", "text-align:justify"],
  ...INDENT_RULES,
  ["ul,ol", "margin-block:0 .65em;padding-inline-start:1.6em"],
  ["li", "padding-inline-start:.2em;break-inside:auto"],
  [".checked::marker", 'content:"\u2611  "'],
  [".unchecked::marker", 'content:"\u2610  "'],
  ["a", "color:inherit;text-decoration:underline"],
  [
    ".origin",
    "text-decoration-line:underline;text-decoration-style:dotted;" +
      "text-decoration-color:var(--origin);text-decoration-thickness:1.5px;" +
      "text-underline-offset:3px",
  ],
  [".source-marker", "font:8pt/1 sans-serif;vertical-align:super"],
  [
    ".source-legend",
    "border-top:1px solid #aaa;margin-top:1.5em;padding-top:.7em;" +
      "font:9pt/1.45 sans-serif;break-inside:auto",
  ],
  [".source-legend p", "margin:0 0 .4em;min-height:0"],
  [".source-legend ol", "padding-inline-start:1.6em"],
  [".source-legend li", "white-space:normal"],
  [
    ".swatch",
    "display:inline-block;width:.8em;height:.8em;margin-inline-end:.4em;" +
      "background:var(--origin);border:1px solid #777",
  ],
  [".compatibility-note", "font:9pt/1.4 sans-serif;color:#575757"],
  ["body", "-webkit-print-color-adjust:exact;print-color-adjust:exact"],
]);

/** Appended to the stylesheet of the standalone page: footnote popovers on screen. */
export const STANDALONE_CSS =
  rules([[".source-popover-trigger,.source-popover[popover]", "display:none"]]) +
  "@media screen{" +
  rules([
    [
      "body",
      "max-width:48rem;margin:0 auto;padding:clamp(1rem,6vw,4rem) 1rem 3rem;font-size:1.05rem",
    ],
    ["pre", "overflow-wrap:anywhere"],
  ]) +
  "@supports selector(:popover-open){" +
  rules([
    [
      ".source-popover-trigger",
      "display:inline;border:0;padding:0;color:inherit;background:transparent;font:inherit;" +
        "text-decoration:underline;cursor:pointer",
    ],
    [".source-fallback", "display:none"],
    [
      ".source-popover[popover]:popover-open",
      "display:block;max-width:min(32rem,calc(100vw - 2rem));max-height:80vh;overflow:auto;" +
        "padding:1.3rem;border:1px solid #aaa;border-radius:8px;box-shadow:0 12px 40px #0003;" +
        "background:#fff;color:#202020;font:0.95rem/1.5 system-ui,sans-serif",
    ],
  ]) +
  "}}";

/** The inline declarations that stand in for classes in fragments. */
export const HTML_STYLES: Readonly<Record<string, string>> = {
  "font-serif": "font-family:Georgia,serif",
  "font-monospace": "font-family:monospace",
  "size-small": "font-size:0.75em",
  "size-large": "font-size:1.5em",
  "size-huge": "font-size:2.5em",
  "align-center": "text-align:center",
  "align-right": "text-align:right",
  "align-justify": "text-align:justify",
  "source-marker": "font-size:0.75em;vertical-align:super",
  "source-legend":
    "border-top:1px solid #b7b7b7;margin-top:1.5em;padding-top:0.7em;font-size:0.875em",
  swatch:
    "display:inline-block;width:0.8em;height:0.8em;margin-inline-end:0.4em;border:1px solid #777",
  "compatibility-note": "font-size:0.875em;color:#575757",
  ...Object.fromEntries(
    Array.from({ length: 8 }, (_, i) => [
      `indent-${i + 1}`,
      `margin-inline-start:${3 * (i + 1)}em`,
    ]),
  ),
};

/** The style of a fragment's outer element. */
export const FRAGMENT_STYLE =
  "font-family:Georgia,serif;color:#202020;line-height:1.95;white-space:pre-wrap;" +
  "overflow-wrap:anywhere";

/** Escapes a text for HTML content and attribute values. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (character) => ESCAPES[character]!);
}

const ESCAPES: Readonly<Record<string, string>> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#39;",
};

/** The id prefix of linked footnotes: a 32-bit FNV-1a hash of the document id's code points. */
export function sourcePrefix(id: string): string {
  let hash = 2166136261;
  for (const character of id) {
    hash ^= character.codePointAt(0)!;
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return `corvellan-source-${hash.toString(16).padStart(8, "0")}`;
}

/** The page rule of the document's own page layout, or "" without one. */
export function pageCss(record: Document): string {
  if (record.pageLayout === undefined) return "";
  const layout = validatePageLayout(record.pageLayout);
  const pt = (twips: number) => String(twips / 20);
  return (
    `@page{size:${pt(layout.width)}pt ${pt(layout.height)}pt;` +
    `margin:${pt(layout.top)}pt ${pt(layout.right)}pt ${pt(layout.bottom)}pt ${pt(layout.left)}pt}`
  );
}
