import { describe, expect, it } from "vitest";
import { validateDocument } from "../document-codec";
import {
  countLabels,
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

  it.each([
    ["/ev/belgeler/Not.tlra", "Not.tlra"],
    ["/ev/a\\b.tlra", "a\\b.tlra"],
  ])("names the saved file of %j", (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });
});
