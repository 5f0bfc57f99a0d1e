/**
 * Where typed keys go after a press beside the text: on the editor's tab, the status bar, the
 * ruler and the bare sidebar in the release program as users run it (X pointer and keyboard
 * only; the points are measured first in tellora-automation through the same steps on the same
 * window, where the page can also be read), and with the link box open.
 */
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { WebDriver } from "selenium-webdriver";
import { describe, expect, it } from "vitest";
import { editorText, eventually } from "./harness/ai-ui";
import { programEnd, ROOT, spawnProgram, startApp } from "./harness/app";
import { pause, pointerOf, xdotool } from "./harness/pointer";
import {
  clickInWindow,
  documentShown,
  type Point,
  storedText,
  windowSize,
  menuHeight,
} from "./harness/release-steps";
import { dataHomeWithLines } from "./harness/seeded";
import {
  mainWindowId,
  pressKeysInWindow,
  programWindow,
  requestWindowClose,
  screenshotDisplay,
} from "./harness/page";

const LINES = ["Birinci satır.", "İkinci satır burada.", "Üçüncü satır."];

const ARTIFACTS = join(ROOT, "e2e/artifacts");

/**
 * Where the user presses, then what they type, and the text it leads to. The first key goes to
 * the end of a text the user has not placed a caret in; later ones follow the caret the user
 * placed: at the end of the first line through every press on the chrome, then at the end of
 * the second, pressed with a key typed before the button came up, through a visit to the news.
 */
const STEPS = [
  { spot: "tab", typed: "A", text: `${LINES[0]}\n${LINES[1]}\n${LINES[2]}A\n` },
  { spot: "firstLineEnd", typed: "B", text: `${LINES[0]}B\n${LINES[1]}\n${LINES[2]}A\n` },
  { spot: "wordCount", typed: "C", text: `${LINES[0]}BC\n${LINES[1]}\n${LINES[2]}A\n` },
  { spot: "ruler", typed: "D", text: `${LINES[0]}BCD\n${LINES[1]}\n${LINES[2]}A\n` },
  { spot: "sidebar", typed: "E", text: `${LINES[0]}BCDE\n${LINES[1]}\n${LINES[2]}A\n` },
  // Typed before the button comes up, as a quick typist does.
  {
    spot: "secondLineEnd",
    typed: "G",
    held: true,
    text: `${LINES[0]}BCDE\n${LINES[1]}G\n${LINES[2]}A\n`,
  },
  { spot: "newsTab", typed: null, text: null },
  { spot: "tab", typed: "F", text: `${LINES[0]}BCDE\n${LINES[1]}GF\n${LINES[2]}A\n` },
] as const;
const FINAL_TEXT = STEPS[7].text;

/** The page point of each spot, measured on the page. */
const SPOTS = `
  const middle = (id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    return { x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 };
  };
  const lineEnd = (n) => {
    const line = document.querySelectorAll("#editor .ql-editor p")[n].getBoundingClientRect();
    return { x: line.right - 10, y: (line.top + line.bottom) / 2 };
  };
  const list = document.getElementById("document-list").getBoundingClientRect();
  const entry = document.querySelector("#document-list .document-item").getBoundingClientRect();
  return {
    tab: middle("tellora-tab"),
    newsTab: middle("gazetto-tab"),
    firstLineEnd: lineEnd(0),
    secondLineEnd: lineEnd(1),
    wordCount: middle("word-count"),
    ruler: middle("page-ruler"),
    sidebar: { x: (list.left + list.right) / 2, y: (entry.bottom + list.bottom) / 2 },
  };`;

/** The user's steps in `window`; `locate` answers where a spot is, `check` runs after each. */
async function userSteps(
  window: string,
  dataHome: string,
  locate: (spot: string) => Promise<Point>,
  check: (step: (typeof STEPS)[number]) => Promise<void>,
): Promise<void> {
  await documentShown(dataHome);
  for (const step of STEPS) {
    const point = await locate(step.spot);
    if ("held" in step) {
      xdotool("mousemove", "--window", window, String(point.x), String(point.y), "mousedown", "1");
      await pause(300);
    } else await clickInWindow(window, point);
    if (step.typed !== null) {
      xdotool("type", "--delay", "40", step.typed);
      await eventually(() => storedText(dataHome), step.text);
    }
    if ("held" in step) {
      xdotool("mouseup", "1");
      await pause(300);
    }
    await check(step);
  }
}

describe("keys typed after a press on the editor's tab or chrome, in the release program", () => {
  const spots: Record<string, Point> = {};
  let size = "";

  it("measures the points in tellora-automation through the same steps", async () => {
    const dataHome = dataHomeWithLines("Satırlar", LINES);
    const app = await startApp({ dataHome, newsSection: true });
    const { driver } = app;
    try {
      const window = mainWindowId();
      size = windowSize(window);
      const menu = await menuHeight(driver, size);
      const locate = async (spot: string) => {
        const point = (await driver.executeScript<Record<string, Point>>(SPOTS))[spot]!;
        spots[spot] = { x: Math.round(point.x), y: Math.round(point.y + menu) };
        return spots[spot]!;
      };
      await userSteps(window, dataHome, locate, async (step) => {
        if (step.text !== null) expect(await editorText(driver)).toBe(step.text);
        if (step.spot !== "newsTab") {
          expect(await driver.executeScript("return document.activeElement.className")).toBe(
            "ql-editor",
          );
        }
      });
    } finally {
      await app.stop();
    }
  });

  it("sends what the user types to the caret and stores it", async () => {
    expect(Object.keys(spots).length).toBe(7);
    const dataHome = dataHomeWithLines("Satırlar", LINES);
    const program = spawnProgram({ dataHome, captureErrors: true });
    const ended = programEnd(program);
    try {
      const window = await programWindow(ended);
      expect(windowSize(window)).toBe(size);
      await userSteps(
        window,
        dataHome,
        async (spot) => spots[spot]!,
        async () => undefined,
      );
      mkdirSync(ARTIFACTS, { recursive: true });
      screenshotDisplay(join(ARTIFACTS, "release-keyboard-home.png"));
      requestWindowClose(window);
      expect((await ended).code).toBe(0);
      expect(storedText(dataHome)).toBe(FINAL_TEXT);
    } finally {
      // A failed step leaves the program running, and the next cases would find its window.
      program.kill("SIGKILL");
    }
  });
});

/** A point of the element `selector` that no control covers, found along its middle line. */
const BARE_POINT = `
  const part = document.querySelector(arguments[0]);
  const box = part.getBoundingClientRect();
  const y = (box.top + box.bottom) / 2;
  for (let x = box.right - 4; x > box.left; x -= 4) {
    const hit = document.elementFromPoint(x, y);
    if (hit && part.contains(hit) && !hit.closest("button, input, select, label, [tabindex], .ql-picker")) {
      return { x, y };
    }
  }
  return null;`;

describe("keys typed after the other presses beside the text", () => {
  it("reach the text after a press on a document, the toolbar's strip or the tab strip, and the tabs keep their keys", async () => {
    const app = await startApp({ dataHome: dataHomeWithLines("Satırlar", LINES) });
    const { driver } = app;
    try {
      const pointer = await pointerOf(driver);
      const focused = () =>
        driver.executeScript<string>(
          "return document.activeElement.id || document.activeElement.className",
        );
      const shown = () =>
        driver.executeScript<boolean>("return !document.getElementById('workspace').hidden");
      const pressBare = async (selector: string) => {
        const point = await driver.executeScript<Point | null>(BARE_POINT, selector);
        expect([selector, point]).not.toEqual([selector, null]);
        await pointer.clickAt(point!.x, point!.y);
      };
      await pointer.click("#new-document");
      await eventually(
        () => driver.executeScript("return document.querySelectorAll('.document-item').length"),
        2,
      );
      // The other document, chosen with the pointer: the keys go to the end of its text.
      await pointer.click(".document-item:not(.is-active)");
      let text = `${LINES.join("\n")}`;
      const typeAndSee = async (key: string) => {
        xdotool("type", key);
        text += key;
        await eventually(() => editorText(driver), `${text}\n`);
      };
      await typeAndSee("Y");
      for (const selector of [
        "#format-bar",
        "#desktop-sections",
        ".sidebar-heading",
        ".local-note",
      ]) {
        await pressBare(selector);
        expect([selector, await focused()]).toEqual([selector, "ql-editor"]);
        await typeAndSee("Z");
      }
      // Pressed with the pointer, the editor's tab keeps the focus for the tab list's keys;
      // what the user types then still goes to the text.
      await pointer.click("#tellora-tab");
      expect([await focused(), await shown()]).toEqual(["tellora-tab", true]);
      for (const [key, tab, editor] of [
        ["Left", "gazetto-tab", false],
        ["End", "tellora-tab", true],
        ["Home", "gazetto-tab", false],
        ["Right", "tellora-tab", true],
      ] as const) {
        xdotool("key", key);
        await eventually(async () => [await focused(), await shown()], [tab, editor]);
      }
      await typeAndSee("W");
      await eventually(() => storedText(app.dataHome, "Satırlar"), `${text}\n`);
      // A field keeps the keys it holds through a press beside the text.
      await pointer.click("#document-title");
      xdotool("key", "End");
      await pointer.click("#word-count");
      xdotool("type", "T");
      await eventually(async () => {
        const title = await driver.executeScript(
          "return document.getElementById('document-title').value",
        );
        return [title, await focused()];
      }, ["SatırlarT", "document-title"]);
      mkdirSync(ARTIFACTS, { recursive: true });
      screenshotDisplay(join(ARTIFACTS, "keyboard-home-neighbours.png"));
    } finally {
      await app.stop();
    }
  });
});

describe("a key typed before the pointer's button comes up", () => {
  // The way back to the text by a key on the editor's tab is among the steps above; this is
  // the way back by a press on the bare sidebar.
  it("leaves the caret the press placed for a press beside the text after the news", async () => {
    const app = await startApp({ dataHome: dataHomeWithLines("Satırlar", LINES) });
    const { driver } = app;
    try {
      const pointer = await pointerOf(driver);
      const lines = [...LINES];
      const typeAndSee = async (key: string, line: number) => {
        xdotool("type", key);
        lines[line] += key;
        await eventually(() => editorText(driver), `${lines.join("\n")}\n`);
      };
      // The first key goes to the end of the text: the page keeps that caret.
      await documentShown(app.dataHome);
      await pointer.click("#tellora-tab");
      await typeAndSee("A", 2);
      // A press at the second line's end, and a key before the button comes up.
      const box = await pointer.screenRectOf("#editor .ql-editor p:nth-child(2)");
      const [x, y] = [box.x + box.width - 10, box.y + box.height / 2].map(Math.round);
      xdotool("mousemove", String(x), String(y), "mousedown", "1");
      await pause(300);
      await typeAndSee("G", 1);
      xdotool("mouseup", "1");
      await pause(300);
      await pointer.click("#gazetto-tab");
      await pointer.click("#tellora-tab");
      const list = await pointer.rectOf("#document-list");
      const entry = await pointer.rectOf("#document-list .document-item");
      const below = (entry.y + entry.height + list.y + list.height) / 2;
      await pointer.clickAt(list.x + list.width / 2, below);
      await typeAndSee("H", 1);
      expect(lines).toEqual([LINES[0], `${LINES[1]}GH`, `${LINES[2]}A`]);
      await eventually(() => storedText(app.dataHome), `${lines.join("\n")}\n`);
    } finally {
      await app.stop();
    }
  });
});

/** The focused element, the link box's state and the selected text. */
const PAGE_STATE = `
  const box = document.querySelector("#editor .ql-tooltip");
  return {
    focus: document.activeElement.id || document.activeElement.className,
    linkBox: box.classList.contains("ql-editing") && !box.classList.contains("ql-hidden"),
  };`;

const pageState = (driver: WebDriver) =>
  driver.executeScript<{ focus: string; linkBox: boolean }>(PAGE_STATE);

describe("a press outside the open link box", () => {
  it("closes it as Escape does and leaves the keys where the press put them", async () => {
    const lines = Array.from({ length: 12 }, (_, i) => `Satır ${i + 1} burada.`);
    const app = await startApp({ dataHome: dataHomeWithLines("Bağlantı", lines) });
    const { driver } = app;
    try {
      const pointer = await pointerOf(driver);
      const line = (n: number) => pointer.rectOf(`#editor .ql-editor p:nth-child(${n})`);
      const page = await pointer.rectOf("#page-scroll .page");
      const beside = async (n: number, x: (line: { x: number }) => number) => {
        const box = await line(n);
        return pointer.clickAt(x(box), box.y + box.height / 2);
      };
      type Typed = (before: string, after: string) => boolean;
      const at: Record<string, Typed> = {
        // Somewhere in the line pressed.
        press: (before, after) => after.replace("Q", "") === before && after !== before,
        start: (before, after) => after === `Q${before}`,
        // The marked word, which Escape leaves marked, makes way for the key.
        word: (before, after) => after === before.replace("Satır", "Q"),
      };
      /** Where each press goes, then the line the next key goes to and how; the title keeps it. */
      const presses = [
        { where: "text", press: () => beside(10, (box) => box.x + 30), line: 10, typed: at.press },
        { where: "margin", press: () => beside(9, () => page.x + 20), line: 9, typed: at.start },
        { where: "title", press: () => pointer.click("#document-title") },
        { where: "word count", press: () => pointer.click("#word-count"), line: 3, typed: at.word },
      ];
      for (const each of presses) {
        const word = await line(3);
        await pointer.clickAt(word.x + 15, word.y + word.height / 2, 2);
        pressKeysInWindow(pointer.window, "ctrl+k");
        await eventually(async () => (await pageState(driver)).linkBox, true);
        await each.press();
        const focus = each.line === undefined ? "document-title" : "ql-editor";
        expect([each.where, await pageState(driver)]).toEqual([
          each.where,
          { focus, linkBox: false },
        ]);
        if (each.line === undefined) continue;
        const lineText = () =>
          driver.executeScript<string>(
            `return document.querySelectorAll("#editor .ql-editor p")[arguments[0]].textContent`,
            each.line! - 1,
          );
        const before = await lineText();
        xdotool("type", "Q");
        await eventually(async () => each.typed!(before, await lineText()), true);
        xdotool("key", "BackSpace");
        await eventually(async () => (await lineText()).includes("Q"), false);
      }
      const shownText = await editorText(driver);
      await eventually(() => storedText(app.dataHome), shownText);
      mkdirSync(ARTIFACTS, { recursive: true });
      screenshotDisplay(join(ARTIFACTS, "link-box-press.png"));
    } finally {
      await app.stop();
    }
  });
});

describe("a press in a margin of a scrolled document", () => {
  it("keeps the view still, extends with Shift and selects by a drag", async () => {
    const lines = Array.from({ length: 80 }, (_, i) => `Satır ${i + 1} yazının ortasında.`);
    const app = await startApp({ dataHome: dataHomeWithLines("Uzun", lines) });
    const { driver } = app;
    try {
      const pointer = await pointerOf(driver);
      const page = await pointer.rectOf("#page-scroll .page");
      const first = await pointer.rectOf("#editor .ql-editor p");
      // The caret stays at the top while the wheel takes the view to the middle.
      await pointer.clickAt(first.x + 2, first.y + first.height / 2);
      xdotool("click", "--repeat", "12", "--delay", "60", "5");
      const view = () =>
        driver.executeScript<{ scrollTop: number; lines: number[] }>(
          `const lines = [...document.querySelectorAll("#editor .ql-editor p")];
           return { scrollTop: document.getElementById("page-scroll").scrollTop,
                    lines: lines.map((line) => Math.round(line.getBoundingClientRect().top)) };`,
        );
      // A loaded engine is still scrolling by the wheel's clicks for a while after they came.
      let before = await view();
      for (let still = 0, reads = 0; still < 3 && reads < 50; reads++) {
        await pause(200);
        const now = await view();
        still = now.scrollTop === before.scrollTop ? still + 1 : 0;
        before = now;
      }
      expect(before.scrollTop).toBeGreaterThan(300);
      const scroller = await pointer.rectOf("#page-scroll");
      // Lines well inside the view, by number from 1.
      const shown = before.lines.findIndex((top) => top > scroller.y + scroller.height / 3) + 1;
      const middleOf = (n: number) => before.lines[n - 1]! + first.height / 2;
      const selection = () =>
        driver.executeScript<string>("return document.getSelection().toString()");

      await pointer.clickAt(page.x + 15, middleOf(shown));
      expect(await view()).toEqual(before);
      xdotool("type", "X");
      const withX = lines.map((line, i) => (i === shown - 1 ? `X${line}` : line)).join("\n");
      await eventually(() => editorText(driver), `${withX}\n`);
      await eventually(() => storedText(app.dataHome), `${withX}\n`);
      const typed = await view();

      // Shift with a press beside a later line: from the caret to the end of that line.
      xdotool("keydown", "shift");
      await pointer.clickAt(page.x + page.width - 15, middleOf(shown + 2));
      xdotool("keyup", "shift");
      expect(await selection()).toBe([lines[shown - 1], lines[shown], lines[shown + 1]].join("\n"));
      expect(await view()).toEqual(typed);

      // A drag from the left margin beside one line to the right margin beside the next.
      const scrollBefore = typed.scrollTop;
      // The drag is X input on the screen, where the page's points lie by the window's place.
      const screen = await pointer.screenRectOf("#page-scroll");
      const at = (x: number, line: number) => [
        String(Math.round(x + screen.x - scroller.x)),
        String(Math.round(middleOf(line) + screen.y - scroller.y)),
      ];
      xdotool("mousemove", ...at(page.x + 15, shown + 4));
      xdotool("mousedown", "1");
      await pause(200);
      xdotool("mousemove", ...at(page.x + page.width / 2, shown + 5));
      await pause(200);
      xdotool("mousemove", ...at(page.x + page.width - 15, shown + 5));
      await pause(200);
      xdotool("mouseup", "1");
      await pause(300);
      expect(await selection()).toBe([lines[shown + 3], lines[shown + 4]].join("\n"));
      expect((await view()).scrollTop).toBe(scrollBefore);
      mkdirSync(ARTIFACTS, { recursive: true });
      screenshotDisplay(join(ARTIFACTS, "margin-drag.png"));
    } finally {
      await app.stop();
    }
  });
});
