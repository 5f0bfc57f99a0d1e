import { describe, expect, it } from "vitest";
import { hasWordBoundaries } from "./attribution-units";

describe("hasWordBoundaries", () => {
  it.each([
    ["a word extended on the right", "abcd", "abc", 0, 3, false],
    ["a word extended on the left", "xabc", "abc", 1, 4, false],
    ["a word followed by punctuation", "abc.", "abc", 0, 3, true],
    ["a word after a surrogate-pair letter", "𝐀abc", "abc", 2, 5, false],
    ["a surrogate-pair letter before a word", "𝐀abc", "𝐀", 0, 2, false],
    ["a word beside emoji", "😀abc😀", "abc", 2, 5, true],
    ["a word after a lone surrogate", "\ud835abc", "abc", 1, 4, true],
    ["a word before a combining mark", "abc\u0301", "abc", 0, 3, false],
    ["a word at both ends of the text", "abc", "abc", 0, 3, true],
    ["a token past the end of the text", "xy", "abc", 5, 8, true],
  ])("%s", (_, text, original, start, end, expected) => {
    const token = { id: "t_0", contributionId: "t", original, start, end };
    expect(hasWordBoundaries(token, text)).toBe(expected);
  });
});
