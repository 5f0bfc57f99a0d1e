import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { projectDocument } from "./print-document";
import { CSP, CSS, sourcePrefix, STANDALONE_CSS } from "./print-markup";
import { safeLink } from "./text-rules";
import { makeDocument } from "../../tests/document-fixtures";

const exportFrame = JSON.parse(
  readFileSync(resolve(import.meta.dirname, "../../../tests/vectors/export-html.json"), "utf8"),
) as { frame: Record<string, string>; defaults: Record<string, string> };

describe("fixed texts", () => {
  it("has the stylesheets and policy at their lengths, as the native frame check expects", () => {
    expect(CSS.length).toBe(2160);
    expect(STANDALONE_CSS.length).toBe(684);
    expect(CSP.length).toBe(209);
    expect(CSS + STANDALONE_CSS).toBe(exportFrame.defaults.style);
  });

  it("writes the standalone page in the exact frame of the native check", () => {
    const html = projectDocument(makeDocument("a\n", { language: "tr" }), "html").html;
    const head = exportFrame.frame.prefix! + "tr" + exportFrame.frame.head!;
    expect(html.startsWith(head)).toBe(true);
    expect(html.endsWith(exportFrame.frame.end!)).toBe(true);
    expect(html).toContain(`</title><style>${CSS}${STANDALONE_CSS}</style></head><body>`);
  });

  it("hashes ids with 32-bit FNV-1a over code points", () => {
    expect(sourcePrefix("")).toBe("corvellan-source-811c9dc5");
    expect(sourcePrefix("a")).toBe("corvellan-source-e40c292c");
    expect(sourcePrefix("😀")).toMatch(/^corvellan-source-[0-9a-f]{8}$/);
  });

  it.each([
    ["https://example.org/a", true],
    ["HTTP://EXAMPLE.ORG/", true],
    ["mailto:ad@example.org", true],
    ["https://ad:parola@example.org/", false],
    ["https://ad@example.org/", false],
    ["https://example.org/a b", false],
    ["https://example.org/\u007f", false],
    ["javascript:alert(1)", false],
    ["https://", false],
    [42, false],
  ])("safeLink(%j) is %s", (value, expected) => {
    expect(safeLink(value)).toBe(expected);
  });
});
