// The card's photo: the type and declared size read from a file's first bytes, so that a
// photo too large is refused before it is decoded, then the decoding itself.

import { TEXTS } from "./instagram-card-texts";

/** The largest photo file the card reads. */
export const MAX_PHOTO_BYTES = 12_000_000;
/** The most pixels a photo may declare and have. */
export const MAX_PHOTO_PIXELS = 24_000_000;
const MAX_PHOTO_SIDE = 12_000;

/** A decoded photo and the function that lets go of it. */
export interface CardPhoto {
  image: CanvasImageSource;
  width: number;
  height: number;
  release(): void;
}

/** A photo's type and size as its header declares them. */
export interface PhotoHeader {
  type: "image/png" | "image/webp" | "image/jpeg";
  width: number;
  height: number;
}
const u32be = (b: Uint8Array, at: number) =>
  ((b[at]! << 24) | (b[at + 1]! << 16) | (b[at + 2]! << 8) | b[at + 3]!) >>> 0;
const u32le = (b: Uint8Array, at: number) =>
  (b[at]! | (b[at + 1]! << 8) | (b[at + 2]! << 16) | (b[at + 3]! << 24)) >>> 0;
const u24le = (b: Uint8Array, at: number) => b[at]! | (b[at + 1]! << 8) | (b[at + 2]! << 16);
const u16le = (b: Uint8Array, at: number) => b[at]! | (b[at + 1]! << 8);
const ascii = (b: Uint8Array, at: number, text: string) =>
  [...text].every((c, i) => b[at + i] === c.charCodeAt(0));

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function webpHeader(bytes: Uint8Array): PhotoHeader | undefined {
  if (u32le(bytes, 4) + 8 !== bytes.length) return undefined;
  const chunk = u32le(bytes, 16);
  if (chunk > bytes.length - 20) return undefined;
  const type = "image/webp";
  if (ascii(bytes, 12, "VP8X") && chunk === 10) {
    return { type, width: u24le(bytes, 24) + 1, height: u24le(bytes, 27) + 1 };
  }
  if (ascii(bytes, 12, "VP8 ") && chunk >= 10 && ascii(bytes, 23, "\x9d\x01\x2a")) {
    return { type, width: u16le(bytes, 26) & 0x3fff, height: u16le(bytes, 28) & 0x3fff };
  }
  if (ascii(bytes, 12, "VP8L") && chunk >= 5 && bytes[20] === 0x2f) {
    const bits = u32le(bytes, 21);
    return { type, width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  return undefined;
}

/** A marker a decoder reads with no length after it: TEM, RST0 to RST7, SOI and EOI. */
const isStandalone = (marker: number) => marker === 0x01 || (marker >= 0xd0 && marker <= 0xd9);

// Walks the segments up to the first scan the way a decoder reads them. A decoder takes a
// standalone marker without a length and skips bytes that are not 0xFF, so a walk that read
// past either could miss the frame the decoder sizes the image by: both are refused, as is a
// second frame, and the frame only counts once the scan is reached.
function jpegHeader(bytes: Uint8Array): PhotoHeader | undefined {
  let at = 2;
  let frame: PhotoHeader | undefined;
  while (at < bytes.length) {
    if (bytes[at] !== 0xff) return undefined;
    while (at < bytes.length && bytes[at] === 0xff) at++;
    if (at + 2 >= bytes.length) return undefined;
    const marker = bytes[at]!;
    if (marker === 0xda) return frame;
    if (marker === 0 || isStandalone(marker)) return undefined;
    const length = (bytes[at + 1]! << 8) | bytes[at + 2]!;
    if (length < 2 || at + 1 + length > bytes.length) return undefined;
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      if (frame !== undefined || length < 8) return undefined;
      const height = (bytes[at + 4]! << 8) | bytes[at + 5]!;
      const width = (bytes[at + 6]! << 8) | bytes[at + 7]!;
      frame = { type: "image/jpeg", width, height };
    }
    at += 1 + length;
  }
  return undefined;
}

/** The type and declared size of a PNG, WebP or JPEG from its first bytes, or undefined. */
export function instagramPhotoHeader(bytes: Uint8Array): PhotoHeader | undefined {
  if (bytes.length < 24) return undefined;
  if (PNG_SIGNATURE.every((value, i) => bytes[i] === value)) {
    if (u32be(bytes, 8) !== 13 || !ascii(bytes, 12, "IHDR")) return undefined;
    return { type: "image/png", width: u32be(bytes, 16), height: u32be(bytes, 20) };
  }
  if (ascii(bytes, 0, "RIFF") && ascii(bytes, 8, "WEBP")) return webpHeader(bytes);
  if (bytes[0] === 0xff && bytes[1] === 0xd8) return jpegHeader(bytes);
  return undefined;
}

/** True for a photo size the card accepts. */
export function photoFits(width: number, height: number): boolean {
  return (
    width > 0 &&
    height > 0 &&
    width <= MAX_PHOTO_SIDE &&
    height <= MAX_PHOTO_SIDE &&
    width * height <= MAX_PHOTO_PIXELS
  );
}

/** A refused photo; its message is one of the card's photo texts. */
export class PhotoError extends Error {}

function decodeWithElement(bytes: Uint8Array, type: string): Promise<CardPhoto> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    const reader = new FileReader();
    image.onload = () =>
      resolve({ image, width: image.naturalWidth, height: image.naturalHeight, release() {} });
    image.onerror = () => reject(new Error(TEXTS.photoFailed));
    reader.onload = () => (image.src = String(reader.result));
    reader.onerror = () => reject(new Error(TEXTS.photoFailed));
    reader.readAsDataURL(new Blob([bytes as BlobPart], { type }));
  });
}

/** Reads, checks and decodes a chosen photo; throws with one of the card's photo texts. */
export async function loadPhoto(file: Blob): Promise<CardPhoto> {
  if (file.size > MAX_PHOTO_BYTES) throw new PhotoError(TEXTS.photoTooBig);
  const bytes = new Uint8Array(await file.arrayBuffer());
  const header = instagramPhotoHeader(bytes);
  if (header === undefined) throw new PhotoError(TEXTS.photoUnreadable);
  if (!photoFits(header.width, header.height)) throw new PhotoError(TEXTS.photoPixels);
  let photo: CardPhoto;
  if (typeof createImageBitmap === "function") {
    const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type: header.type }));
    photo = {
      image: bitmap,
      width: bitmap.width,
      height: bitmap.height,
      release: () => bitmap.close(),
    };
  } else {
    photo = await decodeWithElement(bytes, header.type);
  }
  if (!photoFits(photo.width, photo.height)) {
    photo.release();
    throw new PhotoError(TEXTS.photoSize);
  }
  return photo;
}
