// The guard every XML part of a DOCX package passes before fast-xml-parser sees it: no
// entities or DTDs, no control characters or bad references, a known encoding, bounded tags
// and depth, all within the import's deadline.

import { XMLParser, XMLValidator } from "fast-xml-parser";
import { docxDeadline, docxNeed } from "./docx-archive";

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
} as const;

const MAX_TAGS = 50_000;
const MAX_DEPTH = 64;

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
