// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeContext } from "../../../tests/fake-canvas-context";
import { TEXTS } from "./instagram-card-texts";
import { instagramExcerpt, renderCard } from "./instagram-layout";
import type { CardPhoto } from "./instagram-photo";

let context: FakeContext;

beforeEach(() => {
  context = new FakeContext();
  HTMLCanvasElement.prototype.getContext = (() => context) as never;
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
