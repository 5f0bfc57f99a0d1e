/**
 * Delete at the end of a list item, a heading and a quotation, each followed by an empty line,
 * in the release program as users run it (X pointer and keyboard only): each keeps its format.
 * The points are measured first in tellora-automation through the same steps, where the page
 * can also be read.
 */
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { eventually } from "./harness/ai-ui";
import { programEnd, spawnProgram, startApp } from "./harness/app";
import { SCREENSHOTS } from "./harness/help-ui";
import {
  mainWindowId,
  pressKeysInWindow,
  programWindow,
  requestWindowClose,
  screenshotDisplay,
} from "./harness/page";
import { pause, xdotool } from "./harness/pointer";
import { menuHeight, type Point, storedDocument, windowSize } from "./harness/release-steps";
import { dataHomeWithOps } from "./harness/seeded";

const SEEDED = [
  { insert: "Madde" },
  { insert: "\n", attributes: { list: "bullet" } },
  { insert: "\nBaşlık" },
  { insert: "\n", attributes: { header: 2 } },
  { insert: "\nAlıntı" },
  { insert: "\n", attributes: { blockquote: true } },
  { insert: "\nSon\n" },
];
const JOINED = [
  { insert: "Madde" },
  { insert: "\n", attributes: { list: "bullet" } },
  { insert: "Başlık" },
  { insert: "\n", attributes: { header: 2 } },
  { insert: "Alıntı" },
  { insert: "\n", attributes: { blockquote: true } },
  { insert: "Son\n" },
];
// From the first line: the end of each formatted line, then Delete (Ctrl+Delete once).
const KEYS = ["End", "Delete", "Down", "End", "Delete", "Down", "End", "ctrl+Delete"];

const storedOps = (dataHome: string) => storedDocument(dataHome).delta.ops;

/**
 * The user's steps: the editor's tab, a press on the list item, then the keys; `locate`
 * answers where a spot is, once the steps before it are done.
 */
async function userSteps(
  window: string,
  dataHome: string,
  locate: (spot: string) => Promise<Point>,
) {
  // The page stores the document once it has shown it; keys before could reach a page starting.
  await eventually(() => storedDocument(dataHome).attribution !== undefined, true);
  for (const spot of ["tab", "item"]) {
    const { x, y } = await locate(spot);
    xdotool("mousemove", "--window", window, String(x), String(y));
    xdotool("click", "1");
    await pause(500);
  }
  for (const key of KEYS) pressKeysInWindow(window, key);
  await eventually(() => storedOps(dataHome), JOINED);
}

describe("Delete at the end of a formatted line, in the release program", () => {
  const points: Record<string, Point> = {};
  let size = "";

  it("keeps each line's format in tellora-automation, where the points are measured", async () => {
    const dataHome = dataHomeWithOps("Biçimler", SEEDED);
    const app = await startApp({ dataHome, newsSection: true });
    const { driver } = app;
    try {
      const window = mainWindowId();
      size = windowSize(window);
      const menu = await menuHeight(driver, size);
      const locate = async (spot: string) => {
        const { x, y } = await driver.executeScript<Point>(
          `const rect = arguments[0] === "tab"
             ? document.getElementById("tellora-tab").getBoundingClientRect()
             : document.querySelector("#editor .ql-editor li").getBoundingClientRect();
           return { x: rect.left + rect.width / 2, y: (rect.top + rect.bottom) / 2 };`,
          spot,
        );
        points[spot] = { x: Math.round(x), y: Math.round(y + menu) };
        return points[spot]!;
      };
      await userSteps(window, dataHome, locate);
      expect(
        await driver.executeScript(
          `return [...document.querySelectorAll("#editor .ql-editor > *")].map(
             (line) => line.tagName + " " + line.textContent);`,
        ),
      ).toEqual(["OL Madde", "H2 Başlık", "BLOCKQUOTE Alıntı", "P Son"]);
      expect(
        await driver.executeScript(`return document.querySelector("#editor li").dataset.list`),
      ).toBe("bullet");
    } finally {
      await app.stop();
    }
  });

  it("keeps each line's format as users run the program", async () => {
    expect(Object.keys(points)).toHaveLength(2);
    const dataHome = dataHomeWithOps("Biçimler", SEEDED);
    const program = spawnProgram({ dataHome, captureErrors: true });
    const ended = programEnd(program);
    const window = await programWindow(ended);
    expect(windowSize(window)).toBe(size);
    await userSteps(window, dataHome, async (spot) => points[spot]!);
    screenshotDisplay(join(SCREENSHOTS, "tellora-line-end-delete.png"));
    requestWindowClose(window);
    expect((await ended).code).toBe(0);
    expect(storedOps(dataHome)).toEqual(JOINED);
  });
});
