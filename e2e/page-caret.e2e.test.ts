/**
 * A press on the white page around the text, then typing, in the release program as users run
 * it (X pointer and keyboard only). The points are measured first in tellora-automation through
 * the same steps on the same window, where the page can also be read.
 */
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { editorText, eventually } from "./harness/ai-ui";
import { programEnd, ROOT, spawnProgram, startApp } from "./harness/app";
import { xdotool } from "./harness/pointer";
import {
  clickInWindow,
  documentShown,
  type Point,
  storedDocument,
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
const TITLE = "Satırlar";

/** The stored title and text of the only document. */
const stored = (dataHome: string): [string, string] => [
  storedDocument(dataHome).title,
  storedText(dataHome),
];

/** Where the user presses, then what they type there, and the text and title it leads to. */
const STEPS = [
  {
    spot: "band",
    keys: [],
    typed: "A ",
    text: `A ${LINES[0]}\n${LINES[1]}\n${LINES[2]}\n`,
  },
  {
    spot: "left",
    keys: [],
    typed: "B ",
    text: `A ${LINES[0]}\nB ${LINES[1]}\n${LINES[2]}\n`,
  },
  {
    spot: "right",
    keys: [],
    typed: " C",
    text: `A ${LINES[0]}\nB ${LINES[1]} C\n${LINES[2]}\n`,
  },
  {
    spot: "below",
    keys: [],
    typed: " D",
    text: `A ${LINES[0]}\nB ${LINES[1]} C\n${LINES[2]} D\n`,
  },
  { spot: "title", keys: ["End"], typed: " Son", text: null },
] as const;
const FINAL_TEXT = STEPS[3].text;
const FINAL_TITLE = `${TITLE} Son`;

/** The page point of each spot, measured on the page. */
const SPOTS = `
  const page = document.querySelector("#page-scroll .page").getBoundingClientRect();
  const rule = document.querySelector(".title-rule").getBoundingClientRect();
  const text = document.querySelector("#editor .ql-editor").getBoundingClientRect();
  const line = document.querySelectorAll("#editor .ql-editor p")[1].getBoundingClientRect();
  const title = document.getElementById("document-title").getBoundingClientRect();
  const lineMiddle = (line.top + line.bottom) / 2;
  return {
    band: { x: (text.left + text.right) / 2, y: (rule.bottom + text.top) / 2 },
    left: { x: (page.left + text.left) / 2, y: lineMiddle },
    right: { x: (text.right + page.right) / 2, y: lineMiddle },
    below: { x: (text.left + text.right) / 2, y: page.bottom - 12 },
    title: { x: title.left + 20, y: (title.top + title.bottom) / 2 },
  };`;

/** The user's steps in `window`; `locate` answers where a spot is, `check` runs after each step. */
async function userSteps(
  window: string,
  dataHome: string,
  locate: (spot: string) => Promise<Point>,
  check: (step: (typeof STEPS)[number]) => Promise<void>,
): Promise<void> {
  const click = async (spot: string) => clickInWindow(window, await locate(spot));
  await documentShown(dataHome);
  // The release program opens on the news section.
  await click("tab");
  for (const step of STEPS) {
    await click(step.spot);
    for (const key of step.keys) pressKeysInWindow(window, key);
    xdotool("type", "--delay", "40", step.typed);
    if (step.text !== null) await eventually(() => stored(dataHome)[1], step.text);
    else await eventually(() => stored(dataHome)[0], FINAL_TITLE);
    await check(step);
  }
}

describe("a press on the page around the text, in the release program", () => {
  const spots: Record<string, Point> = {};
  let size = "";

  it("measures the points in tellora-automation through the same steps", async () => {
    const dataHome = dataHomeWithLines(TITLE, LINES);
    const app = await startApp({ dataHome, newsSection: true });
    const { driver } = app;
    try {
      const window = mainWindowId();
      size = windowSize(window);
      const menu = await menuHeight(driver, size);
      const locate = async (spot: string) => {
        const point =
          spot === "tab"
            ? await driver.executeScript<Point>(
                `const tab = document.getElementById("tellora-tab").getBoundingClientRect();
                 return { x: tab.left + tab.width / 2, y: tab.top + tab.height / 2 };`,
              )
            : (await driver.executeScript<Record<string, Point>>(SPOTS))[spot]!;
        spots[spot] = { x: Math.round(point.x), y: Math.round(point.y + menu) };
        return spots[spot]!;
      };
      await userSteps(window, dataHome, locate, async (step) => {
        if (step.text !== null) expect(await editorText(driver)).toBe(step.text);
        else {
          expect(
            await driver.executeScript("return document.getElementById('document-title').value"),
          ).toBe(FINAL_TITLE);
        }
      });
    } finally {
      await app.stop();
    }
  });

  it("puts the caret in the text at the nearest place and keeps what the user types", async () => {
    expect(Object.keys(spots).length).toBe(6);
    const dataHome = dataHomeWithLines(TITLE, LINES);
    const program = spawnProgram({ dataHome, captureErrors: true });
    const ended = programEnd(program);
    const window = await programWindow(ended);
    expect(windowSize(window)).toBe(size);
    await userSteps(
      window,
      dataHome,
      async (spot) => spots[spot]!,
      async () => undefined,
    );
    const folder = join(ROOT, "e2e/artifacts");
    mkdirSync(folder, { recursive: true });
    screenshotDisplay(join(folder, "release-page-caret.png"));
    requestWindowClose(window);
    expect((await ended).code).toBe(0);
    expect(stored(dataHome)).toEqual([FINAL_TITLE, FINAL_TEXT]);
  });
});
