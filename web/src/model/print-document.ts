// The one HTML projection of a document that every output starts from: the printable page
// (printing and PDF), the standalone web page of the HTML export, the Blogger fragment and
// the formatted clipboard copy with its plain twin. Pure: no DOM, no clock, no randomness.
// The native side re-checks the print and HTML outputs byte by byte, so the exact markup
// written here is a contract with it, not a matter of style.

import {
  emptyAttribution,
  type Attribution,
  type AttributedRange,
  type Contribution,
  type ModelCredit,
  type SourceSummary,
} from "./attribution";
import { contributionLabel, creditLabel } from "./attribution-credits";
import { attributedRanges } from "./attribution-ranges";
import { sourceNoteNumbers, sourceSummary } from "./attribution-sources";
import { environmentCredit } from "./disclosure";
import { validatePageLayout, type Document } from "./document-codec";
import {
  FORMAT_SCOPES,
  isDocumentFormatName,
  isEditableFormatValue,
  isStoredFormatValue,
} from "./document-formats";
import { isTextLanguage } from "./languages";
import { newsCitationText, visibleNewsSources, type NewsSource } from "./news-provenance";
import { inspectContribution } from "./provenance-inspection";
import { isPlainObject, safeLink, utf8ByteLength } from "./text-rules";

/** The four outputs of a document. */
export type ProjectionTarget = "print" | "html" | "blogger" | "clipboard";

/** A projected document: its shown title, its HTML and, for the clipboard, the plain twin. */
export interface ProjectedDocument {
  title: string;
  html: string;
  text: string;
}

export const PRINT_MAX_OPS = 50_000;
export const PRINT_MAX_TEXT = 2_000_000;
export const PRINT_MAX_BLOCKS = 50_000;
export const PRINT_MAX_HTML = 32_000_000;
export const BLOGGER_MAX_HTML = 900_000;
const HTML_MAX = 8_000_000; // the file limit of the document codec

/** The message each target throws when its output grows past its limit. */
export const OUTPUT_LIMIT_ERRORS: Readonly<Record<ProjectionTarget, string>> = Object.freeze({
  print: "Yazdırma görünümü güvenli boyut sınırını aşıyor.",
  html: "HTML çıktısı boyut sınırını aşıyor.",
  blogger: "Blogger için hazırlanan yazı boyut sınırını aşıyor.",
  clipboard: "Pano çıktısı boyut sınırını aşıyor.",
});

interface TargetRules {
  fragment: boolean;
  label: string;
  limit: number;
  checkBytes: boolean;
  replaceNul: boolean;
}

const TARGETS: Readonly<Record<ProjectionTarget, TargetRules>> = {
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
const HTML_STYLES: Readonly<Record<string, string>> = {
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

const FRAGMENT_STYLE =
  "font-family:Georgia,serif;color:#202020;line-height:1.95;white-space:pre-wrap;" +
  "overflow-wrap:anywhere";
const UNTITLED = "Başlıksız belge";
const HEX_COLOR = /^#[0-9a-f]{6}$/i;

const ERRORS = {
  title: "Yazdırılacak belge başlığı geçersiz.",
  language: "Yazdırılacak belge dili geçersiz.",
  ops: "Yazdırılacak belge çok yoğun veya geçersiz.",
  embed: "Bu yazdırma sürümü yalnız metin belgelerini destekler.",
  text: "Yazdırılacak belge iki milyon karakter sınırını aşıyor.",
  formats: "Yazdırılacak belgenin biçimleri geçersiz.",
  attribution: "Yazdırılacak kaynak izi geçersiz veya çok büyük.",
  blocks: "Yazdırılacak belge elli bin paragraf sınırını aşıyor.",
} as const;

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

type Attributes = Record<string, string | number | boolean>;

interface Footnote {
  position: number;
  contributionId: string;
}

interface CheckedInput {
  ops: Array<{ insert: string; attributes?: Attributes }>;
  state: Attribution;
  text: string;
}

function checkInput(document: unknown): CheckedInput {
  if (
    !isPlainObject(document) ||
    typeof document.title !== "string" ||
    document.title.length > 200
  ) {
    throw new Error(ERRORS.title);
  }
  if (document.language !== undefined && !isTextLanguage(document.language)) {
    throw new Error(ERRORS.language);
  }
  const delta = document.delta;
  const ops = isPlainObject(delta) ? delta.ops : undefined;
  if (!Array.isArray(ops) || ops.length > PRINT_MAX_OPS) throw new Error(ERRORS.ops);
  let total = 0;
  const pieces: string[] = [];
  for (const op of ops as unknown[]) {
    const insert = isPlainObject(op) ? op.insert : undefined;
    if (typeof insert !== "string") throw new Error(ERRORS.embed);
    total += insert.length;
    if (total > PRINT_MAX_TEXT) throw new Error(ERRORS.text);
    const attributes = (op as Record<string, unknown>).attributes;
    if (
      attributes !== undefined &&
      !(
        isPlainObject(attributes) &&
        Object.entries(attributes).every(([name, value]) => isStoredFormatValue(name, value))
      )
    ) {
      throw new Error(ERRORS.formats);
    }
    pieces.push(insert);
  }
  const state = (document.attribution ?? emptyAttribution()) as Attribution;
  if (
    !isPlainObject(state) ||
    !["color", "gray", "footnote"].includes(state.presentation as string) ||
    !Array.isArray(state.contributions) ||
    state.contributions.length > 2000 ||
    !Array.isArray(state.tokens) ||
    state.tokens.length > 100_000
  ) {
    throw new Error(ERRORS.attribution);
  }
  return {
    ops: ops as CheckedInput["ops"],
    state,
    text: pieces.join(""),
  };
}

/** Collects output and keeps its running totals under the target's limit. */
class Output {
  private readonly parts: string[] = [];
  private total: number;
  private line: string[] = [];
  private lineTotal = 0;

  constructor(
    private readonly limit: number,
    private readonly message: string,
    start: number,
  ) {
    this.total = start;
  }

  write(html: string): void {
    this.total += html.length;
    if (this.total > this.limit) throw new Error(this.message);
    this.parts.push(html);
  }

  inline(html: string): void {
    this.lineTotal += html.length;
    if (this.lineTotal > this.limit) throw new Error(this.message);
    this.line.push(html);
  }

  takeLine(): string {
    const line = this.line.join("");
    this.line = [];
    this.lineTotal = 0;
    return line;
  }

  get lineEmpty(): boolean {
    return this.line.length === 0;
  }

  joined(): string {
    return this.parts.join("");
  }
}

/** The whole walk over one document for one target. */
class Projection {
  private readonly rules: TargetRules;
  private readonly out: Output;
  private readonly ranges: AttributedRange[];
  private readonly summary: SourceSummary;
  private readonly footnotes: Footnote[] = [];
  private readonly numbers = new Map<string, number>();
  private readonly contributions = new Map<string, Contribution>();
  private readonly models: string[] = [];
  private readonly markedIds = new Set<string>();
  private readonly firstMarkerWritten = new Set<number>();
  private readonly prefix: string;
  private readonly linked: boolean;
  private omitted = false;
  private blocks = 0;
  private openList: string | null = null;
  private previousWasItem = false;
  private listCounters = new Map<string, number>();

  constructor(
    private readonly document: Document,
    private readonly target: ProjectionTarget,
    private readonly input: CheckedInput,
  ) {
    this.rules = TARGETS[target];
    const start = this.rules.fragment ? 0 : CSS.length + CSP.length;
    this.out = new Output(this.rules.limit, OUTPUT_LIMIT_ERRORS[target], start);
    const { state, text } = input;
    try {
      this.ranges = attributedRanges(state, text);
      this.summary = sourceSummary(state, text);
    } catch {
      throw new Error(ERRORS.attribution);
    }
    state.contributions.forEach((entry, i) => {
      this.numbers.set(entry.id, i + 1);
      this.contributions.set(entry.id, entry);
    });
    if (state.presentation === "footnote") {
      for (const range of this.ranges) {
        const kept = text.slice(range.start, range.end).trimEnd().length;
        const position = range.start + kept;
        if (position > 0) this.footnotes.push({ position, contributionId: range.contributionId });
      }
    }
    this.linked = (target === "blogger" || target === "html") && this.footnotes.length > 0;
    this.prefix = this.linked ? sourcePrefix(document.id) : "";
    this.assignColors();
  }

  private assignColors(): void {
    const add = (model: string) => {
      if (!this.models.includes(model)) this.models.push(model);
    };
    for (const entry of this.input.state.contributions) add(entry.model);
    if (this.target !== "print") {
      for (const credit of [...this.summary.models, ...this.summary.translators]) add(credit.model);
    }
  }

  /** The colour of a model by its place in the model list (the first place when absent). */
  private colorOf(model: string): string {
    const { state } = this.input;
    const index = Math.max(0, this.models.indexOf(model));
    if (state.presentation === "gray") {
      const step = this.models.length > 1 ? (index * 58) / (this.models.length - 1) : 28;
      const gray = Math.round(70 + step)
        .toString(16)
        .padStart(2, "0");
      return `#${gray}${gray}${gray}`;
    }
    const custom = isPlainObject(state.modelColors) ? state.modelColors : {};
    const own = Object.hasOwn(custom, model) ? custom[model] : undefined;
    return typeof own === "string" && HEX_COLOR.test(own) ? own : COLORS[index % 8]!;
  }

  /** ` class=…` and ` style=…` of an element, or one inline style attribute in fragments. */
  private properties(classes: readonly string[], declarations: readonly string[]): string {
    if (this.rules.fragment) {
      const styles = [
        ...classes.flatMap((name) => (HTML_STYLES[name] === undefined ? [] : [HTML_STYLES[name]!])),
        ...declarations,
      ];
      return styles.length > 0 ? ` style="${styles.join(";")}"` : "";
    }
    let written = "";
    if (classes.length > 0) written += ` class="${classes.join(" ")}"`;
    if (declarations.length > 0) written += ` style="${declarations.join(";")}"`;
    return written;
  }

  private filterAttributes(attributes: Attributes | undefined): Attributes {
    const kept: Attributes = {};
    if (attributes === undefined) return kept;
    for (const [name, value] of Object.entries(attributes)) {
      const keep =
        isDocumentFormatName(name) &&
        FORMAT_SCOPES[name] !== undefined &&
        isEditableFormatValue(name, value) &&
        (name !== "link" || safeLink(value));
      if (keep) kept[name] = value;
      else this.omitted = true;
    }
    return kept;
  }

  private renderRun(text: string, attributes: Attributes, producer: Contribution | null): string {
    let html = escapeHtml(text);
    const wraps: Array<[string, string]> = [
      ["bold", "strong"],
      ["italic", "em"],
      ["underline", "u"],
      ["strike", "s"],
      ["code", "code"],
    ];
    for (const [name, tag] of wraps) {
      if (attributes[name] === true) html = `<${tag}>${html}</${tag}>`;
    }
    if (attributes.script === "sub") html = `<sub>${html}</sub>`;
    if (attributes.script === "super") html = `<sup>${html}</sup>`;
    const presentation = this.input.state.presentation;
    const producerStyle =
      producer !== null && this.target !== "print" && presentation !== "footnote";
    const classes: string[] = [];
    if (attributes.font !== undefined) classes.push(`font-${attributes.font}`);
    if (attributes.size !== undefined) classes.push(`size-${attributes.size}`);
    const declarations: string[] = [];
    if (attributes.color !== undefined && !producerStyle) {
      declarations.push(`color:${attributes.color}`);
    }
    if (attributes.background !== undefined) {
      declarations.push(`background-color:${attributes.background}`);
    }
    if (attributes.code === true && this.rules.fragment) {
      declarations.push("font-family:monospace");
    }
    if (classes.length > 0 || declarations.length > 0) {
      html = `<span${this.properties(classes, declarations)}>${html}</span>`;
    }
    if (safeLink(attributes.link)) {
      html = `<a href="${escapeHtml(attributes.link)}" rel="noreferrer noopener">${html}</a>`;
    }
    if (producer !== null) {
      const color = this.colorOf(producer.model);
      if (producerStyle) html = `<span style="color:${color}">${html}</span>`;
      else if (presentation !== "footnote") {
        html = `<span class="origin" style="--origin:${color}">${html}</span>`;
      }
    }
    return html;
  }

  private marker(footnote: Footnote): void {
    const n = this.numbers.get(footnote.contributionId);
    if (n === undefined) return;
    this.markedIds.add(footnote.contributionId);
    let marker = `[${n}]`;
    if (this.linked) {
      const first = this.firstMarkerWritten.has(n) ? "" : ` id="${this.prefix}-ref-${n}"`;
      this.firstMarkerWritten.add(n);
      const entry = this.contributions.get(footnote.contributionId)!;
      const fallback =
        this.target === "html"
          ? ` class="source-fallback"`
          : ` title="${escapeHtml(contributionLabel(entry))}"`;
      const button =
        this.target === "html"
          ? `<button type="button" class="source-popover-trigger" popovertarget="${this.prefix}-popup-${n}" aria-label="Kaynak ${n} ayrıntıları">[${n}]</button>`
          : "";
      marker = `<span${first}><a href="#${this.prefix}-note-${n}"${fallback}>[${n}]</a>${button}</span>`;
    }
    this.out.inline(`<sup${this.properties(["source-marker"], [])}>${marker}</sup>`);
  }

  /** Walks the text and writes every block. */
  walk(): void {
    const { text } = this.input;
    let position = 0;
    let rangeIndex = 0;
    let footIndex = 0;
    for (const op of this.input.ops) {
      const attributes = this.filterAttributes(op.attributes);
      const insert = op.insert;
      let offset = 0;
      while (offset < insert.length) {
        while (rangeIndex < this.ranges.length && this.ranges[rangeIndex]!.end <= position) {
          rangeIndex++;
        }
        const next = this.ranges[rangeIndex];
        const inside = next !== undefined && next.start <= position;
        const rangeBoundary = inside ? next.end : (next?.start ?? text.length);
        const footBoundary = this.footnotes[footIndex]?.position ?? text.length;
        const boundary = Math.min(rangeBoundary, footBoundary);
        const newline = insert.indexOf("\n", offset);
        const end = Math.min(
          insert.length,
          newline < 0 ? insert.length : newline,
          offset + Math.max(1, boundary - position),
        );
        if (end > offset) {
          const producer = inside ? (this.contributions.get(next.contributionId) ?? null) : null;
          this.out.inline(this.renderRun(insert.slice(offset, end), attributes, producer));
          position += end - offset;
          offset = end;
        }
        while (
          footIndex < this.footnotes.length &&
          this.footnotes[footIndex]!.position <= position
        ) {
          this.marker(this.footnotes[footIndex]!);
          footIndex++;
        }
        if (offset === newline) {
          this.closeLine(attributes);
          position += 1;
          offset += 1;
        }
      }
    }
    if (!this.out.lineEmpty || this.blocks === 0) this.closeLine({});
    this.closeOpenList();
  }

  private closeOpenList(): void {
    if (this.openList === null) return;
    this.out.write(this.openList.startsWith("ordered:") ? "</ol>" : "</ul>");
    this.openList = null;
  }

  private closeLine(attributes: Attributes): void {
    this.blocks++;
    if (this.blocks > PRINT_MAX_BLOCKS) throw new Error(ERRORS.blocks);
    const classes: string[] = [];
    if (attributes.align !== undefined) classes.push(`align-${attributes.align}`);
    const indent = attributes.indent as number | undefined;
    const pageBreak =
      !this.rules.fragment && attributes["page-break"] === "before" ? ["break-before:page"] : [];
    const codeBlock = attributes["code-block"] !== undefined;
    const lineDeclarations =
      this.target === "clipboard" || (this.target === "blogger" && codeBlock)
        ? ["white-space:pre-wrap"]
        : pageBreak;
    const rtl = attributes.direction === "rtl" ? ` dir="rtl"` : "";
    const line = this.out.takeLine();
    const content = line === "" ? "<br>" : line;
    const kinds = ["list", "header", "blockquote", "code-block"].filter(
      (name) => attributes[name] !== undefined,
    );
    if (kinds.length > 1) this.omitted = true;
    if (attributes.list !== undefined) {
      this.listItem(attributes, classes, indent, lineDeclarations, pageBreak, rtl, content);
      return;
    }
    this.closeOpenList();
    if (this.previousWasItem) this.listCounters = new Map();
    this.previousWasItem = false;
    if (indent !== undefined) classes.push(`indent-${indent}`);
    const tag = codeBlock
      ? "pre"
      : attributes.header !== undefined
        ? `h${attributes.header}`
        : attributes.blockquote !== undefined
          ? "blockquote"
          : "p";
    const properties = this.properties(classes, lineDeclarations);
    this.out.write(`<${tag}${properties}${rtl}>${content}</${tag}>`);
  }

  private listItem(
    attributes: Attributes,
    alignClasses: string[],
    indent: number | undefined,
    lineDeclarations: string[],
    pageBreak: string[],
    rtl: string,
    content: string,
  ): void {
    const list = attributes.list as string;
    const kind = list === "ordered" ? "ordered" : list === "bullet" ? "bullet" : "check";
    const key = `${kind}:${indent ?? 0}`;
    if (key !== this.openList) {
      this.closeOpenList();
      const classes = indent !== undefined ? [`indent-${indent}`] : [];
      const declarations = kind === "check" && this.rules.fragment ? ["list-style-type:none"] : [];
      const tag = kind === "ordered" ? "ol" : "ul";
      const start = kind === "ordered" ? ` start="${(this.listCounters.get(key) ?? 0) + 1}"` : "";
      this.out.write(`<${tag}${this.properties(classes, declarations)}${start}>`);
      this.openList = key;
    }
    this.listCounters.set(key, (this.listCounters.get(key) ?? 0) + 1);
    this.previousWasItem = true;
    const classes = [...alignClasses];
    if (kind === "check") classes.push(list);
    const declarations = this.target === "clipboard" ? lineDeclarations : pageBreak;
    const symbol =
      kind === "check" && this.rules.fragment ? (list === "checked" ? "☑ " : "☐ ") : "";
    this.out.write(`<li${this.properties(classes, declarations)}${rtl}>${symbol}${content}</li>`);
  }

  /** The source legend, its plain line for the clipboard twin, and the popovers. */
  legend(): { html: string; plain: string; popovers: string } {
    const { state } = this.input;
    const parts = [escapeHtml(environmentCredit(this.document.origin))];
    const plainParts = [environmentCredit(this.document.origin)];
    let popovers = "";
    if (!this.linked) {
      const present = new Set(this.ranges.map((range) => range.contributionId));
      const notes = sourceNoteNumbers(state, present);
      const groups: Array<[string, ModelCredit[], Map<string, number[]>]> = [
        ["AI katkısı", this.summary.models, notes.models],
        ["Çeviri", this.summary.translators, notes.translators],
      ];
      for (const [name, credits, numbers] of groups) {
        if (credits.length === 0) continue;
        const written: string[] = [];
        const plain: string[] = [];
        for (const credit of credits) {
          const marks = numbers.get(credit.model) ?? [];
          const label =
            (marks.length > 0 ? `${marks.map((n) => `[${n}]`).join(" ")} ` : "") +
            creditLabel(credit);
          written.push(this.swatch(credit.model) + escapeHtml(label));
          plain.push(label);
        }
        parts.push(`${name} (${written.join(", ")})`);
        plainParts.push(`${name} (${plain.join(", ")})`);
      }
    } else {
      for (const entry of state.contributions) {
        if (!this.markedIds.has(entry.id)) continue;
        const n = this.numbers.get(entry.id)!;
        const role =
          entry.kind !== "declared" && entry.request?.operation === "translate"
            ? "Çeviri"
            : "AI katkısı";
        const lineage: string[] = [];
        if (entry.kind !== "declared") {
          if (entry.sourceModels?.length) {
            lineage.push(
              `Kaynak modelleri ${escapeHtml(entry.sourceModels.map(creditLabel).join(", "))}`,
            );
          }
          if (entry.translationModels?.length) {
            lineage.push(
              `Çeviri modelleri ${escapeHtml(entry.translationModels.map(creditLabel).join(", "))}`,
            );
          }
        }
        const label = escapeHtml(contributionLabel(entry));
        parts.push(
          `<span id="${this.prefix}-note-${n}">[${n}] ${role} (${label})` +
            (lineage.length > 0 ? ` · ${lineage.join(" · ")}` : "") +
            ` <a href="#${this.prefix}-ref-${n}" aria-label="Metindeki ${n} numaralı dipnota dön">↩</a></span>`,
        );
        if (this.target === "html") popovers += this.popover(entry, n, role, label);
      }
    }
    const tag = this.rules.fragment ? "div" : "footer";
    let html = `<${tag}${this.properties(["source-legend"], [])} aria-label="Kaynak bilgisi"><p>${parts.join(" · ")}</p>`;
    const sources = visibleNewsSources(this.document);
    if (sources.length > 0) {
      html += "<p>Haber kaynakları</p><ul>";
      for (const source of sources) {
        html += `<li><a href="${escapeHtml(source.sourceUrl)}" rel="noreferrer noopener">${escapeHtml(newsCitationText(source))}</a></li>`;
      }
      html += "</ul>";
    }
    if (this.omitted) {
      html += `<p${this.properties(["compatibility-note"], [])}>Bazı eski biçimler ${this.rules.label} görünümünde gösterilemedi. Düzenlenebilir asıl belge Tellora dosyasıdır.</p>`;
    }
    html += `</${tag}>`;
    this.out.write(html);
    this.out.write(popovers);
    return { html, plain: plainParts.join(" · "), popovers };
  }

  private swatch(model: string): string {
    if (this.input.state.presentation === "footnote") return "";
    const color = this.colorOf(model);
    const declaration = this.rules.fragment ? `background-color:${color}` : `--origin:${color}`;
    return `<span${this.properties(["swatch"], [declaration])}></span>`;
  }

  private popover(entry: Contribution, n: number, role: string, label: string): string {
    const id = `${this.prefix}-popup-${n}`;
    let html = `<div id="${id}" class="source-popover" popover="auto" role="group" aria-label="Kaynak ${n} ayrıntıları"><p><strong>[${n}] ${role} (${label})</strong></p>`;
    for (const row of inspectContribution(entry)?.rows ?? []) {
      html += `<p><strong>${escapeHtml(row.label)}</strong> ${escapeHtml(row.value)}</p>`;
    }
    return `${html}<button type="button" popovertarget="${id}" popovertargetaction="hide">Kapat</button></div>`;
  }

  /** The clipboard's plain twin. */
  plainText(title: string, sourceLine: string, sources: NewsSource[]): string {
    const { text } = this.input;
    let marked = "";
    let cursor = 0;
    for (const footnote of this.footnotes) {
      const n = this.numbers.get(footnote.contributionId);
      if (n === undefined) continue;
      marked += `${text.slice(cursor, footnote.position)}[${n}]`;
      cursor = footnote.position;
    }
    marked += text.slice(cursor);
    const parts = [title, marked.replace(/\n+$/, ""), sourceLine];
    if (sources.length > 0) {
      parts.push(
        ["Haber kaynakları", ...sources.map((s) => `${newsCitationText(s)} — ${s.sourceUrl}`)].join(
          "\n",
        ),
      );
    }
    return `${parts
      .filter((part) => part !== "")
      .join("\n\n")
      .replaceAll("\u0000", "\ufffd")}\n`;
  }

  blocksHtml(): string {
    return this.out.joined();
  }
}

function pageCss(document: Document): string {
  if (document.pageLayout === undefined) return "";
  const layout = validatePageLayout(document.pageLayout);
  const pt = (twips: number) => String(twips / 20);
  return (
    `@page{size:${pt(layout.width)}pt ${pt(layout.height)}pt;` +
    `margin:${pt(layout.top)}pt ${pt(layout.right)}pt ${pt(layout.bottom)}pt ${pt(layout.left)}pt}`
  );
}

/** Projects a document for one target; throws one Turkish sentence on any failure. */
export function projectDocument(document: Document, target: ProjectionTarget): ProjectedDocument {
  const input = checkInput(document);
  const rules = TARGETS[target];
  const trimmed = document.title.trim();
  const title = trimmed === "" ? UNTITLED : trimmed;
  const language =
    document.language === undefined || document.language === "auto" ? "und" : document.language;
  const page = rules.fragment ? "" : pageCss(document);
  const projection = new Projection(document, target, input);
  projection.walk();
  const blocks = projection.blocksHtml();
  const sources = visibleNewsSources(document);
  const { html: legend, plain, popovers } = projection.legend();
  let html: string;
  if (rules.fragment) {
    const heading =
      target === "clipboard" ? `<h1 style="font-size:1.5em">${escapeHtml(title)}</h1>` : "";
    html = `<div lang="${language}" style="${FRAGMENT_STYLE}">${heading}${blocks}${legend}</div>`;
  } else {
    const viewport =
      target === "html"
        ? `<meta name="viewport" content="width=device-width, initial-scale=1">`
        : "";
    const standalone = target === "html" ? STANDALONE_CSS : "";
    html =
      `<!doctype html><html lang="${language}"><head><meta charset="utf-8">` +
      `<meta http-equiv="Content-Security-Policy" content="${escapeHtml(CSP)}">` +
      `<meta name="referrer" content="no-referrer">${viewport}` +
      `<title>${escapeHtml(title)}</title><style>${CSS}${page}${standalone}</style></head>` +
      `<body><h1 class="document-title">${escapeHtml(title)}</h1><main>${blocks}</main>` +
      `${legend}${popovers}</body></html>`;
  }
  if (rules.replaceNul) html = html.replaceAll("\u0000", "\ufffd");
  const message = OUTPUT_LIMIT_ERRORS[target];
  if (html.length > rules.limit) throw new Error(message);
  if (rules.checkBytes && utf8ByteLength(html) > rules.limit) throw new Error(message);
  const text = target === "clipboard" ? projection.plainText(title, plain, sources) : "";
  return { title, html, text };
}

/** The printable HTML document of the print and PDF command. */
export function renderPrintDocument(document: Document): string {
  return projectDocument(document, "print").html;
}

/** The Blogger fragment with the shown title. */
export function renderBloggerDocument(document: Document): { title: string; html: string } {
  const { title, html } = projectDocument(document, "blogger");
  return { title, html };
}
