// The records that hold the user's documents (workspace, document, own document file) and
// their page-side checks, import and export. Every validator refuses a record out of shape
// with one Turkish message, or returns a fresh copy in canonical key order with unknown keys
// dropped; none repairs a record. The native side checks the same records again, more
// shallowly, with the same byte, nesting and value-count limits.

import { emptyAttribution } from "./attribution";
import { validateAttribution } from "./attribution-records";
import { exportAttributedText } from "./disclosure";
import { storedFormatValueError } from "./document-formats";
import type {
  Document,
  DocumentFile,
  ImportEnvironment,
  PageLayout,
  TextOp,
  Workspace,
} from "./document-records";
import { validateExportPreset } from "./export-presets";
import { instagramCaption } from "./instagram-caption";
import { isTextLanguage } from "./languages";
import { newsCitationText, validateNewsSources, visibleNewsSources } from "./news-provenance";
import {
  DOCUMENT_IDENTIFIER,
  documentText,
  hasOnlyKeys,
  isDateText,
  isLowSurrogate,
  isPlainObject,
  isSafeWhole,
  setOwn,
  utf8ByteLength,
} from "./text-rules";
import { safeTitle } from "./unsafe-characters";

export { utf8ByteLength } from "./text-rules";
export type {
  Document,
  DocumentFile,
  ImportEnvironment,
  PageLayout,
  TextAttributes,
  TextOp,
  Workspace,
} from "./document-records";
export {
  IDENTIFIER,
  REQUEST_IDENTIFIER,
  validateAttribution,
  validateStoredRequest,
} from "./attribution-records";

/** Most units of a document's text. */
export const MAX_TEXT = 2_000_000;
/** Most UTF-8 bytes of a document file or an opened file. */
export const MAX_FILE_BYTES = 8_000_000;
/** Most UTF-8 bytes of the workspace's compact JSON. */
export const MAX_WORKSPACE_BYTES = 32_000_000;
/** Most JSON values (the root included, object keys not counted) the native reader accepts. */
export const MAX_JSON_VALUES = 1_000_000;
/** Deepest nesting of arrays and objects the native reader accepts. */
export const MAX_JSON_DEPTH = 64;
/** Extensions of the program's own document files. */
export const NATIVE_DOCUMENT_EXTENSIONS = Object.freeze(["tlra", "tellora"] as const);

const LAYOUT_KEYS = ["width", "height", "top", "right", "bottom", "left"] as const;
const MAX_TWIPS = 31_680;
const MIN_CONTENT_TWIPS = 1_440;
const MAX_OPS = 50_000;
const PLAIN_TEXT_EXTENSION = /\.(?:txt|md|markdown)$/i;

const ATTRIBUTE_MESSAGES = {
  "unsupported-format": "Desteklenmeyen metin biçimi.",
  "unsupported-value": "Desteklenmeyen metin biçimi.",
  "string-too-long": "Metin biçimi çok uzun.",
  "non-finite-number": "Metin biçimi geçersiz.",
  "unsafe-link": "Bağlantı adresi geçersiz.",
} as const;

/** True when the text after the name's last dot is an own document extension. */
export function isNativeDocumentName(name: string): boolean {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return false;
  const extension = name.slice(dot + 1).toLowerCase();
  return (NATIVE_DOCUMENT_EXTENSIONS as readonly string[]).includes(extension);
}

/** Checks a page layout: the six twip values and a content area of at least one inch. */
export function validatePageLayout(value: unknown): PageLayout {
  const valid =
    isPlainObject(value) &&
    hasOnlyKeys(value, LAYOUT_KEYS) &&
    LAYOUT_KEYS.every((key) => isSafeWhole(value[key]) && (value[key] as number) <= MAX_TWIPS);
  if (!valid) throw new Error("Sayfa düzeni geçersiz.");
  const [width, height, top, right, bottom, left] = LAYOUT_KEYS.map((key) => value[key] as number);
  const layout: PageLayout = {
    width: width!,
    height: height!,
    top: top!,
    right: right!,
    bottom: bottom!,
    left: left!,
  };
  if (
    layout.width - layout.left - layout.right < MIN_CONTENT_TWIPS ||
    layout.height - layout.top - layout.bottom < MIN_CONTENT_TWIPS
  ) {
    throw new Error("Sayfa düzeni geçersiz.");
  }
  return layout;
}

/** Checks a document and rebuilds it in canonical key order. */
export function validateDocument(value: unknown): Document {
  if (
    !isPlainObject(value) ||
    typeof value.id !== "string" ||
    !DOCUMENT_IDENTIFIER.test(value.id)
  ) {
    throw new Error("Belge kimliği geçersiz.");
  }
  const { id, title, createdAt, updatedAt, language, origin, delta } = value;
  if (typeof title !== "string" || title.length > 200) {
    throw new Error("Belge adı en fazla 200 karakter olabilir.");
  }
  if (!isDateText(createdAt) || !isDateText(updatedAt)) throw new Error("Belge tarihi geçersiz.");
  if (language !== undefined && !isTextLanguage(language)) {
    throw new Error("Belgenin metin dili geçersiz.");
  }
  if (origin !== undefined && origin !== "imported" && origin !== "created") {
    throw new Error("Belge kaynağı geçersiz.");
  }
  if (!isPlainObject(delta) || !Array.isArray(delta.ops) || delta.ops.length > MAX_OPS) {
    throw new Error("Belge içeriği geçersiz veya çok büyük.");
  }
  let total = 0;
  const ops = delta.ops.map((op: unknown) => {
    const checked = validateTextOp(op);
    total += checked.insert.length;
    if (total > MAX_TEXT) throw new Error("Belge iki milyon karakter sınırını aşıyor.");
    return checked;
  });
  const record: Document = { id, title, delta: { ops }, createdAt, updatedAt };
  if (origin !== undefined) record.origin = origin;
  if (value.pageLayout !== undefined) record.pageLayout = validatePageLayout(value.pageLayout);
  if (language !== undefined) record.language = language;
  if (value.attribution !== undefined) {
    record.attribution = validateAttribution(value.attribution, total);
  }
  if (value.newsSources !== undefined) {
    record.newsSources = validateNewsSources(value.newsSources);
  }
  return record;
}

function validateTextOp(op: unknown): TextOp {
  if (!isPlainObject(op) || typeof op.insert !== "string") {
    throw new Error("Bu sürüm yalnız metin belgelerini açabilir.");
  }
  const checked: TextOp = { insert: op.insert };
  if (op.attributes === undefined) return checked;
  if (!isPlainObject(op.attributes)) throw new Error("Metin biçimi geçersiz.");
  const attributes: Record<string, boolean | number | string> = {};
  for (const [name, entry] of Object.entries(op.attributes)) {
    const error = storedFormatValueError(name, entry);
    if (error !== undefined) throw new Error(ATTRIBUTE_MESSAGES[error]);
    setOwn(attributes, name, entry as boolean | number | string);
  }
  checked.attributes = attributes;
  return checked;
}

/**
 * The UTF-8 bytes, the count of JSON values (the root included, keys not) and the deepest
 * bracket nesting of compact JSON text, as `JSON.stringify` writes it. Hand-written: one scan
 * of the text replaces a walk over the whole object tree beside a second scan for the bytes.
 */
export function measureJsonText(text: string): { bytes: number; values: number; depth: number } {
  let bytes = 0;
  // Every value but the root follows a comma or opens a non-empty container.
  let values = text.length > 0 ? 1 : 0;
  let depth = 0;
  let level = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0x80) {
      if (unit < 0x800) bytes += 2;
      else if (unit >= 0xd800 && unit <= 0xdbff && isLowSurrogate(text.charCodeAt(i + 1))) {
        bytes += 4;
        i++;
      } else bytes += 3;
      continue;
    }
    bytes++;
    if (inString) {
      // The escaped character is ASCII in JSON; a \u escape's digits are plain text.
      if (unit === 0x5c) {
        bytes++;
        i++;
      } else if (unit === 0x22) inString = false;
      continue;
    }
    if (unit === 0x22) inString = true;
    else if (unit === 0x2c) values++;
    else if (unit === 0x7b || unit === 0x5b) {
      level++;
      if (level > depth) depth = level;
      const next = text.charCodeAt(i + 1);
      if (next !== 0x7d && next !== 0x5d) values++;
    } else if (unit === 0x7d || unit === 0x5d) level--;
  }
  return { bytes, values, depth };
}

/** Checks the workspace's shape and returns a fresh copy of it; its size is not checked. */
function workspaceCopy(value: unknown): Workspace {
  if (
    !isPlainObject(value) ||
    value.version !== 1 ||
    !Array.isArray(value.documents) ||
    value.documents.length > 100 ||
    typeof value.activeId !== "string"
  ) {
    throw new Error("Belge alanı geçersiz.");
  }
  const documents = value.documents.map(validateDocument);
  const ids = new Set(documents.map((record) => record.id));
  if (ids.size !== documents.length || (documents.length > 0 && !ids.has(value.activeId))) {
    throw new Error("Belge listesi tutarsız.");
  }
  return { version: 1, activeId: value.activeId, documents };
}

/**
 * Refuses compact workspace JSON the native reader would refuse (too many bytes, values or
 * levels), while the work is still in the editor.
 */
function checkWorkspaceText(contents: string): void {
  const shape = measureJsonText(contents);
  if (
    shape.bytes > MAX_WORKSPACE_BYTES ||
    shape.values > MAX_JSON_VALUES ||
    shape.depth > MAX_JSON_DEPTH
  ) {
    throw new Error("Yerel belge alanı doldu. Belgelerini dosyaya kaydet.");
  }
}

/** Checks the workspace, and that its compact JSON stays within what the native side stores. */
export function validateWorkspace(value: unknown): Workspace {
  const workspace = workspaceCopy(value);
  checkWorkspaceText(JSON.stringify(workspace));
  return workspace;
}

/**
 * The compact JSON of a checked workspace, to be stored: one copy (the validator's), one
 * serialisation and one measure of it, all before the caller's next await.
 */
export function serializeWorkspace(value: unknown): string {
  const contents = JSON.stringify(workspaceCopy(value));
  checkWorkspaceText(contents);
  return contents;
}

/** True for a name `importDocument` reads as a document file (own or JSON), not as text. */
export function isDocumentFileName(name: string): boolean {
  return isNativeDocumentName(name) || /\.json$/i.test(name);
}

/** Reads an opened file (own format, or plain text) as a new document of the workspace. */
export function importDocument(
  contents: string,
  name: string,
  environment: ImportEnvironment,
): Document {
  if (utf8ByteLength(contents) > MAX_FILE_BYTES) throw new Error("Dosya bu sürüm için çok büyük.");
  if (isDocumentFileName(name)) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(contents);
    } catch {
      throw new Error("Tellora dosyası okunamadı.");
    }
    if (!isPlainObject(parsed) || parsed.format !== "tellora-document" || parsed.version !== 1) {
      throw new Error("Desteklenmeyen Tellora dosyası.");
    }
    const record = validateDocument(parsed.document);
    return { ...record, id: environment.newId(), title: safeTitle(record.title) };
  }
  const body = contents.replace(/\r\n?/g, "\n");
  const now = environment.now();
  return validateDocument({
    id: environment.newId(),
    title: safeTitle(name.replace(PLAIN_TEXT_EXTENSION, "")),
    delta: { ops: [{ insert: body.endsWith("\n") ? body : `${body}\n` }] },
    createdAt: now,
    updatedAt: now,
    origin: "imported",
    attribution: emptyAttribution(),
  });
}

/** The file text of a document: own format, plain text, or a preset's text. */
export function exportDocument(value: unknown, format: "tellora" | "txt", preset?: string): string {
  const record = validateDocument(value);
  if (validateExportPreset(preset, format)?.id === "instagram") return instagramCaption(record);
  if (format === "txt") return plainText(record);
  const file: DocumentFile = { format: "tellora-document", version: 1, document: record };
  const text = `${JSON.stringify(file, null, 2)}\n`;
  if (utf8ByteLength(text) > MAX_FILE_BYTES) {
    throw new Error("Belge dosyası sekiz MB sınırını aşıyor. İçeriği birkaç belgeye ayır.");
  }
  return text;
}

function plainText(record: Document): string {
  const text = documentText(record);
  const body =
    record.attribution === undefined
      ? text
      : exportAttributedText(text, record.attribution, record.origin);
  const sources = visibleNewsSources(record);
  if (sources.length === 0) return body;
  const lines = sources.map((source) => `${newsCitationText(source)} — ${source.sourceUrl}`);
  return `${body.replace(/\n+$/, "")}\n\nHaber kaynakları\n${lines.join("\n")}\n`;
}
