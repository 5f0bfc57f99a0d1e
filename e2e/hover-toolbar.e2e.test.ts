/**
 * The word and concept toolbar over the text, driven with real X pointer input (xdotool): it
 * stands over the line above its target, so a drag on that line may start on it.
 */
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { WebDriver } from "selenium-webdriver";
import { afterEach, describe, expect, it } from "vitest";
import { eventually } from "./harness/ai-ui";
import { ROOT, startApp, type RunningApp } from "./harness/app";
import { dataHomeWithLines } from "./harness/seeded";
import { pressKeysInWindow, screenshotDisplay } from "./harness/page";
import { pause, pointerOf, xdotool } from "./harness/pointer";

const LINES = [
  "Birinci satırda birkaç kelime var.",
  "İkinci satırda yanlışlıkla seçilen sözler.",
  "Üçüncü satır burada biter.",
];
const ADDRESS = "https://ornek.example/sayfa";

type Rect = { left: number; top: number; right: number; bottom: number };
type Point = { x: number; y: number };

/** The page box of the `nth` word (from 0) of paragraph `line` (from 0). */
const wordBox = (driver: WebDriver, line: number, nth: number) =>
  driver.executeScript<Rect>(
    `const [line, nth] = arguments;
     const text = document.querySelectorAll("#editor .ql-editor p")[line].firstChild;
     const words = [...text.data.matchAll(/[\\p{L}]+/gu)];
     const range = document.createRange();
     range.setStart(text, words[nth].index);
     range.setEnd(text, words[nth].index + words[nth][0].length);
     return range.getBoundingClientRect().toJSON();`,
    line,
    nth,
  );

function shoot(name: string): void {
  mkdirSync(join(ROOT, "e2e/artifacts"), { recursive: true });
  screenshotDisplay(join(ROOT, "e2e/artifacts", name));
}

const selected = (driver: WebDriver) =>
  driver.executeScript<string>("return document.getSelection().toString()");

const TOOLBAR = ".word-target-tools";
const toolbarLabel = (driver: WebDriver) =>
  driver.executeScript<string | null>(
    `const tools = document.querySelector(arguments[0]);
     return tools.hidden ? null : tools.querySelector(".word-target-label").textContent;`,
    TOOLBAR,
  );

describe("the word and concept toolbar under the X pointer", () => {
  let app: RunningApp | undefined;

  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });

  async function onLines() {
    app = await startApp({ dataHome: dataHomeWithLines("Satırlar", LINES) });
    const { driver } = app;
    const pointer = await pointerOf(driver);
    await eventually(
      () => driver.executeScript("return document.querySelectorAll('#editor p').length"),
      3,
    );
    // Page pixels to the window's: the web view fills the window below the native menu bar.
    const geometry = xdotool("getwindowgeometry", pointer.window);
    const height = Number(/Geometry: \d+x(\d+)/.exec(geometry)![1]);
    const menu = height - (await driver.executeScript<number>("return window.innerHeight"));
    const moveTo = async ({ x, y }: Point) => {
      xdotool(
        "mousemove",
        "--window",
        pointer.window,
        String(Math.round(x)),
        String(Math.round(y + menu)),
      );
      await pause(60);
    };
    /** Presses at `from`, moves to `to` in steps and releases there, as a hand drags. */
    const drag = async (from: Point, to: Point) => {
      await moveTo(from);
      await pause(300);
      xdotool("mousedown", "1");
      for (let step = 1; step <= 8; step++) {
        await moveTo({
          x: from.x + ((to.x - from.x) * step) / 8,
          y: from.y + ((to.y - from.y) * step) / 8,
        });
      }
      xdotool("mouseup", "1");
      await pause(300);
    };
    return { driver, pointer, moveTo, drag };
  }

  it("lets a drag that starts on the toolbar select the words under it, and links those", async () => {
    const { driver, pointer, moveTo, drag } = await onLines();
    // A selection made by mistake: the first two words of the second line.
    const first = await wordBox(driver, 1, 0);
    const second = await wordBox(driver, 1, 1);
    const middle = (first.top + first.bottom) / 2;
    await drag({ x: first.left + 1, y: middle }, { x: second.right - 1, y: middle });
    await eventually(() => toolbarLabel(driver), "Kavram: İkinci satırda");

    // The toolbar stands over the line above; the drag starts on it, away from its buttons.
    const tools = await pointer.rectOf(TOOLBAR);
    const buttons = await driver.executeScript<Rect[]>(
      `return [...document.querySelectorAll(arguments[0] + " button")]
         .filter((button) => button.offsetParent !== null)
         .map((button) => button.getBoundingClientRect().toJSON());`,
      TOOLBAR,
    );
    const start = await wordBox(driver, 0, 0);
    const end = await wordBox(driver, 0, 2);
    const pressed = {
      x: start.left + 1,
      y: (Math.max(tools.y, start.top) + Math.min(tools.y + tools.height, start.bottom)) / 2,
    };
    const inside = (box: Rect, { x, y }: Point) =>
      x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
    expect(
      inside(
        {
          left: tools.x,
          top: tools.y,
          right: tools.x + tools.width,
          bottom: tools.y + tools.height,
        },
        pressed,
      ),
    ).toBe(true);
    expect(inside(start, pressed)).toBe(true);
    expect(buttons.some((button) => inside(button, pressed))).toBe(false);
    shoot("hover-toolbar-over-line.png");

    await drag(pressed, { x: end.right - 1, y: pressed.y });
    await eventually(() => selected(driver), "Birinci satırda birkaç");
    await eventually(() => toolbarLabel(driver), "Kavram: Birinci satırda birkaç");

    // The link box links the words the drag selected.
    await pointer.click("#toolbar .ql-link");
    await eventually(
      () =>
        driver.executeScript(
          "return document.querySelector('#editor .ql-tooltip.ql-editing') !== null",
        ),
      true,
    );
    xdotool("type", "--delay", "15", ADDRESS);
    xdotool("key", "Return");
    const links = () =>
      driver.executeScript(
        `return [...document.querySelectorAll("#editor .ql-editor a")]
           .map((link) => [link.textContent, link.getAttribute("href")]);`,
      );
    await eventually(links, [["Birinci satırda birkaç", ADDRESS]]);
    await moveTo({ x: end.right + 200, y: pressed.y + 200 });
  });

  it("stays away while the link box is open and comes back after it closed", async () => {
    const { driver, pointer, moveTo, drag } = await onLines();
    const first = await wordBox(driver, 1, 0);
    const second = await wordBox(driver, 1, 1);
    const middle = (first.top + first.bottom) / 2;
    await drag({ x: first.left + 1, y: middle }, { x: second.right - 1, y: middle });
    await eventually(() => toolbarLabel(driver), "Kavram: İkinci satırda");

    const linkBoxOpen = () =>
      driver.executeScript(
        "return document.querySelector('#editor .ql-tooltip.ql-editing:not(.ql-hidden)') !== null",
      );
    pressKeysInWindow(pointer.window, "ctrl+k");
    await eventually(linkBoxOpen, true);
    await eventually(() => toolbarLabel(driver), null);
    // Resting on words of the text, the pointer does not bring it back over the box.
    for (const [line, nth] of [
      [0, 1],
      [1, 1],
      [2, 0],
    ] as const) {
      const word = await wordBox(driver, line, nth);
      await moveTo({ x: word.left + 3, y: (word.top + word.bottom) / 2 });
      await pause(600);
      expect(await toolbarLabel(driver)).toBeNull();
    }
    shoot("hover-toolbar-link-box.png");

    // Closed, the box gives the text its selection back, and the toolbar shows it again.
    pressKeysInWindow(pointer.window, "Escape");
    await eventually(linkBoxOpen, false);
    await eventually(() => toolbarLabel(driver), "Kavram: İkinci satırda");
  });

  it("hides 220 ms after the pointer left the page, after a click or a drag out of it", async () => {
    const { driver, pointer, moveTo, drag } = await onLines();
    const geometry = xdotool("getwindowgeometry", pointer.window);
    const [left, top] = /Position: (\d+),(\d+)/.exec(geometry)!.slice(1).map(Number);
    const outside = async () => {
      // Past the window's right edge, on the bare X screen.
      xdotool("mousemove", String(left! + 1440 + 60), String(top! + 300));
      await pause(100);
    };

    const word = await wordBox(driver, 1, 2);
    const middle = (word.top + word.bottom) / 2;
    await pointer.clickAt(word.left + 3, middle);
    await eventually(() => toolbarLabel(driver), "Kelime: yanlışlıkla");
    shoot("hover-toolbar-word.png");
    await outside();
    await eventually(() => toolbarLabel(driver), null);

    // A drag released outside the window: the toolbar is not left behind for its selection.
    const last = await wordBox(driver, 2, 0);
    const lastMiddle = (last.top + last.bottom) / 2;
    await drag({ x: last.left + 1, y: lastMiddle }, { x: 1440 + 60, y: lastMiddle });
    await eventually(() => selected(driver), LINES[2]);
    await eventually(() => toolbarLabel(driver), null);
  });
});
