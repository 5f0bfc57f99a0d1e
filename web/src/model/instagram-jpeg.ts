// The check of the Instagram card's JPEG and the suggested name of its file. The native side
// applies the same JPEG rule twice more before writing (validate_instagram_jpeg); the rule
// reads only segment headers, in one forward walk that stops at the first scan.

/** The largest image the card may save. */
export const MAX_JPEG_BYTES = 8_000_000;
export const JPEG_ERROR = "Instagram görseli 1080 × 1350 boyutunda ve en fazla 8 MB JPEG olmalı.";
export const NAME_ERROR = "Instagram görselinin dosya adı geçersiz.";

const WIDTH = 1080;
const HEIGHT = 1350;
const FORBIDDEN_NAME_CHARACTER = /[\\/:*?"<>|\u0000-\u001f\u007f-\u009f]/g;

/** True when the bytes hold one 8-bit 1080 × 1350 baseline, extended or progressive frame. */
export function isInstagramJpeg(bytes: Uint8Array): boolean {
  const size = bytes.length;
  if (size < 4 || size > MAX_JPEG_BYTES) return false;
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return false;
  if (bytes[size - 2] !== 0xff || bytes[size - 1] !== 0xd9) return false;
  const end = size - 2;
  let offset = 2;
  let frame = false;
  while (offset < end) {
    if (bytes[offset] !== 0xff) return false;
    while (offset < end && bytes[offset] === 0xff) offset++;
    if (offset + 2 >= end) return false; // marker and length must lie before the end marker
    const marker = bytes[offset]!;
    const length = (bytes[offset + 1]! << 8) | bytes[offset + 2]!;
    if (marker < 0xc0 || (marker >= 0xd0 && marker <= 0xd9)) return false;
    const segment = offset + 1; // the length field starts the segment
    if (length < 2 || segment + length > end) return false;
    if (marker >= 0xc0 && marker <= 0xc2) {
      if (frame || length < 11) return false;
      const precision = bytes[segment + 2];
      const height = (bytes[segment + 3]! << 8) | bytes[segment + 4]!;
      const width = (bytes[segment + 5]! << 8) | bytes[segment + 6]!;
      const components = bytes[segment + 7]!;
      if (precision !== 8 || height !== HEIGHT || width !== WIDTH) return false;
      if (components < 1 || components > 4 || length !== 8 + 3 * components) return false;
      frame = true;
    } else if (marker === 0xda) {
      return frame && length >= 8 && segment + length < end;
    }
    offset = segment + length;
  }
  return false;
}

/** The bytes when they pass the JPEG rule; else throws JPEG_ERROR. */
export function instagramJpeg(image: unknown): Uint8Array {
  if (!(image instanceof Uint8Array) || !isInstagramJpeg(image)) throw new Error(JPEG_ERROR);
  return image;
}

/** The suggested file name from the card's title; throws NAME_ERROR for a bad title. */
export function instagramImageTitle(title: unknown): string {
  if (typeof title !== "string" || title.length > 200) throw new Error(NAME_ERROR);
  const cleaned = title.trim().replace(FORBIDDEN_NAME_CHARACTER, "-").replace(/^\.+/, "");
  const kept = Array.from(cleaned).slice(0, 55).join("").trimEnd();
  return kept === "" ? "Gönderi" : kept;
}
