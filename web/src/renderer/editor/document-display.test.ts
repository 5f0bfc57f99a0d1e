import { describe, expect, it } from "vitest";
import { validateDocument } from "../../model/document-codec";
import {
  countLabels,
  countPieceLabels,
  documentName,
  documentPreview,
  fileNameOf,
  freshDocument,
} from "./document-display";

const environment = { newId: () => "yeni-belge", now: () => "2024-06-01T12:00:00.000Z" };
const ops = (...inserts: string[]) => ({ delta: { ops: inserts.map((insert) => ({ insert })) } });

describe("document display", () => {
  it("makes new documents the document model accepts", () => {
    const welcome = freshDocument(environment, true);
    expect(validateDocument(welcome)).toEqual(welcome);
    expect(welcome.title).toBe("İlk sayfa");
    expect(welcome.delta.ops[0]!.insert.split("\n")).toHaveLength(4);
    expect(freshDocument(environment).delta.ops).toEqual([{ insert: "\n" }]);
  });

  it.each([
    ["  Not  ", "Not"],
    [" \t", "Başlıksız belge"],
    [`${"a".repeat(199)} b`, "a".repeat(199)],
  ])("names a document titled %j", (title, name) => {
    expect(documentName({ title })).toBe(name);
  });

  it.each([
    [ops("\n"), "Henüz bir şey yazılmadı"],
    [ops("  Bir\n\n", "iki\tüç \n"), "Bir iki üç"],
    [ops(`${"x".repeat(70)}\n`), "x".repeat(64)],
  ])("previews %j", (document, preview) => {
    expect(documentPreview(document)).toBe(preview);
  });

  it.each([
    ["\n", "0 kelime", "0 karakter"],
    ["  bir   iki\nüç \n", "3 kelime", "15 karakter"],
    ["😀 a\n", "2 kelime", "3 karakter"],
    [`${"a ".repeat(1234)}\n`, "1.234 kelime", "2.468 karakter"],
  ])("counts %j", (text, words, characters) => {
    expect(countLabels(text)).toEqual({ words, characters });
  });

  // The scans must agree with the plain definitions they replace, on every kind of space.
  const spaces = [" ", "\t", "\n", "\r", "\v", "\f", "\u00a0", "\u1680", "\u2000", "\u200a"];
  const tricky = [
    ...spaces.map((space) => `${space}a${space}${space}b${space}`),
    "\u2028x\u2029y\u202fz\u205fw\u3000v\ufeffu\u200bt",
    `${" ".repeat(70)}${"ab ".repeat(40)}`,
    `${"x".repeat(63)} y`,
    `${"x".repeat(63)}\n\n\ny`,
    `${"😀".repeat(40)}`,
    "\ud800\ud800\udc00 \udc00\udc00",
  ];
  it.each(tricky)("previews and counts %j as the plain definitions do", (text) => {
    const line = text.replace(/\s+/g, " ").trim().slice(0, 64);
    expect(documentPreview(ops(text.slice(0, 7), text.slice(7)))).toBe(
      line || "Henüz bir şey yazılmadı",
    );
    const trimmed = text.trim();
    const words = trimmed === "" ? 0 : trimmed.split(/\s+/).length;
    expect(countLabels(`${text}\n`).words).toBe(
      `${new Intl.NumberFormat("tr-TR").format(words)} kelime`,
    );
    expect(countLabels(`${text}\n`).characters).toBe(`${[...text].length} karakter`);
  });

  // The editor's text may come in pieces cut anywhere, even inside a surrogate pair.
  it.each([...tricky, "😀 a", "a\ud83d", "\ude00b"])(
    "counts %j alike in any two pieces",
    (text) => {
      const whole = `${text}\n`;
      for (let cut = 0; cut <= whole.length; cut++) {
        expect(countPieceLabels(["", whole.slice(0, cut), whole.slice(cut)])).toEqual(
          countLabels(whole),
        );
      }
    },
  );

  it.each([
    ["/ev/belgeler/Not.tlra", "Not.tlra"],
    ["/ev/a\\b.tlra", "a\\b.tlra"],
  ])("names the saved file of %j", (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });
});
