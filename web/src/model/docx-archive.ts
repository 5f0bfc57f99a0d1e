// The program's own bounded reader of DOCX packages (ZIP archives). It reads eight known XML
// parts and nothing else, refuses every archive feature the program does not need (several
// disks, ZIP64, encryption, other methods, unsafe or repeated paths, special file types,
// overlapping entries, directories and local headers that disagree) and stops when its time
// is spent. A general ZIP library would extract more than it is asked for and check less, so
// the container is walked here; only raw DEFLATE comes from fflate, fed in small slices so
// that inflation stops as soon as the output passes its limit.

import { Inflate } from "fflate";
import { joinBytes } from "./bytes";

/** Largest package, in bytes. */
export const DOCX_MAX_FILE_BYTES = 8_000_000;
/** Largest selected part, declared and inflated. */
export const DOCX_MAX_XML_BYTES = 4_000_000;
/** Sum of the declared uncompressed sizes of all entries. */
export const DOCX_MAX_EXPANDED_BYTES = 32_000_000;
/** Most entries in the central directory. */
export const DOCX_MAX_ENTRIES = 256;
/** Default time budget of one read or conversion, in milliseconds. */
export const DOCX_BUDGET_MS = 5_000;

/** The only parts whose content is read. */
export const DOCX_SELECTED_PARTS = Object.freeze([
  "[Content_Types].xml",
  "_rels/.rels",
  "word/document.xml",
  "word/_rels/document.xml.rels",
  "word/styles.xml",
  "word/numbering.xml",
  "word/footnotes.xml",
  "word/endnotes.xml",
] as const);

/** The text of a failed deadline check. */
export const DOCX_DEADLINE_TEXT = "DOCX dönüştürme süre sınırını aştı. Daha küçük bir belge dene.";

/** A read package: every entry name in directory order, and the selected parts' texts. */
export interface DocxArchive {
  names: string[];
  xml: Map<string, string>;
}

/** Inflates raw DEFLATE data to at most `maxBytes`, within the deadline. */
export type DocxInflater = (data: Uint8Array, maxBytes: number, deadline: number) => Uint8Array;

const END_SIGNATURE = 0x06054b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const LOCAL_SIGNATURE = 0x04034b50;
const DESCRIPTOR_SIGNATURE = 0x08074b50;
const END_RECORD_BYTES = 22;
const MAX_COMMENT_BYTES = 65_535;
const CENTRAL_HEADER_BYTES = 46;
const LOCAL_HEADER_BYTES = 30;
const MAX_NAME_BYTES = 512;
const ZIP64_MARK = 0xffffffff;
const INFLATE_SLICE = 1_024;
const CRC_DEADLINE_STRIDE = 65_536;

const TEXTS = {
  size: "DOCX dosyası geçersiz veya sekiz MB sınırını aşıyor.",
  noEnd: "DOCX ZIP dizini okunamadı.",
  disks: "Çok parçalı DOCX ZIP dosyası desteklenmiyor.",
  directory: "DOCX ZIP64, giriş sayısı veya dizin sınırı desteklenmiyor.",
  header: "DOCX ZIP giriş başlığı bozuk.",
  method: "DOCX şifreleme, ZIP64 veya sıkıştırma yöntemi desteklenmiyor.",
  nameEncoding: "DOCX ZIP dosya adı kodlaması desteklenmiyor.",
  path: "DOCX ZIP dosya yolu yinelenmiş veya güvensiz.",
  expanded: "DOCX açılmış içerik sınırını aşıyor.",
  fileType: "DOCX ZIP özel dosya türü desteklenmiyor.",
  local: "DOCX yerel ZIP başlığı dizinle uyuşmuyor.",
  range: "DOCX ZIP veri aralığı bozuk.",
  localSizes: "DOCX yerel ZIP boyutu veya CRC uyuşmuyor.",
  descriptor: "DOCX ZIP veri tanımlayıcısı uyuşmuyor.",
  directoryLength: "DOCX ZIP dizin uzunluğu uyuşmuyor.",
  overlap: "DOCX ZIP girişleri örtüşüyor.",
  inflate: "DOCX XML içeriği bozuk veya gerçek açılmış boyut sınırını aşıyor.",
  crc: "DOCX XML boyutu veya CRC doğrulaması başarısız.",
  notDocx: "Bu dosya desteklenen bir Word DOCX belgesi değil.",
  extraShort: "DOCX ZIP ek alanı bozuk.",
  extraBad: "DOCX ZIP64 veya bozuk ek alan desteklenmiyor.",
  inflatedSize: "DOCX gerçek açılmış boyut sınırını aşıyor.",
} as const;

/** Fails with the message when the condition is false. */
export function docxNeed(condition: unknown, message: string): asserts condition {
  if (!condition) throw new Error(message);
}

/** Fails once the clock has passed the deadline (milliseconds since the epoch). */
export function docxDeadline(deadline: number): void {
  docxNeed(Date.now() <= deadline, DOCX_DEADLINE_TEXT);
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

/** The reflected CRC-32 of ZIP, checking the deadline every 64 KiB. */
export function docxCrc32(bytes: Uint8Array, deadline: number): number {
  let crc = 0xffffffff;
  // The deadline per block keeps the per-byte loop bare; a fresh worker runs it unoptimised.
  for (let start = 0; start < bytes.length; start += CRC_DEADLINE_STRIDE) {
    docxDeadline(deadline);
    const end = Math.min(start + CRC_DEADLINE_STRIDE, bytes.length);
    for (let i = start; i < end; i++) crc = CRC_TABLE[(crc ^ bytes[i]!) & 0xff]! ^ (crc >>> 8);
  }
  return (crc ^ 0xffffffff) >>> 0;
}

/** Inflates raw DEFLATE data in 1 KiB slices, stopping as soon as the output passes `maxBytes`. */
export function inflateBounded(data: Uint8Array, maxBytes: number, deadline: number): Uint8Array {
  const chunks: Uint8Array[] = [];
  let total = 0;
  const inflater = new Inflate((chunk) => {
    docxDeadline(deadline);
    total += chunk.length;
    docxNeed(total <= maxBytes, TEXTS.inflatedSize);
    chunks.push(chunk);
  });
  if (data.length === 0) {
    inflater.push(data, true);
  } else {
    for (let offset = 0; offset < data.length; offset += INFLATE_SLICE) {
      docxDeadline(deadline);
      const end = Math.min(offset + INFLATE_SLICE, data.length);
      inflater.push(data.subarray(offset, end), end === data.length);
    }
  }
  return joinBytes(chunks, total);
}

// Names keep every byte; a part's byte order mark is no part of its text.
const strictNames = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
const strictParts = new TextDecoder("utf-8", { fatal: true });

/** Strict UTF-8 decoding; invalid bytes fail with the message. */
function decodeUtf8(bytes: Uint8Array, message: string, decoder = strictParts): string {
  try {
    return decoder.decode(bytes);
  } catch {
    throw new Error(message);
  }
}

interface Entry {
  name: string;
  start: number;
  end: number;
  dataStart: number;
  compressedSize: number;
  size: number;
  method: number;
  crc: number;
}

/** Little-endian views of the input, without copying it. */
class Bytes {
  constructor(readonly data: Uint8Array) {}
  get length(): number {
    return this.data.length;
  }
  u16(at: number): number {
    return this.data[at]! | (this.data[at + 1]! << 8);
  }
  u32(at: number): number {
    return (this.u16(at) | (this.u16(at + 2) << 16)) >>> 0;
  }
}

function findEndRecord(bytes: Bytes): number {
  const lowest = Math.max(0, bytes.length - (END_RECORD_BYTES + MAX_COMMENT_BYTES));
  for (let at = bytes.length - END_RECORD_BYTES; at >= lowest; at--) {
    if (bytes.u32(at) !== END_SIGNATURE) continue;
    if (at + END_RECORD_BYTES + bytes.u16(at + 20) === bytes.length) return at;
  }
  throw new Error(TEXTS.noEnd);
}

/** Walks an extra field: records of tag, size and data that tile it exactly, no ZIP64. */
function walkExtraField(bytes: Bytes, start: number, length: number): void {
  const end = start + length;
  let at = start;
  while (at < end) {
    docxNeed(end - at >= 4, TEXTS.extraShort);
    const tag = bytes.u16(at);
    const size = bytes.u16(at + 2);
    docxNeed(tag !== 1 && at + 4 + size <= end, TEXTS.extraBad);
    at += 4 + size;
  }
}

function isSafeEntryName(name: string): boolean {
  if (name.startsWith("/") || /[\\\0:]/.test(name) || name.includes("//")) return false;
  return name.split("/").every((segment) => segment !== "." && segment !== "..");
}

interface Directory {
  offset: number;
  total: number;
  endRecord: number;
}

function readDirectory(bytes: Bytes): Directory {
  const endRecord = findEndRecord(bytes);
  const entriesHere = bytes.u16(endRecord + 8);
  const total = bytes.u16(endRecord + 10);
  docxNeed(
    bytes.u16(endRecord + 4) === 0 && bytes.u16(endRecord + 6) === 0 && entriesHere === total,
    TEXTS.disks,
  );
  const size = bytes.u32(endRecord + 12);
  const offset = bytes.u32(endRecord + 16);
  docxNeed(
    total >= 1 &&
      total <= DOCX_MAX_ENTRIES &&
      size !== ZIP64_MARK &&
      offset !== ZIP64_MARK &&
      offset + size === endRecord,
    TEXTS.directory,
  );
  return { offset, total, endRecord };
}

/** Reads one central header at `at` with its local header; answers the entry and the next offset. */
function readEntry(
  bytes: Bytes,
  at: number,
  directory: Directory,
  seen: Set<string>,
  expanded: { total: number },
): { entry: Entry; next: number } {
  const { endRecord, offset: directoryOffset } = directory;
  docxNeed(
    at + CENTRAL_HEADER_BYTES <= endRecord && bytes.u32(at) === CENTRAL_SIGNATURE,
    TEXTS.header,
  );
  const flags = bytes.u16(at + 8);
  const method = bytes.u16(at + 10);
  const crc = bytes.u32(at + 16);
  const compressedSize = bytes.u32(at + 20);
  const size = bytes.u32(at + 24);
  const nameLength = bytes.u16(at + 28);
  const extraLength = bytes.u16(at + 30);
  const commentLength = bytes.u16(at + 32);
  const localOffset = bytes.u32(at + 42);
  const next = at + CENTRAL_HEADER_BYTES + nameLength + extraLength + commentLength;
  docxNeed(
    next <= endRecord &&
      nameLength >= 1 &&
      nameLength <= MAX_NAME_BYTES &&
      (flags & 0x41) === 0 &&
      (method === 0 || method === 8) &&
      bytes.u16(at + 34) === 0 &&
      compressedSize !== ZIP64_MARK &&
      size !== ZIP64_MARK &&
      localOffset !== ZIP64_MARK,
    TEXTS.method,
  );
  const nameStart = at + CENTRAL_HEADER_BYTES;
  const nameBytes = bytes.data.subarray(nameStart, nameStart + nameLength);
  docxNeed(flags & 0x800 || nameBytes.every((byte) => byte < 0x80), TEXTS.nameEncoding);
  const name = decodeUtf8(nameBytes, TEXTS.nameEncoding, strictNames);
  docxNeed(isSafeEntryName(name) && !seen.has(name), TEXTS.path);
  seen.add(name);
  expanded.total += size;
  const selected = (DOCX_SELECTED_PARTS as readonly string[]).includes(name);
  docxNeed(
    expanded.total <= DOCX_MAX_EXPANDED_BYTES && (!selected || size <= DOCX_MAX_XML_BYTES),
    TEXTS.expanded,
  );
  const fileType = (bytes.u32(at + 38) >>> 16) & 0xf000;
  docxNeed(fileType === 0 || fileType === 0x8000 || fileType === 0x4000, TEXTS.fileType);
  walkExtraField(bytes, nameStart + nameLength, extraLength);

  docxNeed(
    localOffset + LOCAL_HEADER_BYTES <= directoryOffset &&
      bytes.u32(localOffset) === LOCAL_SIGNATURE &&
      bytes.u16(localOffset + 6) === flags &&
      bytes.u16(localOffset + 8) === method,
    TEXTS.local,
  );
  const localNameLength = bytes.u16(localOffset + 26);
  const localExtraLength = bytes.u16(localOffset + 28);
  const localNameStart = localOffset + LOCAL_HEADER_BYTES;
  const dataStart = localNameStart + localNameLength + localExtraLength;
  const dataEnd = dataStart + compressedSize;
  docxNeed(
    localNameLength === nameLength &&
      dataEnd <= directoryOffset &&
      bytes.data
        .subarray(localNameStart, localNameStart + nameLength)
        .every((byte, i) => byte === nameBytes[i]),
    TEXTS.range,
  );
  walkExtraField(bytes, localNameStart + nameLength, localExtraLength);

  const withDescriptor = (flags & 0x8) !== 0;
  const matches = (local: number, central: number) =>
    local === central || (withDescriptor && local === 0);
  docxNeed(
    matches(bytes.u32(localOffset + 14), crc) &&
      matches(bytes.u32(localOffset + 18), compressedSize) &&
      matches(bytes.u32(localOffset + 22), size),
    TEXTS.localSizes,
  );
  let end = dataEnd;
  if (withDescriptor) {
    let descriptor = dataEnd;
    if (descriptor + 4 <= directoryOffset && bytes.u32(descriptor) === DESCRIPTOR_SIGNATURE) {
      descriptor += 4;
    }
    docxNeed(
      descriptor + 12 <= directoryOffset &&
        bytes.u32(descriptor) === crc &&
        bytes.u32(descriptor + 4) === compressedSize &&
        bytes.u32(descriptor + 8) === size,
      TEXTS.descriptor,
    );
    end = descriptor + 12;
  }
  return {
    entry: { name, start: localOffset, end, dataStart, compressedSize, size, method, crc },
    next,
  };
}

function readPart(bytes: Bytes, entry: Entry, inflater: DocxInflater, deadline: number): string {
  const raw = bytes.data.subarray(entry.dataStart, entry.dataStart + entry.compressedSize);
  let content: Uint8Array;
  if (entry.method === 0) {
    content = raw;
  } else {
    try {
      content = inflater(raw, DOCX_MAX_XML_BYTES, deadline);
    } catch {
      throw new Error(TEXTS.inflate);
    }
  }
  docxNeed(
    content.length === entry.size &&
      content.length <= DOCX_MAX_XML_BYTES &&
      docxCrc32(content, deadline) === entry.crc,
    TEXTS.crc,
  );
  return decodeUtf8(content, TEXTS.crc);
}

/** Reads a package with the given inflater; answers its names and selected parts, or fails. */
export function readDocxArchiveWithInflater(
  input: Uint8Array,
  inflater: DocxInflater,
  deadline: number = Date.now() + DOCX_BUDGET_MS,
): DocxArchive {
  docxNeed(
    input instanceof Uint8Array &&
      input.length >= END_RECORD_BYTES &&
      input.length <= DOCX_MAX_FILE_BYTES,
    TEXTS.size,
  );
  const bytes = new Bytes(input);
  const directory = readDirectory(bytes);
  const entries: Entry[] = [];
  const seen = new Set<string>();
  const expanded = { total: 0 };
  let at = directory.offset;
  for (let i = 0; i < directory.total; i++) {
    docxDeadline(deadline);
    const { entry, next } = readEntry(bytes, at, directory, seen, expanded);
    entries.push(entry);
    at = next;
  }
  docxNeed(at === directory.endRecord, TEXTS.directoryLength);
  const ordered = [...entries].sort((a, b) => a.start - b.start);
  for (let i = 1; i < ordered.length; i++) {
    docxNeed(ordered[i]!.start >= ordered[i - 1]!.end, TEXTS.overlap);
  }
  const xml = new Map<string, string>();
  for (const entry of ordered) {
    if (!(DOCX_SELECTED_PARTS as readonly string[]).includes(entry.name)) continue;
    docxDeadline(deadline);
    xml.set(entry.name, readPart(bytes, entry, inflater, deadline));
  }
  docxNeed(xml.has("[Content_Types].xml") && xml.has("word/document.xml"), TEXTS.notDocx);
  return { names: entries.map((entry) => entry.name), xml };
}

/** Reads a package with the bounded inflater. */
export function readPortableDocxArchive(
  input: Uint8Array,
  deadline: number = Date.now() + DOCX_BUDGET_MS,
): DocxArchive {
  return readDocxArchiveWithInflater(input, inflateBounded, deadline);
}
