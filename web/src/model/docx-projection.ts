// The projection of a DOCX body onto a delta: paragraphs and runs walked in order, their
// properties applied, text appended under the import's bounds.

import type { TextAttributes, TextOp } from "./document-codec";
import { DOCUMENT_FORMAT_NAMES } from "./document-formats";
import { docxDeadline, docxNeed } from "./docx-archive";
import { DocxProperties, type Attributes, type Block, type RunState } from "./docx-properties";
import type { XmlNode } from "./docx-xml-guard";
import { attr, children, name, pick, text } from "./docx-xml-nodes";
import { isSymbolFont, symbolCharacter, symbolFontText } from "./symbol-encoding";
import { XML_UNSAFE } from "./text-rules";

const TEXTS = {
  density: "DOCX metni veya biçim yoğunluğu Tellora sınırını aşıyor.",
} as const;

const MAX_TEXT = 2_000_000;
const MAX_OPS = 50_000;

/** True for the properties of a paragraph framed as a drop cap: its letter opens the next one. */
function isDropCap(properties: readonly XmlNode[]): boolean {
  const kind = attr(pick(properties, "framePr"), "dropCap");
  return kind === "drop" || kind === "margin";
}

/** Attributes in the fixed format order, so that equal sets compare equal as JSON. */
function ordered(attributes: Attributes): TextAttributes | undefined {
  const out: TextAttributes = {};
  let any = false;
  for (const key of DOCUMENT_FORMAT_NAMES) {
    const value = attributes[key];
    if (value !== undefined) {
      out[key] = value;
      any = true;
    }
  }
  return any ? out : undefined;
}

/** One projection of one package: the warnings, the lookup tables and the growing delta. */
export class Projection extends DocxProperties {
  readonly ops: TextOp[] = [];
  private textLength = 0;
  private pendingBreak = false;
  private lineHasText = false;
  /** Set while a drop cap is read, and until the paragraph its letter opens begins. */
  private dropCap = false;
  // -- text --

  private append(insert: string, attributes: Attributes | undefined): void {
    if (insert === "") return;
    docxDeadline(this.deadline);
    this.textLength += insert.length;
    docxNeed(this.textLength <= MAX_TEXT, TEXTS.density);
    const formats = attributes && ordered(attributes);
    const last = this.ops[this.ops.length - 1];
    if (last !== undefined && JSON.stringify(last.attributes) === JSON.stringify(formats)) {
      last.insert += insert;
      return;
    }
    docxNeed(this.ops.length < MAX_OPS, TEXTS.density);
    this.ops.push(formats === undefined ? { insert } : { insert, attributes: formats });
  }

  private appendInline(insert: string, attributes: Attributes | undefined, block: Block): void {
    if (this.pendingBreak) {
      block.attributes["page-break"] = "before";
      this.pendingBreak = false;
    }
    this.lineHasText = true;
    this.append(insert, attributes);
  }

  private appendLine(block: Block): void {
    this.append("\n", block.attributes);
  }

  // -- body --

  walkBody(nodes: readonly XmlNode[]): void {
    for (const node of nodes) {
      docxDeadline(this.deadline);
      switch (name(node)) {
        case "p":
          this.paragraph(node);
          break;
        case "tbl":
          this.warn("tables");
          this.walkBody(children(node));
          break;
        case "sectPr":
          break;
        case "altChunk":
          this.warn("objects");
          break;
        case "del":
        case "moveFrom":
          this.warn("annotations");
          break;
        default:
          this.walkBody(children(node));
      }
    }
  }

  finish(): void {
    // A drop cap that opens no paragraph ends its own line.
    if (this.dropCap) this.append("\n", undefined);
    if (this.pendingBreak) {
      this.pendingBreak = false;
      this.append("\n", { "page-break": "before" });
    }
    if (this.ops.length === 0) this.append("\n", undefined);
  }

  private paragraph(node: XmlNode): void {
    const properties = children(pick(children(node), "pPr"));
    const chain = this.styleChain(attr(pick(properties, "pStyle")));
    const block: Block = { attributes: {}, jc: undefined };
    const run: RunState = { ...this.defaults, attributes: { ...this.defaults.attributes } };
    for (const style of chain) {
      this.applyParagraph(style.paragraph, block);
      this.applyRun(style.run, run);
      const heading = /^heading\s*([1-6])$/i.exec(style.name);
      if (heading) block.attributes.header = Number(heading[1]);
      if (/^(?:quote|quotation)$/i.test(style.name)) block.attributes.blockquote = true;
      if (style.name.toLowerCase().includes("telloracodeblock")) {
        block.attributes["code-block"] = "plain";
      }
    }
    this.applyParagraph(properties, block);
    const joining = this.dropCap;
    this.dropCap = isDropCap(properties);
    if (this.dropCap) {
      // The letter goes on the line of the paragraph after it, which takes any break too.
      this.walkInline(children(node), run, undefined, block);
      if (block.attributes["page-break"] !== undefined) this.pendingBreak = true;
      this.lineHasText = true;
      return;
    }
    // A break carried in is spent here, so an empty paragraph after it keeps its line.
    if (this.pendingBreak) {
      block.attributes["page-break"] = "before";
      this.pendingBreak = false;
    }
    this.settleAlignment(block);
    this.settleConflicts(block.attributes);
    if (!joining) this.lineHasText = false;
    this.walkInline(children(node), run, undefined, block);
    if (!this.pendingBreak) this.appendLine(block);
  }

  private settleAlignment(block: Block): void {
    const set = block.attributes;
    const rtl = set.direction === "rtl";
    const jc = block.jc;
    if (jc === "both" || jc === "justify") set.align = "justify";
    else if (jc === "center") set.align = "center";
    else if (rtl && (jc === undefined || jc === "left" || jc === "start")) set.align = "right";
    else if (!rtl && (jc === "right" || jc === "end")) set.align = "right";
    else delete set.align;
  }

  private settleConflicts(set: Attributes): void {
    if (set.list !== undefined) {
      if (set.header !== undefined || set.blockquote !== undefined || set["code-block"]) {
        this.warn("styles");
        delete set.header;
        delete set.blockquote;
        delete set["code-block"];
      }
    } else if (set["code-block"] !== undefined) {
      if (set.header !== undefined || set.blockquote !== undefined) {
        this.warn("styles");
        delete set.header;
        delete set.blockquote;
      }
    }
  }

  private walkInline(
    nodes: readonly XmlNode[],
    run: RunState,
    link: string | undefined,
    block: Block,
  ): void {
    for (const node of nodes) {
      docxDeadline(this.deadline);
      const kind = name(node);
      if (kind === "pPr" || kind === "rPr" || kind === "proofErr" || kind.startsWith("bookmark")) {
        continue;
      }
      if (kind.startsWith("comment")) {
        this.warn("annotations");
        continue;
      }
      switch (kind) {
        case "r":
          this.walkInline(children(node), this.runState(node, run), link, block);
          break;
        case "t":
          this.textNode(run.hidden ? text(node) : this.runText(text(node), run), run, link, block);
          break;
        case "sym":
          if (run.hidden) this.warn("hidden");
          else this.textNode(this.symbol(node), run, link, block);
          break;
        case "tab":
          if (!run.hidden) this.appendInline("\t", this.inline(run, link), block);
          break;
        case "noBreakHyphen":
          this.textNode("\u2011", run, link, block);
          break;
        case "softHyphen":
          this.textNode("\u00ad", run, link, block);
          break;
        case "br":
        case "cr":
          if (!run.hidden) this.lineBreak(attr(node, "type") === "page", block);
          break;
        case "hyperlink": {
          const id = attr(node, "id");
          const target = id === undefined ? undefined : this.links.get(id);
          if (target === undefined) this.warn("links");
          this.walkInline(children(node), run, target ?? link, block);
          break;
        }
        case "drawing":
        case "pict":
          this.warn("images");
          break;
        case "object":
        case "txbxContent":
        case "altChunk":
          this.warn("objects");
          break;
        case "del":
        case "moveFrom":
        case "footnoteReference":
        case "endnoteReference":
          this.warn("annotations");
          break;
        case "instrText":
        case "fldChar":
          this.warn("fields");
          break;
        case "ins":
        case "moveTo":
          this.warn("annotations");
          this.walkInline(children(node), run, link, block);
          break;
        case "sdt":
        case "fldSimple":
          this.warn("fields");
          this.walkInline(children(node), run, link, block);
          break;
        default:
          this.walkInline(children(node), run, link, block);
      }
    }
  }

  private runState(node: XmlNode, inherited: RunState): RunState {
    const state: RunState = { ...inherited, attributes: { ...inherited.attributes } };
    const properties = children(pick(children(node), "rPr"));
    for (const style of this.styleChain(attr(pick(properties, "rStyle")))) {
      this.applyRun(style.run, state);
      if (style.name.toLowerCase().includes("tellorainlinecode")) state.attributes.code = true;
    }
    this.applyRun(properties, state);
    return state;
  }

  private inline(run: RunState, link: string | undefined): Attributes {
    let attributes = run.attributes;
    if (this.dropCap && attributes.size !== undefined) {
      // A drop cap's letter is enlarged to the frame; on the line it opens it takes the text's size.
      attributes = { ...attributes };
      delete attributes.size;
    }
    return link === undefined ? attributes : { ...attributes, link };
  }

  private textNode(value: string, run: RunState, link: string | undefined, block: Block): void {
    if (value === "") return;
    if (run.hidden) {
      this.warn("hidden");
      return;
    }
    if (block.attributes["code-block"] !== undefined) {
      const others = Object.entries(this.inline(run, link)).filter(
        ([key, entry]) => !(key === "font" && entry === "monospace"),
      );
      if (others.length > 0) this.warn("styles");
      this.appendInline(value, undefined, block);
      return;
    }
    this.appendInline(value, this.inline(run, link), block);
  }

  /** A run's text, its symbol codes read through the Symbol font's encoding in that font. */
  private runText(value: string, run: RunState): string {
    if (!run.symbol) return value;
    const { text: mapped, unmapped } = symbolFontText(value);
    if (unmapped > 0) this.warn("symbols");
    return mapped;
  }

  /**
   * The character of a "sym": through the Symbol font's encoding in that font; in any other
   * font (or a code Symbol leaves empty) its own code with the symbols warning, U+FFFD for a
   * code no document can hold.
   */
  private symbol(node: XmlNode): string {
    const digits = attr(node, "char") ?? "";
    const code = /^[0-9a-f]{1,4}$/i.test(digits) ? Number.parseInt(digits, 16) : Number.NaN;
    const mapped = isSymbolFont(attr(node, "font")) ? symbolCharacter(code) : undefined;
    if (mapped !== undefined) return mapped;
    this.warn("symbols");
    const kept = Number.isNaN(code) ? "\ufffd" : String.fromCharCode(code);
    return XML_UNSAFE.test(kept) ? "\ufffd" : kept;
  }

  private lineBreak(page: boolean, block: Block): void {
    if (page) {
      if (this.lineHasText || this.pendingBreak || block.attributes["page-break"] !== undefined) {
        this.appendLine(block);
      }
      this.pendingBreak = true;
    } else {
      this.appendLine(block);
      this.warn("paragraph");
    }
    delete block.attributes["page-break"];
    this.lineHasText = false;
  }
}
