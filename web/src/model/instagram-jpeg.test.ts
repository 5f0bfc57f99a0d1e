import { describe, expect, it } from "vitest";
import {
  instagramImageTitle,
  instagramJpeg,
  isInstagramJpeg,
  JPEG_ERROR,
  MAX_JPEG_BYTES,
  NAME_ERROR,
} from "./instagram-jpeg";
import { outcome, readVectors } from "../../tests/vectors";

interface JpegCase {
  about: string;
  hex: string;
  valid: boolean;
}

const bytesOf = (hex: string) =>
  Uint8Array.from(hex.match(/../g) ?? [], (pair) => parseInt(pair, 16));

describe("the JPEG rule shared with the native side", () => {
  it.each(readVectors<JpegCase>("instagram-jpeg.json").map((c) => [c.about, c] as const))(
    "%s",
    (_, c) => {
      expect(isInstagramJpeg(bytesOf(c.hex))).toBe(c.valid);
      expect(outcome(() => instagramJpeg(bytesOf(c.hex)))).toBe(c.valid ? null : JPEG_ERROR);
    },
  );

  it("bounds the size and the type before walking", () => {
    const valid = bytesOf(readVectors<JpegCase>("instagram-jpeg.json")[0]!.hex);
    const big = new Uint8Array(MAX_JPEG_BYTES + 1);
    big.set(valid.subarray(0, valid.length - 2));
    big.set([0xff, 0xd9], big.length - 2);
    expect(isInstagramJpeg(big)).toBe(false);
    expect(outcome(() => instagramJpeg(Array.from(valid)))).toBe(JPEG_ERROR);
  });
});

describe("the suggested file name", () => {
  it.each([
    ["Yaz: gün/gece", "Yaz- gün-gece"],
    ["..Gizli başlık", "Gizli başlık"],
    ["....", "Gönderi"],
    ["   ", "Gönderi"],
    ["a\u0000b\tc", "a-b-c"],
    [`${"😀".repeat(54)}ab  `, `${"😀".repeat(54)}a`],
    ["ş".repeat(200), "ş".repeat(55)],
  ])("%j suggests %j", (title, name) => {
    expect(instagramImageTitle(title)).toBe(name);
  });

  it("refuses a title that is not a string or longer than 200 units", () => {
    expect(outcome(() => instagramImageTitle("a".repeat(201)))).toBe(NAME_ERROR);
    expect(outcome(() => instagramImageTitle("😀".repeat(101)))).toBe(NAME_ERROR);
    expect(outcome(() => instagramImageTitle(null))).toBe(NAME_ERROR);
  });
});
