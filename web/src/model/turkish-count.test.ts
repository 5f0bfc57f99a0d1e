import { describe, expect, it } from "vitest";
import { turkishCount } from "./turkish-count";

describe("turkishCount", () => {
  it.each([0, 7, 99, 999, 1_000, 1_234, 40_000, 123_456, 1_999_779, 2_000_000, 2 ** 53 - 1])(
    "writes %i as the Turkish number format does",
    (count) => {
      expect(turkishCount(count)).toBe(new Intl.NumberFormat("tr-TR").format(count));
    },
  );
});
