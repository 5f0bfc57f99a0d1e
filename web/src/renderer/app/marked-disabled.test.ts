// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { markDisabled, movesList, refuseWhileMarked } from "./marked-disabled";

const key = (key: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey", boolean>> = {}) =>
  new KeyboardEvent("keydown", { key, cancelable: true, ...mods });

describe("a marked select's keys", () => {
  it.each([
    ["ArrowDown", {}, true],
    ["ArrowDown", { altKey: true }, true],
    ["End", {}, true],
    ["Enter", {}, true],
    [" ", {}, true],
    ["ş", {}, true],
    ["Tab", {}, false],
    ["Escape", {}, false],
    ["w", { ctrlKey: true }, false],
    ["d", { altKey: true }, false],
    ["F10", {}, false],
    ["Shift", {}, false],
  ] as const)("%s %j moves the list: %s", (name, mods, moves) => {
    expect(movesList(key(name, mods))).toBe(moves);
    const select = document.createElement("select");
    refuseWhileMarked(select);
    markDisabled(select, true);
    const event = key(name, mods);
    select.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(moves);
    markDisabled(select, false);
    const free = key(name, mods);
    select.dispatchEvent(free);
    expect(free.defaultPrevented).toBe(false);
  });
});

describe("a marked button", () => {
  it("takes no press, nor the submission Enter in a field makes with it, until unmarked", () => {
    document.body.innerHTML = `<form><input><button type="submit">Ara</button></form>`;
    const form = document.querySelector("form")!;
    const press = document.querySelector("button")!;
    refuseWhileMarked(press);
    const pressed = vi.fn();
    const submitted = vi.fn((event: Event) => event.preventDefault());
    press.addEventListener("click", pressed);
    form.addEventListener("submit", submitted);
    markDisabled(press, true);
    press.click();
    expect([pressed.mock.calls.length, submitted.mock.calls.length]).toEqual([0, 0]);
    markDisabled(press, false);
    press.click();
    expect([pressed.mock.calls.length, submitted.mock.calls.length]).toEqual([1, 1]);
  });
});
