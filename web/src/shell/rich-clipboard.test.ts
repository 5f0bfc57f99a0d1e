import { describe, expect, it } from "vitest";
import { encodeLinksForClipboard } from "./rich-clipboard";

describe("encodeLinksForClipboard", () => {
  it.each([
    [
      '<a href="https://haber.example.org/yazi/7?k=ş" rel="x">ş</a>',
      '<a href="https://haber.example.org/yazi/7?k=%C5%9F" rel="x">ş</a>',
    ],
    [
      '<a href="https://örnek.example/ğ?a=1&amp;b=İ#ı">ğ</a>',
      '<a href="https://%C3%B6rnek.example/%C4%9F?a=1&amp;b=%C4%B0#%C4%B1">ğ</a>',
    ],
    [
      '<a href="https://e.example/?q=😀">x</a>',
      '<a href="https://e.example/?q=%F0%9F%98%80">x</a>',
    ],
    [
      '<a href="https://e.example/?q=\ud800">x</a>',
      '<a href="https://e.example/?q=%EF%BF%BD">x</a>',
    ],
    [
      '<a href="#corvellan-source-0a1b2c3d-note-1">[1]</a>',
      '<a href="#corvellan-source-0a1b2c3d-note-1">[1]</a>',
    ],
    // Text is escaped by the projection, so no href can stand in it.
    ["<p>ş href=&quot;ş&quot;</p>", "<p>ş href=&quot;ş&quot;</p>"],
  ])("encodes %s", (html, expected) => {
    expect(encodeLinksForClipboard(html)).toBe(expected);
  });
});
