// DOCX import: a package read by the own reader becomes a new plain `Document` plus
// Turkish warnings for what was dropped or approximated. Every XML part passes a guard
// (no entities or DTDs, no control characters, bounded tags and depth) before
// fast-xml-parser sees it; the body is then projected onto the program's formats.

import { XMLParser, XMLValidator } from "fast-xml-parser";
import { emptyAttribution } from "./attribution";
import {
  validateDocument,
  validatePageLayout,
  type Document,
  type ImportEnvironment,
  type PageLayout,
  type TextAttributes,
  type TextOp,
} from "./document-codec";
import { DOCUMENT_FORMAT_NAMES, type DocumentFormatName } from "./document-formats";
import {
  DOCX_BUDGET_MS,
  docxDeadline,
  docxNeed,
  readPortableDocxArchive,
  type DocxArchive,
} from "./docx-archive";
import { compactJsonBytes, safeLink } from "./text-rules";

/** The warnings of an import, by key, in no particular order. */
export const DOCX_IMPORT_WARNINGS = Object.freeze({
  font: "Bazı yazı tipleri veya boyutları Tellora’un temel seçeneklerine yaklaşık eşlendi.",
  paragraph:
    "Bazı paragraf aralıkları, kenarlıklar veya girintiler temel görünüme yaklaşık eşlendi.",
  styles: "Bazı kalıtsal veya özel Word stilleri temel biçimlere yaklaşık eşlendi.",
  images: "Görseller ve çizimler aktarılmadı; özgün DOCX dosyası korunur.",
  tables: "Tabloların metni paragraf olarak alındı; tablo düzeni korunmadı.",
  layout: "Sayfa düzeni, üst/alt bilgiler veya bölüm ayarlarının bazıları bu aktarımda korunmadı.",
  annotations:
    "Yorumlar, dipnotlar veya değişiklik izleme bilgileri korunmadı; görünür güncel metin alındı.",
  objects: "Gömülü nesneler, metin kutuları veya ek HTML içeriği aktarılmadı.",
  links: "Desteklenmeyen veya güvenli olmayan bağlantılar kaldırıldı; görünen metin korundu.",
  lists: "Bazı liste işaretleri veya numaralandırma biçimleri temel listeye yaklaşık eşlendi.",
  fields: "Dinamik alanlar ve içerik denetimleri düzenlenebilir düz metne indirildi.",
  hidden: "Word’de gizli işaretlenmiş metin aktarılmadı; özgün DOCX dosyası korunur.",
} as const);

type WarningKey = keyof typeof DOCX_IMPORT_WARNINGS;

const TEXTS = {
  entities: "DOCX XML varlık veya DTD içeriği desteklenmiyor.",
  control: "DOCX XML geçersiz bir denetim karakteri içeriyor.",
  reference: "DOCX XML geçersiz bir karakter başvurusu içeriyor.",
  encoding: "DOCX XML metin kodlaması desteklenmiyor.",
  terminator: "DOCX XML sonlandırıcısı eksik.",
  tags: "DOCX XML etiket sınırını aşıyor.",
  depth: "DOCX XML iç içe içerik sınırını aşıyor.",
  balance: "DOCX XML etiketleri dengeli değil.",
  parse: "DOCX XML içeriği geçersiz veya dönüştürme sınırını aşıyor.",
  macros: "Makro veya ActiveX içeren belgeler desteklenmiyor.",
  type: "Desteklenen Word DOCX belge türü bulunamadı.",
  styles: "DOCX stil sayısı veya kimliği geçersiz.",
  body: "DOCX belge gövdesi bulunamadı.",
  density: "DOCX metni veya biçim yoğunluğu Tellora sınırını aşıyor.",
  size: "DOCX metni sekiz MB sınırını aşıyor.",
} as const;

const MAX_TAGS = 50_000;
const MAX_DEPTH = 64;
const MAX_STYLES = 2_048;
const MAX_CHAIN = 12;
const MAX_TEXT = 2_000_000;
const MAX_OPS = 50_000;
const MAX_JSON_BYTES = 8_000_000;
const MAX_LINK = 2_048;
const MAX_TITLE = 200;
const MAIN_NAMESPACES = [
  "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
  "http://purl.oclc.org/ooxml/wordprocessingml/main",
];

// ---- XML guard and parser ---------------------------------------------------------------

/** A node as the order-preserving parser delivers it. */
export type XmlNode = Record<string, unknown>;

const parser = new XMLParser({
  preserveOrder: true,
  ignoreAttributes: false,
  attributeNamePrefix: "@_",
  removeNSPrefix: true,
  parseTagValue: false,
  parseAttributeValue: false,
  trimValues: false,
  processEntities: true,
  // Only with this does this version decode numeric references; the guard has already
  // refused every named entity but the five of XML.
  htmlEntities: true,
  ignoreDeclaration: true,
  ignorePiTags: true,
});

const ALLOWED_AMPERSAND = /&(?!(?:amp|lt|gt|quot|apos);|#[0-9]+;|#[xX][0-9a-fA-F]+;)/;
const BAD_CONTROL = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]/;
const NUMERIC_REFERENCE = /&#([xX]?)([0-9a-fA-F]+);/g;
const DECLARED_ENCODING = /^\uFEFF?<\?xml\s[^>]*?\bencoding\s*=\s*(["'])([^"']*)\1/;

function isXmlCharacter(code: number): boolean {
  return (
    code === 0x9 ||
    code === 0xa ||
    code === 0xd ||
    (code >= 0x20 && code <= 0xd7ff) ||
    (code >= 0xe000 && code <= 0xfffd) ||
    (code >= 0x10000 && code <= 0x10ffff)
  );
}

function checkReferences(xml: string): void {
  for (const match of xml.matchAll(NUMERIC_REFERENCE)) {
    const digits = match[2]!;
    // Longer digit runs than any code point needs are refused before they are read.
    const code = digits.length > 8 ? -1 : Number.parseInt(digits, match[1] ? 16 : 10);
    docxNeed(isXmlCharacter(code), TEXTS.reference);
  }
}

// The scan runs once per tag in a fresh worker's cold code, so it reads character codes and
// allocates nothing per tag.
const QUOTE = 0x22;
const APOSTROPHE = 0x27;
const SLASH = 0x2f;
const GREATER = 0x3e;
const WHITE_SPACE = /\s/;

/** The index of the ">" that ends the tag opened at `start`, outside quotes; -1 when none. */
function tagEnd(xml: string, start: number): number {
  let quote = 0;
  for (let i = start + 1; i < xml.length; i++) {
    const c = xml.charCodeAt(i);
    if (quote !== 0) {
      if (c === quote) quote = 0;
    } else if (c === QUOTE || c === APOSTROPHE) {
      quote = c;
    } else if (c === GREATER) {
      return i;
    }
  }
  return -1;
}

/** True when the tag's text between `start` (its "<") and `end` (its ">") ends in "/". */
function selfClosing(xml: string, start: number, end: number): boolean {
  let i = end - 1;
  while (i > start && WHITE_SPACE.test(xml[i]!)) i--;
  return i > start && xml.charCodeAt(i) === SLASH;
}

// Comments, CDATA sections and processing instructions: no tags, skipped to their end.
const SPECIAL_MARKUP = [
  ["<!--", "-->"],
  ["<![CDATA[", "]]>"],
  ["<?", "?>"],
] as const;

/** The special markup opened at `at`, if any; all of them start "<!" or "<?". */
function specialAt(xml: string, at: number): (typeof SPECIAL_MARKUP)[number] | undefined {
  const second = xml.charCodeAt(at + 1);
  if (second !== 0x21 && second !== 0x3f) return undefined;
  for (const markup of SPECIAL_MARKUP) if (xml.startsWith(markup[0], at)) return markup;
  return undefined;
}

function scanTags(xml: string, deadline: number): void {
  let tags = 0;
  let depth = 0;
  let at = xml.indexOf("<");
  while (at !== -1) {
    docxDeadline(deadline);
    let next: number;
    const special = specialAt(xml, at);
    if (special !== undefined) {
      const close = xml.indexOf(special[1], at + special[0].length);
      docxNeed(close !== -1, TEXTS.terminator);
      next = close + special[1].length;
    } else {
      tags++;
      const end = tagEnd(xml, at);
      docxNeed(tags <= MAX_TAGS && end !== -1, TEXTS.tags);
      if (xml.charCodeAt(at + 1) === SLASH) depth--;
      else if (!selfClosing(xml, at, end)) depth++;
      docxNeed(depth >= 0 && depth <= MAX_DEPTH, TEXTS.depth);
      next = end + 1;
    }
    at = xml.indexOf("<", next);
  }
  docxNeed(depth === 0, TEXTS.balance);
}

/** The guard, then the parser: the parsed node list of one XML part, or a refusal. */
export function parseDocxXml(xml: string, deadline: number): XmlNode[] {
  docxDeadline(deadline);
  docxNeed(!/<!(?:DOCTYPE|ENTITY)/i.test(xml) && !ALLOWED_AMPERSAND.test(xml), TEXTS.entities);
  docxNeed(!BAD_CONTROL.test(xml), TEXTS.control);
  checkReferences(xml);
  const encoding = DECLARED_ENCODING.exec(xml)?.[2];
  docxNeed(
    encoding === undefined || ["utf-8", "us-ascii"].includes(encoding.toLowerCase()),
    TEXTS.encoding,
  );
  scanTags(xml, deadline);
  try {
    docxNeed(XMLValidator.validate(xml) === true, TEXTS.parse);
    const parsed: unknown = parser.parse(xml);
    docxDeadline(deadline);
    docxNeed(Array.isArray(parsed), TEXTS.parse);
    return parsed as XmlNode[];
  } catch {
    throw new Error(TEXTS.parse);
  }
}

// ---- node access ------------------------------------------------------------------------

function name(node: XmlNode): string {
  // for-in, not Object.keys: called several times per node, it allocates no key list.
  for (const key in node) {
    if (key !== ":@" && key !== "#text" && Object.hasOwn(node, key)) return key;
  }
  return "";
}

function children(node: XmlNode | undefined): XmlNode[] {
  if (node === undefined) return [];
  const key = name(node);
  const value = key === "" ? undefined : node[key];
  return Array.isArray(value) ? (value as XmlNode[]) : [];
}

function pick(list: readonly XmlNode[], wanted: string): XmlNode | undefined {
  return list.find((node) => name(node) === wanted);
}

function attr(node: XmlNode | undefined, key = "val"): string | undefined {
  const attributes = node?.[":@"];
  if (typeof attributes !== "object" || attributes === null) return undefined;
  const value = (attributes as Record<string, unknown>)[`@_${key}`];
  return typeof value === "string" ? value : undefined;
}

const DISABLED = new Set(["0", "false", "off", "none"]);

function enabled(node: XmlNode): boolean {
  const value = attr(node);
  return value === undefined || !DISABLED.has(value);
}

function text(node: XmlNode): string {
  if (typeof node["#text"] === "string") return node["#text"];
  return children(node).map(text).join("");
}

function rootOf(list: XmlNode[] | undefined, wanted: string): XmlNode | undefined {
  return list === undefined ? undefined : pick(list, wanted);
}

// ---- projection ---------------------------------------------------------------------------

interface Style {
  based: string | undefined;
  paragraph: XmlNode[];
  run: XmlNode[];
  name: string;
}

type Attributes = Partial<Record<DocumentFormatName, boolean | number | string>>;

interface Block {
  attributes: Attributes;
  /** The raw "jc" value, turned into `align` once the paragraph's properties are known. */
  jc: string | undefined;
}

interface RunState {
  attributes: Attributes;
  hidden: boolean;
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

function titleOf(fileName: string): string {
  const base = fileName.split(/[\\/]/).pop() ?? "";
  let title = base.replace(/\.docx$/i, "").slice(0, MAX_TITLE);
  if (/[\ud800-\udbff]$/.test(title)) title = title.slice(0, -1);
  return title;
}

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

/** True for a note part holding a note beyond the separators every writer adds. */
function holdsNotes(root: XmlNode | undefined, note: string): boolean {
  return children(root).some((node) => {
    const type = attr(node, "type");
    return name(node) === note && (type === undefined || type === "normal");
  });
}

/** One projection of one package: the warnings, the lookup tables and the growing delta. */
class Projection {
  readonly warnings = new Set<WarningKey>();
  readonly ops: TextOp[] = [];
  private textLength = 0;
  private styles = new Map<string, Style>();
  private links = new Map<string, string>();
  private numbering = new Map<string, Map<number, string>>();
  /** Numberings whose overrides change what a basic list shows. */
  private overridden = new Set<string>();
  private defaults: RunState = { attributes: {}, hidden: false };
  private pendingBreak = false;
  private lineHasText = false;
  pageLayout: PageLayout | undefined;

  constructor(private readonly deadline: number) {}

  warn(key: WarningKey): void {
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
    this.defaults = { attributes: {}, hidden: false };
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
          this.applyFont(node, set);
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

  private applyFont(node: XmlNode, set: Attributes): void {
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
    const run: RunState = {
      attributes: { ...this.defaults.attributes },
      hidden: this.defaults.hidden,
    };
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
    // A break carried in is spent here, so an empty paragraph after it keeps its line.
    if (this.pendingBreak) {
      block.attributes["page-break"] = "before";
      this.pendingBreak = false;
    }
    this.settleAlignment(block);
    this.settleConflicts(block.attributes);
    this.lineHasText = false;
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
          this.textNode(text(node), run, link, block);
          break;
        case "tab":
          if (!run.hidden) this.appendInline("\t", this.inline(run, link), block);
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
    const state: RunState = { attributes: { ...inherited.attributes }, hidden: inherited.hidden };
    const properties = children(pick(children(node), "rPr"));
    for (const style of this.styleChain(attr(pick(properties, "rStyle")))) {
      this.applyRun(style.run, state);
      if (style.name.toLowerCase().includes("tellorainlinecode")) state.attributes.code = true;
    }
    this.applyRun(properties, state);
    return state;
  }

  private inline(run: RunState, link: string | undefined): Attributes {
    return link === undefined ? run.attributes : { ...run.attributes, link };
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

/** Projects a read package onto a new document; every refusal throws its Turkish text. */
export function projectDocx(
  archive: DocxArchive,
  fileName: string,
  environment: ImportEnvironment,
  deadline: number,
): { document: Document; warnings: string[] } {
  const parsed = new Map<string, XmlNode[]>();
  for (const [part, xml] of archive.xml) parsed.set(part, parseDocxXml(xml, deadline));

  const contentTypes = archive.xml.get("[Content_Types].xml") ?? "";
  const lowerTypes = contentTypes.toLowerCase();
  docxNeed(
    !["macroenabled", "vbaproject", "activex"].some((word) => lowerTypes.includes(word)) &&
      !archive.names.some((entry) => /vbaproject|activex/i.test(entry)),
    TEXTS.macros,
  );
  const documentXml = archive.xml.get("word/document.xml") ?? "";
  docxNeed(
    contentTypes.includes("wordprocessingml.document.main+xml") &&
      MAIN_NAMESPACES.some((namespace) => documentXml.includes(namespace)),
    TEXTS.type,
  );

  const projection = new Projection(deadline);
  for (const entry of archive.names) {
    if (/^word\/(?:header|footer)[0-9]*\.xml$/.test(entry)) projection.warn("layout");
    if (entry.startsWith("word/comments")) projection.warn("annotations");
    if (entry.startsWith("word/media/")) projection.warn("images");
    if (entry.startsWith("word/embeddings/")) projection.warn("objects");
  }
  if (
    holdsNotes(rootOf(parsed.get("word/footnotes.xml"), "footnotes"), "footnote") ||
    holdsNotes(rootOf(parsed.get("word/endnotes.xml"), "endnotes"), "endnote")
  ) {
    projection.warn("annotations");
  }
  projection.readStyles(rootOf(parsed.get("word/styles.xml"), "styles"));
  projection.readLinks(rootOf(parsed.get("word/_rels/document.xml.rels"), "Relationships"));
  projection.readNumbering(rootOf(parsed.get("word/numbering.xml"), "numbering"));
  const body = pick(children(rootOf(parsed.get("word/document.xml"), "document")), "body");
  docxNeed(body !== undefined, TEXTS.body);
  projection.readPageLayout(pick(children(body), "sectPr"));
  projection.walkBody(children(body));
  projection.finish();

  const now = environment.now();
  const document = validateDocument({
    id: environment.newId(),
    title: titleOf(fileName),
    delta: { ops: projection.ops },
    createdAt: now,
    updatedAt: now,
    origin: "imported",
    ...(projection.pageLayout === undefined ? {} : { pageLayout: projection.pageLayout }),
    language: "auto",
    attribution: emptyAttribution(),
  });
  docxDeadline(deadline);
  const warnings = [...projection.warnings].map((key) => DOCX_IMPORT_WARNINGS[key]);
  return { document, warnings };
}

/** The worker's import job: the package read, projected and bounded within 5 seconds. */
export function importDocxPortable(
  bytes: Uint8Array,
  fileName: string,
): { document: Document; warnings: string[] } {
  const deadline = Date.now() + DOCX_BUDGET_MS;
  const archive = readPortableDocxArchive(bytes, deadline);
  const environment: ImportEnvironment = {
    newId: () => crypto.randomUUID(),
    now: () => new Date().toISOString(),
  };
  const result = projectDocx(archive, fileName, environment, deadline);
  docxNeed(compactJsonBytes(result.document) <= MAX_JSON_BYTES, TEXTS.size);
  docxDeadline(deadline);
  return result;
}
