// Writes ZIP packages byte by byte, so that tests can make the malformed forms no library
// writes: wrong flags, types, sizes, descriptors, extra fields, gaps and overlaps.

import { deflateSync } from "fflate";
import { docxCrc32 } from "../src/model/docx-archive";

/** One entry; everything but the name and the data has a sound default. */
export interface ZipEntry {
  name: string | Uint8Array;
  data?: Uint8Array | string;
  /** 0 stored, 8 deflate (the default), or any other number written as it is. */
  method?: number;
  flags?: number;
  /** Raw compressed bytes instead of the data's own. */
  raw?: Uint8Array;
  /** Declared values that override the computed ones (central and local alike). */
  crc?: number;
  size?: number;
  compressedSize?: number;
  /** Local header values that differ from the central ones. */
  local?: { crc?: number; size?: number; compressedSize?: number; flags?: number; name?: string };
  /** With flag bit 3: the descriptor follows the data; `signature` false leaves its signature out. */
  descriptor?: { signature: boolean };
  externalAttributes?: number;
  centralExtra?: Uint8Array;
  localExtra?: Uint8Array;
  /** Bytes put before this entry's local header (foreign bytes or a gap). */
  before?: Uint8Array;
  /** Local header offset written in the central header, instead of the real one. */
  offset?: number;
}

/** Options of the whole package. */
export interface ZipOptions {
  comment?: Uint8Array;
  /** Bytes between the last entry and the central directory. */
  beforeDirectory?: Uint8Array;
  /** End record values written instead of the real ones. */
  end?: { total?: number; here?: number; disk?: number; size?: number; offset?: number };
  /** Bytes appended after the end record. */
  trailing?: Uint8Array;
}

const encoder = new TextEncoder();

/** The bytes of a text as UTF-8. */
export function utf8(text: string): Uint8Array {
  return encoder.encode(text);
}

class Writer {
  private parts: Uint8Array[] = [];
  length = 0;
  bytes(data: Uint8Array): void {
    this.parts.push(data);
    this.length += data.length;
  }
  u16(value: number): void {
    this.bytes(new Uint8Array([value & 0xff, (value >>> 8) & 0xff]));
  }
  u32(value: number): void {
    this.u16(value & 0xffff);
    this.u16((value >>> 16) & 0xffff);
  }
  done(): Uint8Array {
    const out = new Uint8Array(this.length);
    let at = 0;
    for (const part of this.parts) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  }
}

/** A package of the given entries. */
export function buildZip(entries: ZipEntry[], options: ZipOptions = {}): Uint8Array {
  const out = new Writer();
  const central = new Writer();
  for (const entry of entries) {
    const name = typeof entry.name === "string" ? utf8(entry.name) : entry.name;
    const data =
      typeof entry.data === "string" ? utf8(entry.data) : (entry.data ?? new Uint8Array());
    const method = entry.method ?? 8;
    const stored = entry.raw ?? (method === 8 ? deflateSync(data) : data);
    const flags = (entry.flags ?? 0) | (entry.descriptor ? 0x8 : 0);
    const crc = entry.crc ?? docxCrc32(data, Infinity);
    const size = entry.size ?? data.length;
    const compressedSize = entry.compressedSize ?? stored.length;
    if (entry.before) out.bytes(entry.before);
    const offset = out.length;
    const local = entry.local ?? {};
    const localName = local.name === undefined ? name : utf8(local.name);
    const localExtra = entry.localExtra ?? new Uint8Array();
    out.u32(0x04034b50);
    out.u16(20);
    out.u16(local.flags ?? flags);
    out.u16(method);
    out.u32(0);
    out.u32(local.crc ?? crc);
    out.u32(local.compressedSize ?? compressedSize);
    out.u32(local.size ?? size);
    out.u16(localName.length);
    out.u16(localExtra.length);
    out.bytes(localName);
    out.bytes(localExtra);
    out.bytes(stored);
    if (entry.descriptor) {
      if (entry.descriptor.signature) out.u32(0x08074b50);
      out.u32(crc);
      out.u32(compressedSize);
      out.u32(size);
    }
    const centralExtra = entry.centralExtra ?? new Uint8Array();
    central.u32(0x02014b50);
    central.u16(0x031e);
    central.u16(20);
    central.u16(flags);
    central.u16(method);
    central.u32(0);
    central.u32(crc);
    central.u32(compressedSize);
    central.u32(size);
    central.u16(name.length);
    central.u16(centralExtra.length);
    central.u16(0);
    central.u16(0);
    central.u16(0);
    central.u32(entry.externalAttributes ?? 0x81a40000);
    central.u32(entry.offset ?? offset);
    central.bytes(name);
    central.bytes(centralExtra);
  }
  if (options.beforeDirectory) out.bytes(options.beforeDirectory);
  const directoryOffset = out.length;
  const directory = central.done();
  out.bytes(directory);
  const comment = options.comment ?? new Uint8Array();
  const end = options.end ?? {};
  out.u32(0x06054b50);
  out.u16(end.disk ?? 0);
  out.u16(0);
  out.u16(end.here ?? end.total ?? entries.length);
  out.u16(end.total ?? entries.length);
  out.u32(end.size ?? directory.length);
  out.u32(end.offset ?? directoryOffset);
  out.u16(comment.length);
  out.bytes(comment);
  if (options.trailing) out.bytes(options.trailing);
  return out.done();
}

/** The smallest parts of a WordprocessingML package, with the given body XML. */
export function minimalDocxEntries(body = "<w:p><w:r><w:t>Merhaba</w:t></w:r></w:p>"): ZipEntry[] {
  return [
    {
      name: "[Content_Types].xml",
      data:
        '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
        '<Default Extension="xml" ContentType="application/xml"/>' +
        '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
    },
    {
      name: "_rels/.rels",
      data: '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>',
    },
    {
      name: "word/document.xml",
      data: `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`,
    },
  ];
}
