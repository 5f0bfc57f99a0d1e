// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hiddenFrameJpeg, JPEG_SCAN, jpegFrame } from "../../../tests/output-fixtures";
import {
  InstagramCardPanel,
  instagramExcerpt,
  instagramPhotoHeader,
  MAX_PHOTO_BYTES,
  photoFits,
  renderCard,
  TEXTS,
  type CardPhoto,
} from "./instagram-card";
import { deferred } from "../../../tests/deferred";
import type { SaveOutcome } from "../../shell/bridge/checks";
import { lockControls } from "../app/control-lock";
import { PanelRegistry } from "../app/panel-registry";

/** A 2D context that measures every character as half its font size and records drawing. */
class FakeContext {
  fillStyle = "";
  font = "10px x";
  textAlign = "left";
  direction = "ltr";
  textBaseline = "alphabetic";
  imageSmoothingEnabled = false;
  imageSmoothingQuality = "low";
  rects: Array<{ style: string; x: number; y: number; w: number; h: number }> = [];
  texts: Array<{ text: string; x: number; y: number; font: string; align: string; style: string }> =
    [];
  images: Array<{ x: number; y: number; w: number; h: number }> = [];
  private size() {
    return Number(/(\d+)px/.exec(this.font)![1]);
  }
  measureText(text: string) {
    return { width: text.length * this.size() * 0.5 };
  }
  fillRect(x: number, y: number, w: number, h: number) {
    this.rects.push({ style: this.fillStyle, x, y, w, h });
  }
  fillText(text: string, x: number, y: number) {
    const { font, textAlign: align, fillStyle: style } = this;
    this.texts.push({ text, x, y, font, align, style });
  }
  drawImage(_image: unknown, x: number, y: number, w: number, h: number) {
    this.images.push({ x, y, w, h });
  }
  save() {}
  restore() {}
  beginPath() {}
  rect() {}
  clip() {}
}

let context: FakeContext;
let encoded: Blob | null;

beforeEach(() => {
  context = new FakeContext();
  encoded = new Blob([new Uint8Array([0xff, 0xd8, 0xff, 0xd9])], { type: "image/jpeg" });
  HTMLCanvasElement.prototype.getContext = (() => context) as never;
  HTMLCanvasElement.prototype.toBlob = function (callback: BlobCallback) {
    callback(encoded);
  };
  // jsdom's blobs cannot be read as buffers; WebKit's can.
  Blob.prototype.arrayBuffer ??= function (this: Blob) {
    return new Promise<ArrayBuffer>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.readAsArrayBuffer(this);
    });
  };
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.open = true;
  };
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.open = false;
    this.dispatchEvent(new Event("close"));
  };
});

afterEach(() => {
  document.body.replaceChildren();
  vi.unstubAllGlobals();
});

const photo = (width = 2000, height = 1000): CardPhoto => ({
  image: {} as CanvasImageSource,
  width,
  height,
  release: vi.fn(),
});

function draw(
  title: string,
  text: string,
  credit = "CorVellan ile oluşturuldu",
  image?: CardPhoto,
) {
  return renderCard(document.createElement("canvas"), { title, text, credit }, image);
}

describe("excerpt", () => {
  it.each([
    ["a short text, trimmed", "  kısa metin \n", "kısa metin"],
    ["exactly 320 units", "a".repeat(320), "a".repeat(320)],
    ["a space at 300 of 321", `${"a".repeat(300)} ${"b".repeat(20)}`, "a".repeat(300)],
    ["white space right after 320", `${"a".repeat(320)}   b`, "a".repeat(320)],
    ["no white space: whole graphemes", "😀".repeat(200), "😀".repeat(160)],
    ["no white space, a cluster on the border", `a${"👍🏽".repeat(100)}`, `a${"👍🏽".repeat(79)}`],
  ])("%s", (_, text, excerpt) => {
    expect(instagramExcerpt(text)).toBe(excerpt);
  });
});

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

describe("drawing the card", () => {
  it("puts the text under an accent bar and the credit above the bottom", () => {
    expect(draw("Başlık", "Kısa metin")).toEqual({ shortCredit: false });
    expect(context.rects).toContainEqual({ style: "#667f62", x: 92, y: 117, w: 98, h: 7 });
    // One credit line: its block starts at 1350 - 64 - 37, the rule 31 above it.
    expect(context.rects).toContainEqual({ style: "#c8cbbd", x: 92, y: 1218, w: 896, h: 2 });
    expect(context.texts).toContainEqual(
      expect.objectContaining({ text: "Başlık", x: 92, y: 157, font: "bold 74px Georgia, serif" }),
    );
    expect(context.texts).toContainEqual(
      expect.objectContaining({ text: "Kısa metin", y: 157 + 84 + 37, style: "#1d3028" }),
    );
    expect(context.texts).toContainEqual(
      expect.objectContaining({ text: "CorVellan ile oluşturuldu", y: 1249, style: "#52685b" }),
    );
  });

  it("crops a photo into its band and starts the text below it", () => {
    const image = photo(2000, 1000);
    draw("Başlık", "", "", image);
    // Covered by the larger factor (1080 / 2000), centred in the 492-pixel band.
    expect(context.images).toEqual([{ x: 0, y: -24, w: 1080, h: 540 }]);
    expect(context.texts[context.texts.length - 1]).toMatchObject({ text: "Başlık", y: 555 });
  });

  it("draws a photo alone with the editing credit and no accent bar", () => {
    expect(draw("", "", "CorVellan ile oluşturuldu · AI katkısı (x)", photo(1080, 100))).toEqual({
      shortCredit: false,
    });
    expect(context.texts.map((t) => t.text)).toEqual(["CorVellan ile düzenlendi"]);
    expect(context.rects.some((r) => r.style === "#667f62")).toBe(false);
    expect(context.images[0]!.h).toBe(1249 - 52);
  });

  it("shortens a long or a four-line credit to the program's credit", () => {
    expect(draw("a", "b", `CorVellan ile düzenlendi · ${"x".repeat(280)}`)).toEqual({
      shortCredit: true,
    });
    const fourLines = Array.from({ length: 4 }, () => "k".repeat(60)).join(" ");
    expect(draw("a", "b", fourLines)).toEqual({ shortCredit: true });
    expect(context.texts.some((t) => t.text === "CorVellan")).toBe(true);
  });

  it.each([
    ["no title and no text", "", "", TEXTS.empty],
    ["a text of 1,601 units", "a", "b".repeat(1601), TEXTS.tooLong],
    ["a title of 201 units", "a".repeat(201), "", TEXTS.tooLong],
    [
      "text that fits at no size",
      "",
      Array.from({ length: 40 }, () => "satır").join("\n"),
      TEXTS.tooLong,
    ],
  ])("refuses %s", (_, title, text, error) => {
    expect(draw(title, text)).toEqual({ error });
  });

  it("takes the first size pair that fits", () => {
    // 17 body lines need 17 × 62 pixels at 43 px, more than the 1,020 there are.
    const text = Array.from({ length: 17 }, () => "satır").join("\n");
    draw("", text);
    expect(context.texts[context.texts.length - 1]!.font).toBe("400 40px system-ui, sans-serif");
  });

  it("draws Arabic and Hebrew lines right-aligned at 988", () => {
    draw("مرحبا", "שלום\nLatin");
    const line = (text: string) => context.texts.find((t) => t.text === text)!;
    expect(line("مرحبا")).toMatchObject({ x: 988, align: "right" });
    expect(line("שלום")).toMatchObject({ x: 988, align: "right" });
    expect(line("Latin")).toMatchObject({ x: 92, align: "left" });
  });

  it("breaks a word longer than the column between graphemes", () => {
    draw("", "x".repeat(50), "");
    const lines = context.texts.filter((t) => t.style === "#1d3028").map((t) => t.text);
    expect(lines).toEqual(["x".repeat(41), "x".repeat(9)]);
  });
});

describe("the panel", () => {
  const field = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
  const status = () => document.querySelector(".instagram-card-status")!.textContent;
  const hint = () => document.querySelector(".instagram-card-hint")!.textContent;
  const saveButton = () => document.querySelector<HTMLButtonElement>(".instagram-card-save")!;

  function choose(panel: InstagramCardPanel, file: File) {
    const input = field<HTMLInputElement>("instagram-card-photo");
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    input.dispatchEvent(new Event("change"));
    return panel;
  }

  it("opens with the excerpt, notes a shortened text and saves the JPEG", async () => {
    const save = vi.fn(async () => ({ canceled: false, path: "/b/x.jpg" }));
    const panel = new InstagramCardPanel(save);
    panel.open({ title: "  Başlık ", text: `${"a".repeat(300)} ${"b".repeat(20)}`, credit: " K " });
    expect(panel.dialog.open).toBe(true);
    expect(field<HTMLInputElement>("instagram-card-title").value).toBe("Başlık");
    expect(field<HTMLTextAreaElement>("instagram-card-text").value).toBe("a".repeat(300));
    expect(hint()).toBe(TEXTS.shortened);
    saveButton().click();
    await vi.waitFor(() => expect(status()).toBe(TEXTS.saved));
    expect(save).toHaveBeenCalledWith(new Uint8Array([0xff, 0xd8, 0xff, 0xd9]), "Başlık");
    panel.open({ title: "b", text: "c", credit: "" }); // ignored while open
    expect(field<HTMLInputElement>("instagram-card-title").value).toBe("Başlık");
  });

  it("shows a failed or oversized encoding as a save failure", async () => {
    const save = vi.fn(async () => ({ canceled: false, path: "/b/x.jpg" }));
    const panel = new InstagramCardPanel(save);
    panel.open({ title: "a", text: "b", credit: "" });
    encoded = new Blob([new Uint8Array(8_000_001)], { type: "image/jpeg" });
    saveButton().click();
    await vi.waitFor(() => expect(status()).toBe(TEXTS.saveFailed));
    expect(save).not.toHaveBeenCalled();
    expect(saveButton().disabled).toBe(false);
  });

  it("keeps its controls disabled through a close and gives them back when it is given up", async () => {
    const saving = deferred<SaveOutcome>();
    const save = vi.fn(() => saving.promise);
    const panel = new InstagramCardPanel(save);
    const panels = new PanelRegistry();
    panels.register(panel);
    panel.open({ title: "a", text: "b", credit: "" });
    saveButton().click();
    await vi.waitFor(() => expect(save).toHaveBeenCalledOnce());
    expect(saveButton().textContent).toBe("Kaydediliyor…");
    // As the application closes: every control locked, then the panels told.
    const restore = lockControls();
    await panels.prepareClose();
    saving.reject(new Error("Pencere kapanıyor."));
    await vi.waitFor(() => expect(status()).toBe(TEXTS.saveFailed));
    const closeButton = document.querySelector<HTMLButtonElement>(".instagram-card-close")!;
    expect([saveButton().disabled, closeButton.disabled]).toEqual([true, true]);
    restore();
    panels.resumeAfterCloseFailure();
    expect(saveButton().textContent).toBe("JPG kaydet");
    expect([saveButton().disabled, closeButton.disabled]).toEqual([false, false]);
    expect(field<HTMLInputElement>("instagram-card-title").disabled).toBe(false);
  });

  it("disables saving while the card has an error", () => {
    const panel = new InstagramCardPanel(vi.fn());
    panel.open({ title: "a", text: "b", credit: "" });
    const text = field<HTMLTextAreaElement>("instagram-card-text");
    text.value = "b".repeat(1601);
    text.dispatchEvent(new Event("input"));
    expect(hint()).toBe(TEXTS.tooLong);
    expect(saveButton().disabled).toBe(true);
  });

  it("refuses photos by size and header before decoding them", async () => {
    const decode = vi.fn();
    vi.stubGlobal("createImageBitmap", decode);
    const panel = new InstagramCardPanel(vi.fn());
    panel.open({ title: "a", text: "b", credit: "" });
    const big = new File([], "büyük.jpg");
    Object.defineProperty(big, "size", { value: MAX_PHOTO_BYTES + 1 });
    big.arrayBuffer = vi.fn();
    choose(panel, big);
    await vi.waitFor(() => expect(status()).toBe(TEXTS.photoTooBig));
    expect(big.arrayBuffer).not.toHaveBeenCalled();
    choose(panel, new File([new TextEncoder().encode(`GIF89a${" ".repeat(30)}`)], "a.gif"));
    await vi.waitFor(() => expect(status()).toBe(TEXTS.photoUnreadable));
    const header = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 73, 72, 68, 82];
    const png = new Uint8Array([...header, 0, 0, 0x17, 0x70, 0, 0, 0x0f, 0xa1, 8, 6]);
    choose(panel, new File([png], "a.png"));
    await vi.waitFor(() => expect(status()).toBe(TEXTS.photoPixels));
    expect(decode).not.toHaveBeenCalled();
  });

  it("keeps only the latest of two photos that decode at once", async () => {
    const pending: Array<(bitmap: unknown) => void> = [];
    vi.stubGlobal(
      "createImageBitmap",
      vi.fn(() => new Promise((resolve) => pending.push(resolve))),
    );
    const panel = new InstagramCardPanel(vi.fn());
    panel.open({ title: "a", text: "b", credit: "" });
    const header = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 73, 72, 68, 82];
    const png = new Uint8Array([...header, 0, 0, 4, 0x38, 0, 0, 5, 0x46, 8, 6]);
    choose(panel, new File([png], "ilk.png"));
    choose(panel, new File([png], "ikinci.png"));
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    const first = { width: 1080, height: 1350, close: vi.fn() };
    const second = { width: 1080, height: 1350, close: vi.fn() };
    pending[1]!(second);
    pending[0]!(first);
    await vi.waitFor(() => expect(first.close).toHaveBeenCalled());
    expect(document.querySelector(".instagram-card-file")!.textContent).toBe("ikinci.png");
    expect(second.close).not.toHaveBeenCalled();
    panel.dialog.close();
    expect(second.close).toHaveBeenCalled();
  });
});
