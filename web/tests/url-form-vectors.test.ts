import { describe, expect, it } from "vitest";
import vectors from "../../tests/vectors/url-form.json";

/** Form pairs as the shared vectors write them. */
type Pairs = Array<[string, string]>;

describe("form-urlencoded vectors", () => {
  it.each(vectors.serialize.map((one) => [one.about, one.pairs as Pairs, one.text] as const))(
    "writes %s",
    (_about, pairs, text) => {
      expect(new URLSearchParams(pairs).toString()).toBe(text);
    },
  );

  it.each(vectors.parse.map((one) => [one.about, one.text, one.pairs as Pairs] as const))(
    "reads %s",
    (_about, text, pairs) => {
      expect([...new URLSearchParams(text)]).toEqual(pairs);
    },
  );
});
