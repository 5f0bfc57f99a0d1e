// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { FieldReveal, scrollToShow } from "./ai-panel-reveal";

describe("the scroll position that shows a part", () => {
  // The view spans 100 to 300 on the page, scrolled by 50.
  it.each([
    ["shown whole", 120, 280, 50],
    ["cut at the bottom", 250, 350, 100],
    ["below the view", 400, 480, 230],
    ["cut at the top", 80, 150, 30],
    ["above the view", -100, 0, -150],
    ["taller than the view, from below", 150, 500, 100],
    ["taller than the view, from above", 50, 400, 0],
  ])("%s", (_about, top, bottom, scrolled) => {
    expect(scrollToShow(50, { top: 100, bottom: 300 }, { top, bottom })).toBe(scrolled);
  });
});

/** A box of fields 100 high whose part lies `at` below its content's start. */
function laidOut(at: () => number) {
  const box = document.createElement("div");
  const part = document.createElement("div");
  box.append(part);
  document.body.replaceChildren(box);
  const rect = (top: number, height: number) => ({ top, bottom: top + height, height }) as DOMRect;
  box.getBoundingClientRect = () => rect(0, 100);
  part.getBoundingClientRect = () => rect(at() - box.scrollTop, 40);
  return { box, part, reveal: new FieldReveal(box) };
}

describe("the support fields brought into view", () => {
  it("come back once the loading catalogue is shown above them, then stay where the user puts them", () => {
    let at = 300;
    const { box, part, reveal } = laidOut(() => at);
    reveal.show(part, true);
    expect(box.scrollTop).toBe(240);
    at = 420;
    reveal.shown(true);
    expect(box.scrollTop).toBe(360);
    at = 500;
    reveal.shown(false);
    expect(box.scrollTop).toBe(440);
    box.scrollTop = 0;
    reveal.shown(false);
    expect(box.scrollTop).toBe(0);
  });

  it.each(["wheel", "pointerdown", "keydown", "focusin"])(
    "stay where a %s in the fields leaves them",
    (type) => {
      let at = 300;
      const { box, part, reveal } = laidOut(() => at);
      reveal.show(part, true);
      box.dispatchEvent(new Event(type));
      box.scrollTop = 10;
      at = 420;
      reveal.shown(false);
      expect(box.scrollTop).toBe(10);
    },
  );
});
