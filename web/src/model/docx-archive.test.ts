import { zipSync } from "fflate";
import { deflateRawSync } from "node:zlib";
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildZip, minimalDocxEntries, utf8, type ZipEntry } from "../../tests/zip-builder";
import {
  DOCX_DEADLINE_TEXT,
  docxCrc32,
  inflateBounded,
  readDocxArchiveWithInflater,
  readPortableDocxArchive,
} from "./docx-archive";

const PATH = "DOCX ZIP dosya yolu yinelenmiş veya güvensiz.";
const METHOD = "DOCX şifreleme, ZIP64 veya sıkıştırma yöntemi desteklenmiyor.";
const DIRECTORY = "DOCX ZIP64, giriş sayısı veya dizin sınırı desteklenmiyor.";

function withEntries(extra: ZipEntry[], change: (entries: ZipEntry[]) => void = () => undefined) {
  const entries = [...minimalDocxEntries(), ...extra];
  change(entries);
  return entries;
}

function extraRecord(tag: number, size: number, declared = size): Uint8Array {
  const record = new Uint8Array(4 + size);
  record.set([tag & 0xff, tag >> 8, declared & 0xff, declared >> 8]);
  return record;
}

/** Entry "b" has a sound local header, but inside the stored data of entry "a". */
function overlapping(): Uint8Array {
  const innerHeader = buildZip([{ name: "b", method: 0 }]).subarray(0, 31);
  return buildZip([
    { name: "a", method: 0, data: innerHeader },
    ...minimalDocxEntries(),
    { name: "b", method: 0, offset: 31 },
  ]);
}

describe("readPortableDocxArchive", () => {
  it("reads the selected parts of a package written by a library, and only those", () => {
    const entries = Object.fromEntries(
      minimalDocxEntries().map((entry) => [entry.name as string, utf8(entry.data as string)]),
    );
    const bytes = zipSync({ ...entries, "word/media/resim.png": new Uint8Array(1000) });
    const archive = readPortableDocxArchive(bytes);
    expect(archive.names).toEqual([
      "[Content_Types].xml",
      "_rels/.rels",
      "word/document.xml",
      "word/media/resim.png",
    ]);
    expect([...archive.xml.keys()].sort()).toEqual([
      "[Content_Types].xml",
      "_rels/.rels",
      "word/document.xml",
    ]);
    expect(archive.xml.get("word/document.xml")).toContain("Merhaba");
  });

  const comment65535 = new Uint8Array(65_535).fill(0x41);
  it.each<[string, Uint8Array, string | null]>([
    [
      "the largest archive comment",
      buildZip(minimalDocxEntries(), { comment: comment65535 }),
      null,
    ],
    [
      "one byte after the comment",
      buildZip(minimalDocxEntries(), { comment: comment65535, trailing: new Uint8Array([0]) }),
      "DOCX ZIP dizini okunamadı.",
    ],
    ["too short", new Uint8Array(21), "DOCX dosyası geçersiz veya sekiz MB sınırını aşıyor."],
    [
      "a second disk",
      buildZip(minimalDocxEntries(), { end: { disk: 1 } }),
      "Çok parçalı DOCX ZIP dosyası desteklenmiyor.",
    ],
    ["257 entries declared", buildZip(minimalDocxEntries(), { end: { total: 257 } }), DIRECTORY],
    [
      "256 entries",
      buildZip(withEntries(Array.from({ length: 253 }, (_, i) => ({ name: `x/${i}`, method: 0 })))),
      null,
    ],
    [
      "257 real entries",
      buildZip(withEntries(Array.from({ length: 254 }, (_, i) => ({ name: `x/${i}`, method: 0 })))),
      DIRECTORY,
    ],
    ["a '..' segment", buildZip(withEntries([{ name: "word/../x.xml" }])), PATH],
    ["a leading slash", buildZip(withEntries([{ name: "/x.xml" }])), PATH],
    ["a backslash", buildZip(withEntries([{ name: "word\\x.xml" }])), PATH],
    ["a colon", buildZip(withEntries([{ name: "C:x.xml" }])), PATH],
    ["an empty segment", buildZip(withEntries([{ name: "word//x.xml" }])), PATH],
    ["a repeated name", buildZip(withEntries([{ name: "word/document.xml" }])), PATH],
    ["names apart only by case", buildZip(withEntries([{ name: "WORD/document.xml" }])), null],
    ["a name of 513 bytes", buildZip(withEntries([{ name: "a".repeat(513) }])), METHOD],
    ["a name of 512 bytes", buildZip(withEntries([{ name: "a".repeat(512) }])), null],
    [
      "a UTF-8 name without its flag",
      buildZip(withEntries([{ name: "word/ş.xml" }])),
      "DOCX ZIP dosya adı kodlaması desteklenmiyor.",
    ],
    [
      "a UTF-8 name with its flag",
      buildZip(withEntries([{ name: "word/ş.xml", flags: 0x800 }])),
      null,
    ],
    [
      "an invalid UTF-8 name",
      buildZip(withEntries([{ name: new Uint8Array([0x61, 0xff]), flags: 0x800 }])),
      "DOCX ZIP dosya adı kodlaması desteklenmiyor.",
    ],
    [
      "a symbolic link",
      buildZip(withEntries([{ name: "bag", externalAttributes: 0xa1ff0000 }])),
      "DOCX ZIP özel dosya türü desteklenmiyor.",
    ],
    [
      "a directory",
      buildZip(withEntries([{ name: "word/", externalAttributes: 0x41ed0000 }])),
      null,
    ],
    ["an encrypted entry", buildZip(withEntries([{ name: "x", flags: 1 }])), METHOD],
    ["strong encryption", buildZip(withEntries([{ name: "x", flags: 0x40 }])), METHOD],
    ["method 12", buildZip(withEntries([{ name: "x", method: 12 }])), METHOD],
    [
      "a ZIP64 extra field",
      buildZip(withEntries([{ name: "x", centralExtra: extraRecord(1, 8) }])),
      "DOCX ZIP64 veya bozuk ek alan desteklenmiyor.",
    ],
    [
      "an extra record running past its field",
      buildZip(withEntries([{ name: "x", localExtra: extraRecord(0x5455, 4, 9) }])),
      "DOCX ZIP64 veya bozuk ek alan desteklenmiyor.",
    ],
    [
      "an extra field cut inside a record header",
      buildZip(withEntries([{ name: "x", centralExtra: new Uint8Array(3) }])),
      "DOCX ZIP ek alanı bozuk.",
    ],
    [
      "a sound extra field",
      buildZip(withEntries([{ name: "x", centralExtra: extraRecord(0x5455, 5) }])),
      null,
    ],
    [
      "local flags that disagree",
      buildZip(withEntries([{ name: "x", local: { flags: 0x800 } }])),
      "DOCX yerel ZIP başlığı dizinle uyuşmuyor.",
    ],
    [
      "a local name that disagrees",
      buildZip(withEntries([{ name: "x", local: { name: "y" } }])),
      "DOCX ZIP veri aralığı bozuk.",
    ],
    [
      "a local size that disagrees",
      buildZip(withEntries([{ name: "x", data: "abc", local: { size: 4 } }])),
      "DOCX yerel ZIP boyutu veya CRC uyuşmuyor.",
    ],
    [
      "a data descriptor with its signature and zero local sizes",
      buildZip(
        withEntries([], (entries) => {
          entries[2] = {
            ...entries[2]!,
            descriptor: { signature: true },
            local: { crc: 0, size: 0, compressedSize: 0 },
          };
        }),
      ),
      null,
    ],
    [
      "a data descriptor without its signature",
      buildZip(
        withEntries([], (entries) => {
          entries[2] = { ...entries[2]!, descriptor: { signature: false }, local: { crc: 0 } };
        }),
      ),
      null,
    ],
    [
      "a data descriptor past the directory",
      // The last entry declares a descriptor that was never written.
      buildZip(withEntries([{ name: "x", data: "abc", method: 0, flags: 0x8 }])),
      "DOCX ZIP veri tanımlayıcısı uyuşmuyor.",
    ],
    [
      "bytes between entries",
      buildZip(withEntries([{ name: "x", before: new Uint8Array(7) }])),
      null,
    ],
    ["overlapping entries", overlapping(), "DOCX ZIP girişleri örtüşüyor."],
    [
      "a directory that ends early",
      buildZip(minimalDocxEntries(), { end: { total: 2 } }),
      "DOCX ZIP dizin uzunluğu uyuşmuyor.",
    ],
    [
      "no word/document.xml",
      buildZip(minimalDocxEntries().filter((entry) => entry.name !== "word/document.xml")),
      "Bu dosya desteklenen bir Word DOCX belgesi değil.",
    ],
    [
      "declared sizes over 32,000,000",
      buildZip(
        withEntries(
          Array.from({ length: 9 }, (_, i) => ({ name: `m/${i}`, size: 3_999_999, method: 0 })),
        ),
      ),
      "DOCX açılmış içerik sınırını aşıyor.",
    ],
    [
      "a selected part declaring over 4,000,000",
      buildZip(
        withEntries([], (entries) => {
          entries[2] = { ...entries[2]!, size: 4_000_001 };
        }),
      ),
      "DOCX açılmış içerik sınırını aşıyor.",
    ],
    [
      "a part inflating to less than declared",
      buildZip(
        withEntries([], (entries) => {
          entries[2] = { ...entries[2]!, size: (entries[2]!.data as string).length + 1 };
        }),
      ),
      "DOCX XML boyutu veya CRC doğrulaması başarısız.",
    ],
    [
      "a wrong CRC",
      buildZip(
        withEntries([], (entries) => {
          entries[0] = { ...entries[0]!, crc: 1234 };
        }),
      ),
      "DOCX XML boyutu veya CRC doğrulaması başarısız.",
    ],
    [
      "a broken DEFLATE stream",
      buildZip(
        withEntries([], (entries) => {
          entries[2] = { ...entries[2]!, raw: new Uint8Array([0xff, 0xff, 0xff]) };
        }),
      ),
      "DOCX XML içeriği bozuk veya gerçek açılmış boyut sınırını aşıyor.",
    ],
  ])("%s", (_about, bytes, refusal) => {
    if (refusal === null) {
      expect(readPortableDocxArchive(bytes).xml.has("word/document.xml")).toBe(true);
    } else {
      expect(() => readPortableDocxArchive(bytes)).toThrow(refusal);
    }
  });

  it("stops a part that inflates past 4,000,000 bytes during inflation", () => {
    const bomb = new Uint8Array(4_000_001).fill(0x20);
    const bytes = buildZip(
      withEntries([], (entries) => {
        entries[2] = { ...entries[2]!, raw: undefined, data: bomb, size: 1000 };
      }),
    );
    const inflater = vi.fn(inflateBounded);
    expect(() => readDocxArchiveWithInflater(bytes, inflater)).toThrow(
      "DOCX XML içeriği bozuk veya gerçek açılmış boyut sınırını aşıyor.",
    );
    expect(inflater).toHaveBeenCalledWith(expect.any(Uint8Array), 4_000_000, expect.any(Number));
  });

  it("answers what it inflates without reading past its limit", () => {
    const data = utf8("ğ".repeat(5000));
    const raw = new Uint8Array(deflateRawSync(data));
    expect(inflateBounded(raw, data.length, Infinity)).toEqual(data);
    expect(() => inflateBounded(raw, data.length - 1, Infinity)).toThrow(
      "DOCX gerçek açılmış boyut sınırını aşıyor.",
    );
  });

  it("computes the CRC-32 of ZIP", () => {
    expect(docxCrc32(utf8("123456789"), Infinity)).toBe(0xcbf43926);
    expect(docxCrc32(new Uint8Array(), Infinity)).toBe(0);
  });

  describe("with a clock past the deadline", () => {
    afterEach(() => vi.useRealTimers());
    it("stops", () => {
      vi.useFakeTimers({ now: 10_000 });
      const bytes = buildZip(minimalDocxEntries());
      expect(() => readPortableDocxArchive(bytes, 9_999)).toThrow(DOCX_DEADLINE_TEXT);
      expect(readPortableDocxArchive(bytes, 10_000).names).toHaveLength(3);
    });
  });
});
