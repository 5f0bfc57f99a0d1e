// Records what page code asks of the engine's layout: each of these makes WebKit style and lay
// out the page at once, in the middle of a script, instead of in its next frame.

import { vi } from "vitest";

const ELEMENT_GETTERS = [
  "clientWidth",
  "clientHeight",
  "clientTop",
  "clientLeft",
  "scrollWidth",
  "scrollHeight",
  "scrollTop",
  "scrollLeft",
] as const;
const HTML_ELEMENT_GETTERS = [
  "offsetWidth",
  "offsetHeight",
  "offsetTop",
  "offsetLeft",
  "offsetParent",
  "innerText",
] as const;
const ELEMENT_METHODS = ["getBoundingClientRect", "getClientRects", "scrollIntoView"] as const;

/** Spies on every layout read; answers the names read so far, in order. */
export function recordLayoutReads(): () => string[] {
  const reads: string[] = [];
  const spyOnGetter = (prototype: object, name: string) => {
    if (Object.getOwnPropertyDescriptor(prototype, name)?.get === undefined) return;
    vi.spyOn(prototype as Record<string, unknown>, name, "get").mockImplementation(() => {
      reads.push(name);
      return 0;
    });
  };
  for (const name of ELEMENT_GETTERS) spyOnGetter(Element.prototype, name);
  for (const name of HTML_ELEMENT_GETTERS) spyOnGetter(HTMLElement.prototype, name);
  for (const name of ELEMENT_METHODS) {
    // jsdom lacks some of them; code that called one would fail there anyway.
    const original = Element.prototype[name] as ((...args: unknown[]) => unknown) | undefined;
    if (original === undefined) continue;
    vi.spyOn(
      Element.prototype as unknown as Record<string, () => unknown>,
      name,
    ).mockImplementation(function (this: Element, ...args: unknown[]) {
      reads.push(name);
      return original.apply(this, args);
    });
  }
  const computed = window.getComputedStyle.bind(window);
  vi.spyOn(window, "getComputedStyle").mockImplementation((element, pseudo) => {
    reads.push("getComputedStyle");
    return computed(element, pseudo);
  });
  return () => [...reads];
}
