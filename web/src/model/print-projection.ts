// The walk over one checked document for one target: blocks, runs, attribution marks,
// footnotes and the source legend, written under the target's size limit.

import type { AttributedRange, Contribution, ModelCredit, SourceSummary } from "./attribution";
import { contributionLabel, creditLabel } from "./attribution-credits";
import { attributedRanges } from "./attribution-ranges";
import { sourceNoteNumbers, sourceSummary } from "./attribution-sources";
import { environmentCredit } from "./disclosure";
import type { Document } from "./document-codec";
import { FORMAT_SCOPES, isDocumentFormatName, isEditableFormatValue } from "./document-formats";
import { newsCitationText, visibleNewsSources, type NewsSource } from "./news-provenance";
import { PRINT_ERRORS, type Attributes, type CheckedInput } from "./print-input";
import { COLORS, CSP, CSS, escapeHtml, HTML_STYLES, sourcePrefix } from "./print-markup";
import {
  OUTPUT_LIMIT_ERRORS,
  TARGETS,
  type ProjectionTarget,
  type TargetRules,
} from "./print-targets";
import { inspectContribution } from "./provenance-inspection";
import { isPlainObject, safeLink } from "./text-rules";

/** The most blocks of a projected document. */
export const PRINT_MAX_BLOCKS = 50_000;
const HEX_COLOR = /^#[0-9a-f]{6}$/i;

interface Footnote {
  position: number;
  contributionId: string;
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
export class Projection {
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
    private readonly record: Document,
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
      throw new Error(PRINT_ERRORS.attribution);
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
    this.prefix = this.linked ? sourcePrefix(record.id) : "";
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
    if (this.blocks > PRINT_MAX_BLOCKS) throw new Error(PRINT_ERRORS.blocks);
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
    const parts = [escapeHtml(environmentCredit(this.record.origin))];
    const plainParts = [environmentCredit(this.record.origin)];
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
    const sources = visibleNewsSources(this.record);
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
