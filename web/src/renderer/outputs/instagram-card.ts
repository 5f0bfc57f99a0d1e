// The Instagram card: a modal dialog that draws a 1080 × 1350 post image on a canvas (a
// title and a short text from the document, an optional photo cropped to the card's width,
// the source credit at the bottom) and saves it as a JPEG through the bridge. The preview is
// redrawn in full on every edit; photos are bounded by bytes and declared pixels before they
// are decoded, and only the latest choice of photo can set it.

import type { SaveOutcome } from "../../shell/bridge/checks";
import { MAX_JPEG_BYTES } from "../../model/instagram-jpeg";

export const CARD_WIDTH = 1080;
export const CARD_HEIGHT = 1350;
export const TEXT_INSET = 92;
const COLUMN = CARD_WIDTH - 2 * TEXT_INSET;
const PAPER = "#f6f2e8";
const INK = "#1d3028";
const MUTED = "#52685b";
const ACCENT = "#667f62";
const RULE = "#c8cbbd";
export const MAX_PHOTO_BYTES = 12_000_000;
export const MAX_PHOTO_PIXELS = 24_000_000;
const MAX_PHOTO_SIDE = 12_000;
export const DEFAULT_EXCERPT_LENGTH = 320;
const JPEG_QUALITY = 0.92;
const CREDIT_FONT = "500 27px system-ui, sans-serif";
const SIZE_PAIRS: ReadonlyArray<readonly [number, number]> = [
  [74, 43],
  [65, 40],
  [58, 36],
  [51, 33],
];

export const TEXTS = {
  noCanvas: "Bu ortamda görsel önizleme açılamadı.",
  empty: "Görsel için başlık veya metin yaz.",
  tooLong: "Metin karta sığmıyor. Başlığı veya görsel metnini kısalt.",
  photoTooBig: "Fotoğraf 12 MB sınırını aşıyor. Daha küçük bir kopya seç.",
  photoUnreadable: "Fotoğrafı okuyamadım. JPEG, PNG veya WebP biçiminde bir dosya seç.",
  photoPixels: "Fotoğraf en fazla 24 megapiksel olabilir. Daha küçük bir kopya seç.",
  photoSize: "Fotoğraf boyutu desteklenmiyor.",
  photoFailed: "Fotoğraf açılamadı. Başka bir dosya seç.",
  photoOpening: "Fotoğraf açılıyor…",
  shortened: "Görsele belgeden kısa bir bölüm alındı.",
  shortCredit: "Kaynak listesinin tamamı için Instagram açıklaması çıktısını kullan.",
  saved: "Instagram görseli kaydedildi.",
  saveFailed: "Görsel kaydedilemedi. Tekrar dene.",
} as const;

/** What the page gives the card when it opens it. */
export interface InstagramCardInput {
  title: string;
  text: string;
  credit: string;
  shortened?: boolean;
}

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

const graphemes = () => new Intl.Segmenter("tr", { granularity: "grapheme" });

/** The card's text taken from a longer one: at most 320 units, cut at white space when it can. */
export function instagramExcerpt(text: string): string {
  const trimmed = text.trim();
  if (trimmed.length <= DEFAULT_EXCERPT_LENGTH) return trimmed;
  const head = trimmed.slice(0, DEFAULT_EXCERPT_LENGTH + 1);
  let end = head.length;
  while (end > 0 && !/\s/.test(head[end - 1]!)) end--;
  while (end > 0 && /\s/.test(head[end - 1]!)) end--; // the start of the last run
  if (end > 0) return head.slice(0, end).trimEnd();
  let excerpt = "";
  for (const { segment } of graphemes().segment(trimmed)) {
    if (excerpt.length + segment.length > DEFAULT_EXCERPT_LENGTH) break;
    excerpt += segment;
  }
  return excerpt;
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

type Context = CanvasRenderingContext2D;

function splitGraphemes(word: string): string[] {
  return Array.from(graphemes().segment(word), (part) => part.segment);
}

/** Wraps text to `width` in the context's current font; an empty paragraph is an empty line. */
export function wrap(context: Context, text: string, width: number): string[] {
  const fits = (line: string) => context.measureText(line).width <= width;
  const lines: string[] = [];
  for (const paragraph of text.split(/\r?\n/)) {
    let line = "";
    for (const word of paragraph
      .trim()
      .split(/[ \t]+/)
      .filter(Boolean)) {
      const candidate = line === "" ? word : `${line} ${word}`;
      if (fits(candidate)) {
        line = candidate;
        continue;
      }
      if (line !== "") lines.push(line);
      line = word;
      if (fits(word)) continue;
      // Only words longer than the column are measured grapheme by grapheme.
      line = "";
      for (const piece of splitGraphemes(word)) {
        if (line !== "" && !fits(line + piece)) {
          lines.push(line);
          line = "";
        }
        line += piece;
      }
    }
    lines.push(line);
  }
  return lines;
}

const RIGHT_TO_LEFT = /^[^\p{L}]*[\p{Script=Arabic}\p{Script=Hebrew}]/u;

/** Draws lines from `top`, `step` apart; Arabic and Hebrew lines right-aligned at 988. */
export function writeLines(context: Context, lines: string[], top: number, step: number): void {
  lines.forEach((line, i) => {
    const rtl = RIGHT_TO_LEFT.test(line);
    context.direction = rtl ? "rtl" : "ltr";
    context.textAlign = rtl ? "right" : "left";
    context.fillText(line, rtl ? CARD_WIDTH - TEXT_INSET : TEXT_INSET, top + i * step);
  });
}

function environmentCreditOf(credit: string): string {
  for (const known of ["CorVellan ile oluşturuldu", "CorVellan ile düzenlendi"]) {
    if (credit.startsWith(known)) return known;
  }
  return "CorVellan";
}

function drawPhoto(context: Context, photo: CardPhoto, band: number): void {
  const scale = Math.max(CARD_WIDTH / photo.width, band / photo.height);
  const width = photo.width * scale;
  const height = photo.height * scale;
  context.save();
  context.beginPath();
  context.rect(0, 0, CARD_WIDTH, band);
  context.clip();
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  context.drawImage(photo.image, (CARD_WIDTH - width) / 2, (band - height) / 2, width, height);
  context.restore();
}

/** Draws the card; answers the error that blocks saving, or whether the credit was shortened. */
export function renderCard(
  canvas: HTMLCanvasElement,
  content: { title: string; text: string; credit: string },
  photo?: CardPhoto | null,
): { error: string } | { shortCredit: boolean } {
  const context = canvas.getContext("2d", { alpha: false });
  if (context === null) return { error: TEXTS.noCanvas };
  const { title, text, credit } = content;
  context.fillStyle = PAPER;
  context.fillRect(0, 0, CARD_WIDTH, CARD_HEIGHT);
  context.textBaseline = "top";
  const photoOnly = photo != null && title === "" && text === "";
  const environment = environmentCreditOf(credit);
  const creditText = photoOnly
    ? "CorVellan ile düzenlendi"
    : text !== ""
      ? credit || environment
      : environment;
  context.font = CREDIT_FONT;
  let creditLines = creditText.length <= 240 ? wrap(context, creditText, COLUMN) : [];
  const shortCredit = creditLines.length === 0 || creditLines.length > 3;
  if (shortCredit) creditLines = wrap(context, environment, COLUMN);
  const creditTop = CARD_HEIGHT - 64 - 37 * creditLines.length;
  let textTop = 157;
  if (photo != null) {
    drawPhoto(context, photo, photoOnly ? creditTop - 52 : 492);
    textTop = 555;
  }
  if (!photoOnly) {
    context.fillStyle = ACCENT;
    context.fillRect(TEXT_INSET, textTop - 40, 98, 7);
  }
  context.fillStyle = RULE;
  context.fillRect(TEXT_INSET, creditTop - 31, COLUMN, 2);
  context.fillStyle = MUTED;
  writeLines(context, creditLines, creditTop, 37);
  if (photoOnly) return { shortCredit };
  if (title === "" && text === "") return { error: TEXTS.empty };
  if (title.length > 200 || text.length > 1600) return { error: TEXTS.tooLong };
  for (const [titleSize, bodySize] of SIZE_PAIRS) {
    const titleFont = `bold ${titleSize}px Georgia, serif`;
    const bodyFont = `400 ${bodySize}px system-ui, sans-serif`;
    context.font = titleFont;
    const titleLines = title === "" ? [] : wrap(context, title, COLUMN);
    context.font = bodyFont;
    const bodyLines = text === "" ? [] : wrap(context, text, COLUMN);
    const titleStep = Math.ceil(titleSize * 1.13);
    const bodyStep = Math.ceil(bodySize * 1.42);
    const gap = titleLines.length > 0 && bodyLines.length > 0 ? 37 : 0;
    const bodyTop = textTop + titleLines.length * titleStep + gap;
    if (bodyTop + bodyLines.length * bodyStep > creditTop - 72) continue;
    context.fillStyle = INK;
    context.font = titleFont;
    writeLines(context, titleLines, textTop, titleStep);
    context.font = bodyFont;
    writeLines(context, bodyLines, bodyTop, bodyStep);
    return { shortCredit };
  }
  return { error: TEXTS.tooLong };
}

class PhotoError extends Error {}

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

function canvasJpeg(canvas: HTMLCanvasElement): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", JPEG_QUALITY));
}

function make<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  properties: Partial<HTMLElementTagNameMap[K]> = {},
  ...children: (Node | string)[]
): HTMLElementTagNameMap[K] {
  const made = Object.assign(document.createElement(tag), properties);
  made.append(...children);
  return made;
}

/** The card's dialog; built once and appended to the page. */
export class InstagramCardPanel {
  readonly dialog: HTMLDialogElement;
  private readonly canvas: HTMLCanvasElement;
  private readonly titleField: HTMLInputElement;
  private readonly textField: HTMLTextAreaElement;
  private readonly photoField: HTMLInputElement;
  private readonly fileName: HTMLElement;
  private readonly removeButton: HTMLButtonElement;
  private readonly closeButton: HTMLButtonElement;
  private readonly hint: HTMLElement;
  private readonly status: HTMLElement;
  private readonly saveButton: HTMLButtonElement;
  private credit = "";
  private photo: CardPhoto | null = null;
  private photoSequence = 0;
  private loadingPhoto = false;
  private saving = false;
  /** The window is closing: nothing is enabled again until the close is given up. */
  private closing = false;
  private shortened = false;
  private cardError: string | null = null;

  constructor(
    private readonly save: (bytes: Uint8Array, title: string) => Promise<SaveOutcome>,
    parent: HTMLElement = document.body,
  ) {
    const heading = make("h2", { id: "instagram-card-heading", textContent: "Instagram görseli" });
    this.closeButton = make("button", {
      type: "button",
      className: "instagram-card-close",
      textContent: "×",
    });
    this.closeButton.setAttribute("aria-label", "Görsel penceresini kapat");
    this.canvas = make("canvas", { width: CARD_WIDTH, height: CARD_HEIGHT });
    this.canvas.setAttribute("aria-label", "Instagram görsel önizlemesi");
    this.titleField = make("input", { type: "text", id: "instagram-card-title" });
    this.textField = make("textarea", { rows: 6, id: "instagram-card-text" });
    this.photoField = make("input", {
      type: "file",
      id: "instagram-card-photo",
      accept: "image/jpeg,image/png,image/webp,.jpg,.jpeg,.png,.webp",
    });
    this.fileName = make("p", { className: "instagram-card-file" });
    this.removeButton = make("button", {
      type: "button",
      textContent: "Fotoğrafı kaldır",
      hidden: true,
    });
    const fields = make(
      "div",
      { className: "instagram-card-fields" },
      make("label", { htmlFor: "instagram-card-title", textContent: "Başlık" }),
      this.titleField,
      make("label", { htmlFor: "instagram-card-text", textContent: "Görsel metni" }),
      this.textField,
      make("label", { htmlFor: "instagram-card-photo", textContent: "Fotoğraf (isteğe bağlı)" }),
      this.photoField,
      this.fileName,
      this.removeButton,
    );
    fields.setAttribute("role", "group");
    fields.setAttribute("aria-label", "Görsel içeriği");
    this.hint = make("p", { className: "instagram-card-hint" });
    this.hint.setAttribute("aria-live", "polite");
    this.status = make("p", { className: "instagram-card-status" });
    this.status.setAttribute("role", "status");
    this.saveButton = make("button", {
      type: "button",
      className: "primary-button instagram-card-save",
      textContent: "JPG kaydet",
    });
    this.dialog = make(
      "dialog",
      { id: "instagram-card-dialog", className: "page-dialog instagram-card-dialog" },
      make("header", { className: "instagram-card-header" }, heading, this.closeButton),
      make(
        "div",
        { className: "instagram-card-body" },
        make(
          "figure",
          { className: "instagram-card-preview" },
          this.canvas,
          make("figcaption", { textContent: "1080 × 1350 px · JPG" }),
        ),
        fields,
      ),
      make(
        "footer",
        { className: "instagram-card-footer dialog-actions" },
        this.hint,
        this.status,
        this.saveButton,
      ),
    );
    this.dialog.setAttribute("aria-labelledby", heading.id);
    parent.append(this.dialog);
    this.wire();
  }

  private wire(): void {
    this.titleField.addEventListener("input", () => {
      this.setStatus("");
      this.render();
    });
    this.textField.addEventListener("input", () => {
      this.shortened = false;
      this.setStatus("");
      this.render();
    });
    this.photoField.addEventListener("change", () => void this.choosePhoto());
    this.removeButton.addEventListener("click", () => {
      this.dropPhoto();
      this.setStatus("");
      this.render();
    });
    this.closeButton.addEventListener("click", () => this.dialog.close());
    this.dialog.addEventListener("cancel", (event) => {
      if (this.saving) event.preventDefault();
    });
    this.dialog.addEventListener("close", () => {
      this.photoSequence++;
      this.loadingPhoto = false;
      this.dropPhoto();
    });
    this.saveButton.addEventListener("click", () => void this.saveImage());
  }

  /** Opens the card; ignored while it is open or saving. */
  open(input: InstagramCardInput): void {
    if (this.dialog.open || this.saving) return;
    this.dropPhoto();
    this.fileName.textContent = "";
    const text = input.text.trim();
    const excerpt = instagramExcerpt(input.text);
    this.titleField.value = input.title.trim();
    this.textField.value = excerpt;
    this.shortened = input.shortened === true || excerpt !== text;
    this.credit = input.credit.trim();
    this.setStatus("");
    this.render();
    this.dialog.showModal();
  }

  /** The window begins to close: a save that ends meanwhile leaves the controls disabled. */
  async prepareClose(): Promise<void> {
    this.closing = true;
  }

  /** The close was given up: the controls show the card's own state again. */
  resumeAfterCloseFailure(): void {
    this.closing = false;
    this.render();
  }

  private dropPhoto(): void {
    this.photo?.release();
    this.photo = null;
    this.fileName.textContent = "";
  }

  private setStatus(text: string, error = false): void {
    this.status.textContent = text;
    this.status.classList.toggle("is-error", error);
  }

  private async choosePhoto(): Promise<void> {
    const file = this.photoField.files?.[0];
    this.photoField.value = "";
    if (file === undefined || this.saving) return;
    const sequence = ++this.photoSequence;
    this.loadingPhoto = true;
    this.setStatus(TEXTS.photoOpening);
    this.render();
    try {
      const photo = await loadPhoto(file);
      if (sequence !== this.photoSequence || !this.dialog.open) {
        photo.release();
        return;
      }
      this.photo?.release();
      this.photo = photo;
      this.fileName.textContent = file.name;
      this.setStatus("");
    } catch (error) {
      if (sequence !== this.photoSequence) return;
      this.setStatus(error instanceof PhotoError ? error.message : TEXTS.photoFailed, true);
    } finally {
      if (sequence === this.photoSequence) {
        this.loadingPhoto = false;
        this.render();
      }
    }
  }

  /** Redraws the card and the state of the controls. */
  render(): void {
    const drawn = renderCard(
      this.canvas,
      {
        title: this.titleField.value.trim(),
        text: this.textField.value.trim(),
        credit: this.credit,
      },
      this.photo,
    );
    this.cardError = "error" in drawn ? drawn.error : null;
    const notes: string[] = [];
    if (this.shortened) notes.push(TEXTS.shortened);
    if ("shortCredit" in drawn && drawn.shortCredit) notes.push(TEXTS.shortCredit);
    this.hint.textContent = this.cardError ?? notes.join(" ");
    this.hint.classList.toggle("is-error", this.cardError !== null);
    const locked = this.saving || this.closing;
    this.saveButton.disabled = this.cardError !== null || this.loadingPhoto || locked;
    this.saveButton.textContent = this.saving ? "Kaydediliyor…" : "JPG kaydet";
    for (const control of [this.titleField, this.textField, this.photoField, this.closeButton]) {
      control.disabled = locked;
    }
    this.removeButton.hidden = this.photo === null && !this.loadingPhoto;
  }

  private async saveImage(): Promise<void> {
    if (this.saveButton.disabled || !this.dialog.open) return;
    this.saving = true;
    this.setStatus("");
    this.render();
    try {
      const blob = await canvasJpeg(this.canvas);
      if (blob === null || blob.type !== "image/jpeg" || blob.size > MAX_JPEG_BYTES) {
        throw new Error(TEXTS.saveFailed);
      }
      const bytes = new Uint8Array(await blob.arrayBuffer());
      const outcome = await this.save(bytes, this.titleField.value.trim());
      if (!outcome.canceled) this.setStatus(TEXTS.saved);
    } catch {
      this.setStatus(TEXTS.saveFailed, true);
    } finally {
      this.saving = false;
      this.render();
    }
  }
}
