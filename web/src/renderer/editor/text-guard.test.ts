import { describe, expect, it } from "vitest";
import {
  CONTENT_REFUSED,
  FORMAT_REFUSED,
  LINK_REFUSED,
  refusedChange,
  type ContentOp,
} from "./text-guard";

const text = (insert: string, attributes?: Record<string, unknown>): ContentOp =>
  attributes === undefined ? { insert } : { insert, attributes };

describe("refusedChange", () => {
  it.each<[string, ContentOp[], number, string | null]>([
    ["plain text", [text("merhaba\n")], 8, null],
    ["text at the length limit", [text("a\n")], 2_000_000, null],
    ["text over the length limit", [text("a\n")], 2_000_001, CONTENT_REFUSED],
    ["50,000 operations", Array(50_000).fill(text("a")), 50_000, null],
    ["50,001 operations", Array(50_001).fill(text("a")), 50_001, CONTENT_REFUSED],
    ["an image", [{ insert: { image: "data:," } }, text("\n")], 2, CONTENT_REFUSED],
    ["an https link", [text("a", { link: "https://örnek.com.tr" }), text("\n")], 2, null],
    ["a mail link in capitals", [text("a", { link: "MAILTO:ad@ornek.com" }), text("\n")], 2, null],
    ["an http link", [text("a", { link: "Http://ornek.com" }), text("\n")], 2, null],
    ["a script link", [text("a", { link: "javascript:alert(1)" }), text("\n")], 2, LINK_REFUSED],
    ["a file-transfer link", [text("a", { link: "ftp://ornek.com" }), text("\n")], 2, LINK_REFUSED],
    ["a link that is not text", [text("a", { link: 7 }), text("\n")], 2, LINK_REFUSED],
    ["a bare host name", [text("a", { link: "ornek.com" }), text("\n")], 2, LINK_REFUSED],
    // Values the document's validator would refuse: kept, they would fail every later store.
    [
      "a link of 2,048 units",
      [text("a", { link: `https://${"a".repeat(2040)}` }), text("\n")],
      2,
      null,
    ],
    [
      "a link of 2,049 units",
      [text("a", { link: `https://${"a".repeat(2041)}` }), text("\n")],
      2,
      FORMAT_REFUSED,
    ],
    [
      "a colour of 2,049 units",
      [text("a", { color: "#".repeat(2049) }), text("\n")],
      2,
      FORMAT_REFUSED,
    ],
    ["an unknown format", [text("a", { mark: true }), text("\n")], 2, FORMAT_REFUSED],
    ["an endless number", [text("\n", { indent: Infinity })], 1, FORMAT_REFUSED],
    ["an object value", [text("a", { bold: {} }), text("\n")], 2, FORMAT_REFUSED],
    [
      "a bad link in too long a text",
      [text("a", { link: "about:blank" }), text("\n")],
      3_000_000,
      LINK_REFUSED,
    ],
  ])("judges %s", (_about, ops, length, expected) => {
    expect(refusedChange(ops, length)).toBe(expected);
  });
});
