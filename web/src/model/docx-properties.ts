// The tables a DOCX import reads before the body (styles, links, numbering, page layout) and
// the application of run and paragraph properties onto the program's formats.

import { validatePageLayout, type PageLayout } from "./document-codec";
import type { DocumentFormatName } from "./document-formats";
import { docxDeadline, docxNeed } from "./docx-archive";
import type { DocxWarningKey } from "./docx-import-warnings";
import type { XmlNode } from "./docx-xml-guard";
import { attr, children, enabled, name, pick } from "./docx-xml-nodes";
import { isSymbolFont } from "./symbol-encoding";
import { safeLink } from "./text-rules";

const TEXTS = {
  styles: "DOCX stil sayısı veya kimliği geçersiz.",
} as const;

const MAX_STYLES = 2_048;
const MAX_CHAIN = 12;
const MAX_LINK = 2_048;

/** A paragraph or character style as the style part defines it. */
export interface Style {
  based: string | undefined;
  paragraph: XmlNode[];
  run: XmlNode[];
  name: string;
}

/** Format values by format name, in any order. */
export type Attributes = Partial<Record<DocumentFormatName, boolean | number | string>>;

/** The formats of the paragraph being read. */
export interface Block {
  attributes: Attributes;
  /** The raw "jc" value, turned into `align` once the paragraph's properties are known. */
  jc: string | undefined;
}

/** The formats of the run being read, whether it is hidden and whether its font is Symbol. */
export interface RunState {
  attributes: Attributes;
  hidden: boolean;
  symbol: boolean;
}

const HIGHLIGHTS: Record<string, string> = {
  yellow: "#ffff00",
  green: "#00ff00",
  cyan: "#00ffff",
  magenta: "#ff00ff",
  blue: "#0000ff",
  red: "#ff0000",
  black: "#000000",
  white: "#ffffff",
};
const IGNORED_RUN = new Set([
  "rStyle",
  "lang",
  "rtl",
  "noProof",
  "szCs",
  "bCs",
  "iCs",
  "vanish",
  "specVanish",
]);
const IGNORED_PARAGRAPH = new Set([
  "pStyle",
  "rPr",
  "keepNext",
  "keepLines",
  "widowControl",
  "contextualSpacing",
]);
const ALIGNMENTS = new Set(["center", "right", "both", "justify", "left", "start", "end"]);
const HEX6 = /^[0-9a-fA-F]{6}$/;
const SIZES = [18, 24, 36, 60] as const;
const SIZE_NAMES: Record<number, string | undefined> = { 18: "small", 36: "large", 60: "huge" };

/**
 * True for a "lvlOverride" that changes a basic list: a redefined level or a restart at
 * another number than 1. Writers restart every level at 1 as a matter of course.
 */
function changesList(node: XmlNode): boolean {
  if (name(node) !== "lvlOverride") return false;
  return children(node).some((child) => name(child) !== "startOverride" || attr(child) !== "1");
}

/**
 * True for a child of the body's section whose setting the import does not keep. Size and
 * margins are kept; a page-number setting without attributes, a one-column layout and a
 * document grid without a type (which lays nothing out) change nothing, and writers add them
 * by default.
 */
function dropsLayout(part: XmlNode): boolean {
  switch (name(part)) {
    case "pgSz":
      return false;
    case "pgMar":
      return (attr(part, "gutter") ?? "0") !== "0";
    case "pgNumType":
      return part[":@"] !== undefined;
    case "cols":
      return (attr(part, "num") ?? "1") !== "1" || children(part).length > 0;
    case "docGrid":
      return (attr(part, "type") ?? "default") !== "default";
    default:
      return true;
  }
}

/**
 * What one import knows of a package's styles, links, numbering and page layout, and the
 * warnings given so far; the body's projection builds on it.
 */
export class DocxProperties {
  readonly warnings = new Set<DocxWarningKey>();
  private styles = new Map<string, Style>();
  protected links = new Map<string, string>();
  private numbering = new Map<string, Map<number, string>>();
  /** Numberings whose overrides change what a basic list shows. */
  private overridden = new Set<string>();
  protected defaults: RunState = { attributes: {}, hidden: false, symbol: false };
  pageLayout: PageLayout | undefined;

  constructor(protected readonly deadline: number) {}

  warn(key: DocxWarningKey): void {
    this.warnings.add(key);
  }

  // -- tables read before the body --

  readStyles(root: XmlNode | undefined): void {
    const list = children(root).filter((node) => name(node) === "style");
    for (const style of list) {
      const id = attr(style, "styleId");
      if (id === undefined) continue;
      docxNeed(!this.styles.has(id) && this.styles.size < MAX_STYLES, TEXTS.styles);
      this.styles.set(id, {
        based: attr(pick(children(style), "basedOn")),
        paragraph: children(pick(children(style), "pPr")),
        run: children(pick(children(style), "rPr")),
        name: attr(pick(children(style), "name")) ?? id,
      });
    }
    const defaults = pick(children(pick(children(root), "docDefaults")), "rPrDefault");
    const run = children(pick(children(defaults), "rPr"));
    this.defaults = { attributes: {}, hidden: false, symbol: false };
    this.applyRun(run, this.defaults);
  }

  readLinks(root: XmlNode | undefined): void {
    for (const relation of children(root)) {
      if (name(relation) !== "Relationship") continue;
      const id = attr(relation, "Id");
      const target = attr(relation, "Target");
      const type = attr(relation, "Type");
      if (id === undefined || target === undefined || !type?.endsWith("/hyperlink")) continue;
      if (target.length > MAX_LINK || !safeLink(target) || this.links.has(id)) {
        this.warn("links");
        continue;
      }
      this.links.set(id, target);
    }
  }

  readNumbering(root: XmlNode | undefined): void {
    const abstract = new Map<string, Map<number, string>>();
    for (const node of children(root)) {
      if (name(node) !== "abstractNum") continue;
      const levels = new Map<number, string>();
      for (const level of children(node)) {
        if (name(level) !== "lvl") continue;
        const index = Number(attr(level, "ilvl") ?? 0);
        levels.set(index, attr(pick(children(level), "numFmt")) ?? "decimal");
      }
      const id = attr(node, "abstractNumId");
      if (id !== undefined) abstract.set(id, levels);
    }
    for (const node of children(root)) {
      if (name(node) !== "num") continue;
      const id = attr(node, "numId");
      const abstractId = attr(pick(children(node), "abstractNumId"));
      if (id === undefined) continue;
      this.numbering.set(id, (abstractId && abstract.get(abstractId)) || new Map());
      if (children(node).some(changesList)) this.overridden.add(id);
    }
  }

  readPageLayout(section: XmlNode | undefined): void {
    if (section === undefined) return;
    const parts = children(section);
    if (parts.some(dropsLayout)) this.warn("layout");
    const size = pick(parts, "pgSz");
    const margins = pick(parts, "pgMar");
    if (size === undefined && margins === undefined) return;
    const number = (node: XmlNode | undefined, key: string) => {
      const value = attr(node, key);
      return value === undefined ? Number.NaN : Number(value);
    };
    try {
      this.pageLayout = validatePageLayout({
        width: number(size, "w"),
        height: number(size, "h"),
        top: number(margins, "top"),
        right: number(margins, "right"),
        bottom: number(margins, "bottom"),
        left: number(margins, "left"),
      });
    } catch {
      this.warn("layout");
    }
  }

  // -- styles and properties --

  styleChain(id: string | undefined): Style[] {
    const chain: Style[] = [];
    const seen = new Set<string>();
    let current = id;
    while (current !== undefined) {
      docxDeadline(this.deadline);
      const style = this.styles.get(current);
      if (seen.has(current) || chain.length >= MAX_CHAIN || style === undefined) {
        this.warn("styles");
        break;
      }
      seen.add(current);
      chain.push(style);
      current = style.based;
    }
    return chain.reverse();
  }

  applyRun(properties: readonly XmlNode[], state: RunState): void {
    const set = state.attributes;
    for (const node of properties) {
      const kind = name(node);
      switch (kind) {
        case "b":
        case "i":
        case "strike": {
          const key = ({ b: "bold", i: "italic", strike: "strike" } as const)[kind];
          if (enabled(node)) set[key] = true;
          else delete set[key];
          break;
        }
        case "u": {
          const value = attr(node);
          if (enabled(node)) set.underline = true;
          else delete set.underline;
          if (value !== undefined && value !== "none" && value !== "single") this.warn("styles");
          break;
        }
        case "rFonts":
          this.applyFont(node, state);
          break;
        case "sz":
          this.applySize(attr(node), set);
          break;
        case "color":
          this.applyColour(node, attr(node), "color", set);
          break;
        case "shd":
          this.applyColour(node, attr(node, "fill"), "background", set);
          break;
        case "vertAlign": {
          const value = attr(node);
          if (value === "superscript") set.script = "super";
          else if (value === "subscript") set.script = "sub";
          else delete set.script;
          break;
        }
        case "highlight": {
          const colour = HIGHLIGHTS[attr(node) ?? ""];
          if (colour !== undefined) set.background = colour;
          else this.warn("styles");
          break;
        }
        default:
          if (kind === "vanish" || kind === "specVanish") state.hidden = enabled(node);
          else if (!IGNORED_RUN.has(kind)) this.warn("styles");
      }
    }
  }

  private applyFont(node: XmlNode, state: RunState): void {
    const set = state.attributes;
    // Writers name the Symbol font of a run's symbol codes in either attribute, or in both.
    const named = [attr(node, "ascii"), attr(node, "hAnsi")].filter((value) => value !== undefined);
    if (named.length > 0) state.symbol = named.some(isSymbolFont);
    const font = (attr(node, "ascii") ?? attr(node, "hAnsi") ?? "").toLowerCase();
    if (font === "" && (attr(node, "asciiTheme") ?? attr(node, "hAnsiTheme")) !== undefined) {
      this.warn("font");
    }
    if (["courier", "consolas", "monospace"].some((word) => font.includes(word))) {
      set.font = "monospace";
    } else if (
      ["times new roman", "cambria", "georgia"].some((word) => font.includes(word)) ||
      font === "serif"
    ) {
      set.font = "serif";
    } else {
      delete set.font;
      if (font !== "" && !["arial", "calibri", "aptos", "sans-serif"].includes(font)) {
        this.warn("font");
      }
    }
  }

  private applySize(value: string | undefined, set: Attributes): void {
    const size = value === undefined ? Number.NaN : Number(value);
    if (!(size > 0)) {
      this.warn("font");
      return;
    }
    let nearest: number = SIZES[0];
    for (const candidate of SIZES) {
      if (Math.abs(candidate - size) < Math.abs(nearest - size)) nearest = candidate;
    }
    if (!(SIZES as readonly number[]).includes(size)) this.warn("font");
    const named = SIZE_NAMES[nearest];
    if (named === undefined) delete set.size;
    else set.size = named;
  }

  private applyColour(
    node: XmlNode,
    value: string | undefined,
    key: "color" | "background",
    set: Attributes,
  ): void {
    if (value !== undefined && HEX6.test(value)) set[key] = `#${value.toLowerCase()}`;
    else if (value === "auto") delete set[key];
    else if (attr(node, "themeColor") !== undefined || attr(node, "themeFill") !== undefined) {
      this.warn("styles");
    }
  }

  applyParagraph(properties: readonly XmlNode[], block: Block): void {
    const set = block.attributes;
    for (const node of properties) {
      const kind = name(node);
      switch (kind) {
        case "jc": {
          const value = attr(node);
          if (value !== undefined && ALIGNMENTS.has(value)) {
            block.jc = value;
          } else {
            block.jc = undefined;
            if (value !== undefined) this.warn("paragraph");
          }
          break;
        }
        case "ind":
          this.applyIndent(node, set);
          break;
        case "pageBreakBefore":
          if (enabled(node)) set["page-break"] = "before";
          else delete set["page-break"];
          break;
        case "bidi":
          if (enabled(node)) set.direction = "rtl";
          else delete set.direction;
          break;
        case "outlineLvl": {
          const level = attr(node);
          if (level !== undefined && /^[0-5]$/.test(level)) set.header = Number(level) + 1;
          else this.warn("styles");
          break;
        }
        case "numPr":
          this.applyNumbering(children(node), set);
          break;
        case "sectPr":
          this.warn("layout");
          break;
        default:
          if (!IGNORED_PARAGRAPH.has(kind)) this.warn("paragraph");
      }
    }
  }

  private applyIndent(node: XmlNode, set: Attributes): void {
    const raw = Number(attr(node, "left") ?? attr(node, "start") ?? 0);
    const indent = Number.isFinite(raw) ? Math.min(8, Math.max(0, Math.round(raw / 360))) : 0;
    if (
      raw !== indent * 360 ||
      attr(node, "firstLine") !== undefined ||
      attr(node, "hanging") !== undefined
    ) {
      this.warn("paragraph");
    }
    if (indent === 0) delete set.indent;
    else set.indent = indent;
  }

  private applyNumbering(properties: XmlNode[], set: Attributes): void {
    const level = Number(attr(pick(properties, "ilvl")) ?? 0);
    const id = attr(pick(properties, "numId"));
    if (id === "0") {
      delete set.list;
      return;
    }
    const format = id === undefined ? undefined : this.numbering.get(id)?.get(level);
    if (format === undefined) {
      this.warn("lists");
      return;
    }
    set.list = format === "bullet" ? "bullet" : "ordered";
    if (format !== "bullet" && format !== "decimal") this.warn("lists");
    if (this.overridden.has(id!)) this.warn("lists");
    if (Number.isInteger(level) && level >= 1 && level <= 8) set.indent = level;
  }
}
