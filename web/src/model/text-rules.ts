// Small text and value tests shared by the document model's validators. Lengths are
// UTF-16 code units (the page's string length) unless a name says otherwise.

/** Letters, digits and "-", 1 to 80 characters: the form of document ids. */
export const DOCUMENT_IDENTIFIER = /^[A-Za-z0-9-]{1,80}$/;

/** A code point below U+0020 or from U+007F to U+009F. */
export const CONTROL_CHARACTER = /[\u0000-\u001f\u007f-\u009f]/;

/** A code point below U+0020 or U+007F (the narrower set of labels and aliases). */
export const LABEL_CONTROL = /[\u0000-\u001f\u007f]/;

/** Bidirectional controls that may not appear in a cited title or a one-line field. */
export const BIDI_CONTROL = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/;

/** A link address the documents may carry: a web or mail address. */
export const SAFE_LINK = /^(?:https?:\/\/|mailto:)/i;

/** True for an http, https or mailto address without white space, controls or credentials. */
export function safeLink(value: unknown): value is string {
  if (typeof value !== "string" || /[\u0000-\u0020\u007f]/.test(value)) return false;
  if (!SAFE_LINK.test(value)) return false;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  return (
    ["https:", "http:", "mailto:"].includes(url.protocol) &&
    url.username === "" &&
    url.password === ""
  );
}

/** A colour as "#" and six hexadecimal digits. */
export const HEX_COLOR = /^#[0-9a-f]{6}$/i;

/** An unpaired surrogate (pairs are read as one code point under the u flag). */
export const LONE_SURROGATE = /[\ud800-\udfff]/u;

/**
 * A character no XML output can carry: a C0 control but TAB, LF and CR, U+FFFE, U+FFFF, or an
 * unpaired surrogate.
 */
export const XML_UNSAFE = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]|[\ud800-\udfff]/u;

/** The plain object test used before any field of an untrusted value is read. */
export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** True for a safe integer of at least 0. */
export function isSafeWhole(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0;
}

/** True when the object has no own key outside the allowed list. */
export function hasOnlyKeys(value: Record<string, unknown>, allowed: readonly string[]): boolean {
  return Object.keys(value).every((key) => allowed.includes(key));
}

/** True for a text that the page's date parser reads as a finite time. */
export function isDateText(value: unknown): value is string {
  return typeof value === "string" && Number.isFinite(Date.parse(value));
}

/** True when the text is empty after the ECMAScript trim. */
export function isBlank(text: string): boolean {
  // A search for the first character outside the trim's set: the AI panel asks on every
  // keystroke over up to two million characters, where a trim would copy the text.
  return !/\S/.test(text);
}

// Counted in a loop rather than through an encoder so that a 32 MB workspace text is not
// copied once more just to learn its size.
/** UTF-8 byte length; a lone surrogate counts as the three bytes of U+FFFD. */
export function utf8ByteLength(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && isLowSurrogate(text.charCodeAt(i + 1))) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

/** True for the second unit of a surrogate pair. */
export function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

/** The code point that ends at `position` ("" at the start); a lone surrogate is one. */
export function codePointBefore(text: string, position: number): string {
  if (position <= 0) return "";
  const high = text.charCodeAt(position - 2);
  const pair =
    position >= 2 &&
    high >= 0xd800 &&
    high <= 0xdbff &&
    isLowSurrogate(text.charCodeAt(position - 1));
  return text.slice(pair ? position - 2 : position - 1, position);
}

/** Number of code points; a lone surrogate counts as one. */
export function codePointLength(text: string): number {
  let count = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff && isLowSurrogate(text.charCodeAt(i + 1))) i++;
    count++;
  }
  return count;
}

/** UTF-8 byte length of the compact JSON of a value. */
export function compactJsonBytes(value: unknown): number {
  return utf8ByteLength(JSON.stringify(value));
}

/** Sets an own enumerable property, also for keys such as "__proto__". */
export function setOwn<T>(target: Record<string, T>, key: string, value: T): void {
  Object.defineProperty(target, key, {
    value,
    enumerable: true,
    writable: true,
    configurable: true,
  });
}

/** The text of a delta's operations: their string inserts joined, anything else left out. */
export function insertedText(ops: readonly unknown[]): string {
  return ops
    .map((op) => {
      const insert = (op as { insert?: unknown } | null | undefined)?.insert;
      return typeof insert === "string" ? insert : "";
    })
    .join("");
}

/** A document's text: the inserts of its operations joined. */
export function documentText(record: { delta: { ops: readonly { insert: string }[] } }): string {
  return insertedText(record.delta.ops);
}
