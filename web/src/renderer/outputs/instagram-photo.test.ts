import { describe, expect, it } from "vitest";
import { hiddenFrameJpeg, JPEG_SCAN, jpegFrame } from "../../../tests/output-fixtures";
import { instagramPhotoHeader, photoFits } from "./instagram-photo";

describe("photo header", () => {
  const bytes = (...parts: Array<number[] | string>) =>
    Uint8Array.from(
      parts.flatMap((part) =>
        typeof part === "string" ? [...part].map((c) => c.charCodeAt(0)) : part,
      ),
    );
  const be32 = (n: number) => [n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
  const le32 = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255, n >>> 24];
  const png = (w: number, h: number) =>
    bytes(
      [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
      be32(13),
      "IHDR",
      be32(w),
      be32(h),
      [8, 6],
    );
  const webp = (chunk: string, size: number, body: number[]) => {
    const rest = bytes(chunk, le32(size), body);
    return bytes("RIFF", le32(rest.length + 4), "WEBP", [...rest]);
  };
  const jpeg = bytes(
    [0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xff, 0xc2, 0, 11, 8],
    [0x05, 0x46, 0x04, 0x38, 3, 0, 0, 0],
    JPEG_SCAN,
  );
  const app1 = (...payload: number[]) => [0xff, 0xe1, 0, payload.length + 2, ...payload];
  const fits = jpegFrame(1080, 1350);
  const huge = jpegFrame(20_000, 20_000);
  const hidden = (standalone: number) => hiddenFrameJpeg(standalone, 20_000, 20_000);

  it.each([
    ["PNG", png(6000, 4000), { type: "image/png", width: 6000, height: 4000 }],
    [
      "WebP VP8X",
      webp("VP8X", 10, [0, 0, 0, 0, ...[0x37, 0x04, 0], ...[0x45, 0x05, 0]]),
      { type: "image/webp", width: 1080, height: 1350 },
    ],
    [
      "WebP VP8",
      webp("VP8 ", 10, [0, 0, 0, 0x9d, 0x01, 0x2a, 0x38, 0xc4, 0x46, 0x05]),
      { type: "image/webp", width: 1080, height: 1350 },
    ],
    [
      "WebP VP8L",
      webp("VP8L", 5, [0x2f, ...le32(1079 | (1349 << 14))]),
      { type: "image/webp", width: 1080, height: 1350 },
    ],
    ["JPEG after an application segment", jpeg, { type: "image/jpeg", width: 1080, height: 1350 }],
    [
      "JPEG whose EXIF segment holds a thumbnail with its own frame and markers",
      bytes(
        [0xff, 0xd8],
        app1(0xff, 0xd8, ...jpegFrame(160, 120), 0xff, 0xd0, 0xff, 0xd9),
        fits,
        JPEG_SCAN,
      ),
      { type: "image/jpeg", width: 1080, height: 1350 },
    ],
    ["JPEG with a restart marker before the frame", hidden(0xd0), undefined],
    ["JPEG with a TEM marker before the frame", hidden(0x01), undefined],
    [
      "JPEG with a stray byte before the frame",
      bytes([0xff, 0xd8], app1(0, 0), [0], huge, JPEG_SCAN),
      undefined,
    ],
    [
      "JPEG with a second frame before the scan",
      bytes([0xff, 0xd8], fits, huge, JPEG_SCAN),
      undefined,
    ],
    [
      "JPEG with a frame but no scan",
      bytes([0xff, 0xd8], app1(0, 0), fits, [0xff, 0xd9]),
      undefined,
    ],
    ["GIF", bytes("GIF89a", new Array(20).fill(0)), undefined],
    ["23 bytes", png(1, 1).subarray(0, 23), undefined],
    ["WebP with a wrong size", webp("VP8L", 5, [0x2f, 0, 0, 0, 0, 0]).subarray(0, 25), undefined],
    ["WebP of another chunk", webp("ALPH", 5, [0, 0, 0, 0, 0]), undefined],
    [
      "JPEG ending before a frame",
      bytes([0xff, 0xd8, 0xff, 0xda, 0, 8], new Array(20).fill(0)),
      undefined,
    ],
  ])("%s", (_, file, header) => {
    expect(instagramPhotoHeader(file)).toEqual(header);
  });

  it("bounds the declared pixels", () => {
    expect(photoFits(6000, 4000)).toBe(true);
    expect(photoFits(6000, 4001)).toBe(false);
    expect(photoFits(12_001, 1)).toBe(false);
    expect(photoFits(0, 10)).toBe(false);
  });
});
