/**
 * The pointer as a person uses it: X pointer input sent with xdotool to tellora-automation's
 * window. The page is read over WebDriver only to find where to click.
 */
import { execFileSync } from "node:child_process";
import type { WebDriver } from "selenium-webdriver";
import { eventually } from "./ai-ui";
import { mainWindowId } from "./page";

type Rect = { x: number; y: number; width: number; height: number };

export function xdotool(...args: string[]): string {
  return execFileSync("xdotool", args, { encoding: "utf8", timeout: 10_000 });
}

/** The shown X windows of the process `pid`, its popups included. */
export function windowsOf(pid: number): string[] {
  try {
    return xdotool("search", "--onlyvisible", "--pid", String(pid)).trim().split("\n");
  } catch {
    return []; // xdotool fails when nothing matches
  }
}

export const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** The program's window at 1440 × 960, and the pointer's way into it. */
export async function pointerOf(driver: WebDriver) {
  const window = mainWindowId();
  xdotool("windowsize", "--sync", window, "1440", "960");
  await eventually(() => driver.executeScript("return window.outerWidth"), 1440);
  const rectOf = (selector: string) =>
    driver.executeScript<Rect>(
      "return document.querySelector(arguments[0]).getBoundingClientRect().toJSON()",
      selector,
    );
  /**
   * Clicks `count` times at a point of the page (page pixels), as X pointer input; answers the
   * moment of the first press on the monotonic clock (process.hrtime's, in nanoseconds).
   */
  const clickAt = async (x: number, y: number, count = 1): Promise<bigint> => {
    // The web view fills the window below the native menu bar.
    const geometry = xdotool("getwindowgeometry", window);
    const height = Number(/Geometry: \d+x(\d+)/.exec(geometry)![1]);
    const top = height - (await driver.executeScript<number>("return window.innerHeight"));
    const [sx, sy] = [String(Math.round(x)), String(Math.round(y + top))];
    xdotool("mousemove", "--window", window, sx, sy);
    await pause(200);
    const pressed = process.hrtime.bigint();
    xdotool("click", "--repeat", String(count), "--delay", "120", "1");
    await pause(500);
    return pressed;
  };
  /** Where the first element matching `selector` stands on the X display, in its pixels. */
  const screenRectOf = async (selector: string): Promise<Rect> => {
    const geometry = xdotool("getwindowgeometry", window);
    const [left, top] = /Position: (\d+),(\d+)/.exec(geometry)!.slice(1).map(Number);
    const height = Number(/Geometry: \d+x(\d+)/.exec(geometry)![1]);
    const menu = height - (await driver.executeScript<number>("return window.innerHeight"));
    const rect = await rectOf(selector);
    return { ...rect, x: rect.x + left!, y: rect.y + top! + menu };
  };
  /** Clicks the first element matching `selector`, near its left end on wide ones. */
  const click = async (selector: string, count = 1) => {
    const rect = await rectOf(selector);
    return clickAt(rect.x + Math.min(rect.width / 2, 40), rect.y + rect.height / 2, count);
  };
  return { window, click, clickAt, rectOf, screenRectOf };
}

/**
 * Opens the list `selector` of the program `pid` with the pointer and clicks its entry of
 * `value` in the popup, a window of its own that shows every option and group label, hidden
 * ones too, in rows of one height. `hovering` runs while the pointer rests on the entry.
 */
export async function chooseInList(
  driver: WebDriver,
  pid: number,
  selector: string,
  value: string,
  hovering: () => void = () => undefined,
): Promise<void> {
  const pointer = await pointerOf(driver);
  const before = new Set(windowsOf(pid));
  await pointer.click(selector);
  let popup: string | undefined;
  await eventually(() => {
    popup = windowsOf(pid).find((window) => !before.has(window));
    return popup !== undefined;
  }, true);
  const [row, rows] = await driver.executeScript<[number, number]>(
    `const entries = [...document.querySelectorAll(arguments[0] + " option, " + arguments[0] + " optgroup")];
     return [entries.findIndex((entry) => entry.value === arguments[1]), entries.length];`,
    selector,
    value,
  );
  const geometry = xdotool("getwindowgeometry", popup!);
  const [, left, top] = /Position: (\d+),(\d+)/.exec(geometry)!.map(Number);
  const [, width, height] = /Geometry: (\d+)x(\d+)/.exec(geometry)!.map(Number);
  const y = top! + ((row + 0.5) * height!) / rows;
  xdotool("mousemove", String(left! + Math.round(width! / 3)), String(Math.round(y)));
  await pause(300);
  hovering();
  xdotool("click", "1");
}
