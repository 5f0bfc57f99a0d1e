/**
 * Replace-all in a long document in the real program: 6,000 matches in a text of 609,250
 * characters in 6,000 paragraphs, replaced from the find bar, then undone and redone with the
 * editor's buttons. Each is timed on the page from the click to the end of its handler, and to
 * the frame after it. Prints a table; fails only when the program does not change the text.
 * Needs an X display and a D-Bus session (tools/with-test-session provides both).
 */
import { loadavg } from "node:os";
import { afterAll, expect, it } from "vitest";
import { emptyAttribution } from "../web/src/model/attribution";
import {
  awaitStored,
  dataHomeWith,
  HEAD,
  median,
  openLarge,
  progress,
  row,
  setProgressLabel,
  workspaceOf,
} from "./harness/typing";
import type { RunningApp } from "../e2e/harness/app";

const PARAGRAPHS = 6_000;
const LENGTH = 609_250;
const ROUNDS = 5;
const QUERY = "gazeteci";
const REPLACEMENT = "muhabir";
const TARGET_MS = 300;

/** Paragraphs of one sentence each holding the query once, `LENGTH` units in all. */
function longText(): string {
  const base = `Sabah erkenden yola çıkan ${QUERY}, kasabanın eski çarşısında ilk tanığıyla buluştu.`;
  const room = LENGTH - PARAGRAPHS;
  const each = Math.floor(room / PARAGRAPHS);
  const longer = room - each * PARAGRAPHS;
  const paragraphs = Array.from({ length: PARAGRAPHS }, (_, index) =>
    `${base} Bölüm ${index + 1}`.padEnd(each + (index < longer ? 1 : 0), "."),
  );
  return `${paragraphs.join("\n")}\n`;
}

/** Clicks a control and answers the page's times: to the end of the click, to the next frame. */
const TIMED_CLICK = `
  const [id, done] = arguments;
  const start = performance.now();
  document.getElementById(id).click();
  const handled = performance.now();
  requestAnimationFrame(() => setTimeout(() =>
    done({ handledMs: handled - start, frameMs: performance.now() - start }), 0));`;

const TEXT_HAS = `return document.querySelector("#editor .ql-editor").textContent.includes(arguments[0]);`;

let app: RunningApp | undefined;

afterAll(async () => {
  await app?.stop();
});

it("replaces 6,000 matches in a 609,250-character document, undoes and redoes it", async () => {
  setProgressLabel("replace-all");
  const text = longText();
  expect(text.length).toBe(LENGTH);
  const loadBefore = loadavg().map((value) => value.toFixed(1));
  ({ app } = await openLarge(dataHomeWith(workspaceOf(text, emptyAttribution()))));
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 300_000 });
  await driver.executeScript(
    `document.getElementById("find-toggle").click();
     const field = (id, value) => {
       const input = document.getElementById(id);
       input.value = value;
       input.dispatchEvent(new Event("input"));
     };
     field("find-query", arguments[0]);
     field("replace-query", arguments[1]);`,
    QUERY,
    REPLACEMENT,
  );
  const figures = { replace: [] as number[][], undo: [] as number[][], redo: [] as number[][] };
  const timed = async (id: string, into: number[][], expectQuery: boolean) => {
    const { handledMs, frameMs } = await driver.executeAsyncScript<{
      handledMs: number;
      frameMs: number;
    }>(TIMED_CLICK, id);
    expect(await driver.executeScript<boolean>(TEXT_HAS, QUERY)).toBe(expectQuery);
    into.push([handledMs, frameMs]);
    await awaitStored(app!);
  };
  for (let round = 0; round < ROUNDS; round++) {
    progress(`round ${round + 1} of ${ROUNDS}`);
    await timed("replace-all", figures.replace, false);
    await timed("undo", figures.undo, true);
    await timed("redo", figures.redo, false);
    // Back to the original text for the next round, untimed.
    await driver.executeScript(`document.getElementById("undo").click();`);
    await awaitStored(app);
  }
  const column = (values: number[][], at: number) => values.map((pair) => pair[at]!);
  const lines = [
    "",
    `Replace-all of ${PARAGRAPHS.toLocaleString("en")} matches in ${LENGTH.toLocaleString("en")} ` +
      `characters, ${ROUNDS} rounds (target: each median under ${TARGET_MS} ms), ms:`,
    HEAD,
    ...(["replace", "undo", "redo"] as const).flatMap((step) => [
      row(`${step}: click → handled`, column(figures[step], 0)),
      row(`${step}: click → next frame`, column(figures[step], 1)),
    ]),
    `target: ${(["replace", "undo", "redo"] as const)
      .map((step) => `${step} ${median(column(figures[step], 1)) < TARGET_MS ? "met" : "missed"}`)
      .join(", ")} (click → next frame)`,
    `load average (1, 5, 15 min): ${loadBefore.join(", ")} before, ` +
      `${loadavg()
        .map((value) => value.toFixed(1))
        .join(", ")} after`,
  ];
  process.stdout.write(`${lines.join("\n")}\n\n`);
});
