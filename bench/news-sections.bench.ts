/**
 * How soon the window switches between the editor and the news section while the editor
 * holds a document of 2,000,000 characters: from a click on a tab to the frame after the
 * switch. Leaving the editor also keeps the place in the text for a news article. Prints the
 * medians of 10 switches each way against the target and never fails on a time. Needs an X
 * display and a D-Bus session (tools/with-test-session).
 */
import { loadavg } from "node:os";
import { afterAll, expect, it } from "vitest";
import { emptyAttribution } from "../web/src/model/attribution";
import { MAX_TEXT } from "../web/src/model/document-codec";
import {
  dataHomeWith,
  documentText,
  HEAD,
  openLarge,
  progress,
  row,
  setProgressLabel,
  workspaceOf,
  SETTLE,
} from "./harness/typing";
import type { RunningApp } from "../e2e/harness/app";

const SWITCHES = 10;
const TARGET_MS = 50;

/** Clicks a tab and answers the time to the frame after the switch. */
const SWITCH = `
  const [id, done] = [arguments[0], arguments[arguments.length - 1]];
  const started = performance.now();
  document.getElementById(id).click();
  const handled = performance.now() - started;
  requestAnimationFrame(() => setTimeout(() => done([handled, performance.now() - started]), 0));`;

let app: RunningApp | undefined;

afterAll(async () => {
  await app?.stop();
});

it("switches sections beside a document of 2,000,000 characters", async () => {
  setProgressLabel("news-sections");
  const text = documentText(MAX_TEXT);
  ({ app } = await openLarge(dataHomeWith(workspaceOf(text, emptyAttribution()))));
  const { driver } = app;
  const toNews: Array<[number, number]> = [];
  const toEditor: Array<[number, number]> = [];
  for (let round = 0; round < SWITCHES; round++) {
    progress(`switch ${round + 1} of ${SWITCHES}`);
    await driver.executeAsyncScript(SETTLE);
    toNews.push(await driver.executeAsyncScript<[number, number]>(SWITCH, "gazetto-tab"));
    await driver.executeAsyncScript(SETTLE);
    toEditor.push(await driver.executeAsyncScript<[number, number]>(SWITCH, "tellora-tab"));
  }
  const shown = await driver.executeScript<boolean[]>(
    `return ["workspace", "gazetto"].map((id) => document.getElementById(id).hidden);`,
  );
  expect(shown).toEqual([false, true]);
  console.log(
    [
      "",
      `Section switch beside a document of ${MAX_TEXT.toLocaleString("en")} characters, ms (target ${TARGET_MS}):`,
      HEAD,
      row(
        `editor → news, click → next frame (${SWITCHES})`,
        toNews.map(([, f]) => f),
      ),
      row(
        `news → editor, click → next frame (${SWITCHES})`,
        toEditor.map(([, f]) => f),
      ),
      row(
        `editor → news, the page's handler (${SWITCHES})`,
        toNews.map(([h]) => h),
      ),
      row(
        `news → editor, the page's handler (${SWITCHES})`,
        toEditor.map(([h]) => h),
      ),
      `load average (1, 5, 15 min): ${loadavg()
        .map((v) => v.toFixed(1))
        .join(", ")}`,
    ].join("\n"),
  );
});
