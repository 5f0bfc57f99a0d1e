// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadPageDocument } from "../../../tests/page-document";
import { PageRuler, rulerLayout } from "./ruler";

describe("rulerLayout", () => {
  it.each([
    {
      name: "a page inside the strip with a padded text column",
      page: { left: 120, right: 940 },
      column: { left: 186, right: 874 },
      want: { width: 820, marginLeft: 100, textLeft: 66, textRight: 754 },
    },
    {
      name: "a page left of the strip",
      page: { left: 10, right: 500 },
      column: { left: 40, right: 470 },
      want: { width: 490, marginLeft: 0, textLeft: 30, textRight: 460 },
    },
    {
      name: "a column wider than the page",
      page: { left: 100, right: 300 },
      column: { left: 50, right: 400 },
      want: { width: 200, marginLeft: 80, textLeft: 0, textRight: 200 },
    },
    {
      name: "a column whose right edge is left of its left edge",
      page: { left: 100, right: 300 },
      column: { left: 250, right: 150 },
      want: { width: 200, marginLeft: 80, textLeft: 150, textRight: 150 },
    },
  ])("places the ruler for $name", ({ page, column, want }) => {
    expect(rulerLayout(page, 20, column)).toEqual(want);
  });

  it.each([
    { left: 100, right: 100 },
    { left: 100, right: 50 },
    { left: Number.NaN, right: 50 },
  ])("does nothing for a page without width %j", (page) => {
    expect(rulerLayout(page, 0, { left: 0, right: 10 })).toBeNull();
  });
});

describe("PageRuler", () => {
  let frames: FrameRequestCallback[];
  let observed: Element[];
  let onResize: () => void;

  beforeEach(() => {
    loadPageDocument();
    frames = [];
    observed = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) =>
      frames.push(callback),
    );
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          onResize = callback;
        }
        observe(target: Element) {
          observed.push(target);
        }
      },
    );
  });

  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const ruler = () => document.getElementById("page-ruler")!;
  const page = () => document.querySelector<HTMLElement>("article.page")!;
  const editorRoot = () => document.getElementById("editor")!;

  function place(element: HTMLElement, left: number, right: number): void {
    element.getBoundingClientRect = () => ({ left, right, width: right - left }) as DOMRect;
  }

  function runFrames(): void {
    const pending = frames.splice(0);
    for (const frame of pending) frame(0);
  }

  it("builds 43 half-centimetre ticks with the centimetre numbers and the unit", () => {
    new PageRuler(ruler(), page(), editorRoot());
    const [track, unit] = [...ruler().children] as HTMLElement[];
    expect(track!.className).toBe("page-ruler-track");
    expect(track!.getAttribute("aria-hidden")).toBe("true");
    expect(unit!.className).toBe("ruler-unit");
    expect(unit!.textContent).toBe("cm");
    const ticks = [...track!.children] as HTMLElement[];
    expect(ticks).toHaveLength(43);
    expect(ticks.map((tick) => tick.classList.contains("is-major"))).toEqual(
      ticks.map((_, step) => step % 2 === 0),
    );
    expect(ticks.map((tick) => tick.textContent).filter(Boolean)).toEqual(
      Array.from({ length: 22 }, (_, cm) => String(cm)),
    );
    const odd = [...track!.querySelectorAll(".ruler-odd-number")].map(
      (number) => number.textContent,
    );
    expect(odd).toEqual(["1", "3", "5", "7", "9", "11", "13", "15", "17", "19", "21"]);
    expect([ticks[0]!.style.left, ticks[21]!.style.left, ticks[42]!.style.left]).toEqual([
      "0%",
      "50%",
      "100%",
    ]);
  });

  it("lays out once per frame, from any watched change, against the page and the text column", () => {
    const strip = ruler().parentElement!;
    place(strip, 0, 1000);
    place(page(), 90, 910);
    editorRoot().style.padding = "0 15px";
    place(editorRoot(), 156, 844);
    new PageRuler(ruler(), page(), editorRoot());
    expect(observed).toEqual([page(), editorRoot(), page().parentElement]);
    onResize();
    window.dispatchEvent(new Event("resize"));
    expect(frames).toHaveLength(1);
    runFrames();
    const style = ruler().style;
    expect([style.width, style.marginLeft]).toEqual(["820px", "90px"]);
    expect(style.getPropertyValue("--ruler-left")).toBe("81px");
    expect(style.getPropertyValue("--ruler-right")).toBe("739px");

    place(page(), 40, 640);
    window.dispatchEvent(new Event("resize"));
    expect(frames).toHaveLength(1);
    runFrames();
    expect([style.width, style.marginLeft]).toEqual(["600px", "40px"]);
  });

  it("leaves the ruler alone while the page has no width", () => {
    place(page(), 0, 0);
    new PageRuler(ruler(), page(), editorRoot());
    runFrames();
    expect(ruler().style.width).toBe("");
  });
});
