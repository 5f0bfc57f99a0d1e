/**
 * Undo and redo in a text field by real X keys: they take back the field's own typing and stop
 * there, while the words last typed into the document stay, on the page and on disk. The
 * points are measured in tellora-automation, where the page can be read, then the release
 * program goes through the same steps.
 */
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { WebDriver } from "selenium-webdriver";
import { describe, expect, it } from "vitest";
import { editorText, eventually, randomSecret, saveNewConnection } from "./harness/ai-ui";
import {
  IDENTIFIER,
  programEnd,
  ROOT,
  selectEditorTab,
  spawnProgram,
  startApp,
} from "./harness/app";
import {
  mainWindowId,
  pressKeysInWindow,
  programWindow,
  requestWindowClose,
  screenshotDisplay,
} from "./harness/page";
import { pause, xdotool } from "./harness/pointer";
import { dataHomeWithLines } from "./harness/seeded";

const LINES = ["Birinci satır.", "İkinci satır."];
const TITLE = "Belge";
const SENTENCE = " Sona yazılan cümle.";
const TEXT = `${LINES[0]}\n${LINES[1]}${SENTENCE}\n`;
const LETTERS = "ab";
type Point = { x: number; y: number };

/** The line the user types at the end of. */
const LAST_LINE = "#editor .ql-editor p:last-child";

/**
 * A field (a selector): how the user gets into it (presses on elements by selector, or keys) and
 * leaves it, its text before and after the user types LETTERS, what tellora-automation sets up
 * before the user's day, and whether the release program is tried.
 */
const FIELDS = [
  {
    name: "the title",
    field: "#document-title",
    steps: ["@#document-title", "End"],
    first: TITLE,
    release: true,
  },
  { name: "the find field", field: "#find-query", steps: ["ctrl+f"] },
  {
    name: "the AI instruction",
    field: "#ai-instruction",
    steps: ["@#ai-toggle", "@#ai-instruction"],
    // The panel shows its fields once there is a connection; none is asked anything here.
    prepare: async (driver: WebDriver): Promise<void> => {
      await selectEditorTab(driver);
      await saveNewConnection(driver, {
        provider: "anthropic",
        name: "Claude",
        baseUrl: "http://127.0.0.1:9",
        key: randomSecret(),
      });
    },
  },
  {
    name: "the link box",
    field: "#editor .ql-tooltip input[data-link]",
    steps: ["@" + LAST_LINE, "ctrl+End", "shift+Home", "ctrl+k"],
    // The box opens on the selected text, selected, so the letters take its place.
    first: `${LINES[1]}${SENTENCE}`,
    typed: LETTERS,
    leave: ["Escape"],
  },
  {
    name: "the news search",
    field: "#news-query",
    steps: ["@#gazetto-tab", "@#news-query"],
    release: true,
  },
].map((field) => {
  const first = field.first ?? "";
  return {
    release: false,
    leave: [] as string[],
    prepare: async (_driver: WebDriver): Promise<void> => {},
    ...field,
    first,
    typed: field.typed ?? first + LETTERS,
  };
});
type Field = (typeof FIELDS)[number];

const storedDocument = (dataHome: string) =>
  JSON.parse(readFileSync(join(dataHome, IDENTIFIER, "workspace.json"), "utf8")).documents[0];

/** The stored title and text of the only document. */
function stored(dataHome: string): [string, string] {
  const document = storedDocument(dataHome);
  return [document.title, document.delta.ops.map((op: { insert: string }) => op.insert).join("")];
}

/** Where on the page the element `selector` is pressed: inside its start, or its middle. */
const POINT_OF = `
  const [selector, atStart] = arguments;
  const box = document.querySelector(selector).getBoundingClientRect();
  return atStart
    ? { x: box.left + 20, y: (box.top + box.bottom) / 2 }
    : { x: box.left + box.width / 2, y: box.top + box.height / 2 };`;
const AT_START = new Set(["#document-title", LAST_LINE]);

/** What a run does beside the keys: where things are, and the page's side when it can be read. */
interface Run {
  window: string;
  dataHome: string;
  locate(selector: string): Promise<Point>;
  /** Answers the field's text, or null where the page cannot be read. */
  fieldText(selector: string): Promise<string | null>;
}

async function press(run: Run, selector: string): Promise<void> {
  const { x, y } = await run.locate(selector);
  xdotool("mousemove", "--window", run.window, String(x), String(y), "click", "1");
  await pause(500);
}

/** Types `text` at the end of the document by the editor's keys; waits until it is stored. */
async function typeAtEnd(run: Run, text: string, stores: string): Promise<void> {
  await press(run, LAST_LINE);
  pressKeysInWindow(run.window, "ctrl+End");
  xdotool("type", "--delay", "40", text);
  await eventually(() => stored(run.dataHome)[1], stores);
}

/** The field's text (null where the page cannot be read), the stored title and text. */
async function state(run: Run, field: Field): Promise<[string | null, string, string]> {
  return [await run.fieldText(field.field), ...stored(run.dataHome)];
}

/** Waits for the field to show `shown`, the document keeping `TEXT`. */
async function fieldHolds(run: Run, field: Field, shown: string): Promise<void> {
  const readable = (await run.fieldText(field.field)) !== null;
  const title = field.field === "#document-title" ? shown : TITLE;
  await eventually(() => state(run, field), [readable ? shown : null, title, TEXT]);
}

/** The user's day: words at the end of the text, then typing and undoing in `field`. */
async function userSteps(run: Run, field: Field): Promise<void> {
  const { window, dataHome } = run;
  await eventually(() => storedDocument(dataHome).attribution !== undefined, true);
  // The release program opens on the news section.
  await press(run, "#tellora-tab");
  await typeAtEnd(run, SENTENCE, TEXT);
  await pause(1_000);
  for (const step of field.steps) {
    if (step.startsWith("@")) await press(run, step.slice(1));
    else pressKeysInWindow(window, step);
  }
  xdotool("type", "--delay", "40", LETTERS);
  await fieldHolds(run, field, field.typed);
  for (let press = 0; press < 3; press += 1) pressKeysInWindow(window, "ctrl+z");
  await fieldHolds(run, field, field.first);
  // Redo brings the field's letters back, one a step. Where the page shows them, or the title
  // stores them, every undo before has been handled; elsewhere a second stands in for that.
  pressKeysInWindow(window, "ctrl+y");
  pressKeysInWindow(window, "ctrl+shift+z");
  if ((await run.fieldText(field.field)) === null && field.field !== "#document-title") {
    await pause(1_000);
  }
  await fieldHolds(run, field, field.typed);
  for (const key of field.leave) pressKeysInWindow(window, key);
  // The document's own history is the editor's: a mark typed at the end, then taken back.
  await press(run, "#tellora-tab");
  await typeAtEnd(run, "!", TEXT.replace(/\n$/, "!\n"));
  pressKeysInWindow(window, "ctrl+z");
  await eventually(() => stored(dataHome)[1], TEXT);
}

/** A run in tellora-automation, which notes in `spots` each point it measures. */
async function pageRun(
  driver: WebDriver,
  dataHome: string,
  spots: Record<string, Point> = {},
): Promise<Run> {
  const window = mainWindowId();
  const height = Number(xdotool("getwindowgeometry", window).match(/x(\d+)/)![1]);
  const menu = height - (await driver.executeScript<number>("return window.innerHeight"));
  return {
    window,
    dataHome,
    locate: async (selector) => {
      const point = await driver.executeScript<Point>(POINT_OF, selector, AT_START.has(selector));
      spots[selector] = { x: Math.round(point.x), y: Math.round(point.y + menu) };
      return spots[selector]!;
    },
    fieldText: (selector) =>
      driver.executeScript<string>("return document.querySelector(arguments[0]).value", selector),
  };
}

/** What tellora-automation measured for the release program: the window's size and points. */
interface Measured {
  size: string;
  spots: Record<string, Point>;
}

/** The user's day in tellora-automation, noting in `measured` what it measures on the way. */
async function automationRun(field: Field, measured: Measured): Promise<void> {
  const dataHome = dataHomeWithLines(TITLE, LINES);
  const app = await startApp({ dataHome, newsSection: true });
  const { driver } = app;
  try {
    await field.prepare(driver);
    const run = await pageRun(driver, dataHome, measured.spots);
    measured.size = windowSize(run.window);
    await userSteps(run, field);
    expect(await editorText(driver)).toBe(TEXT);
  } finally {
    await app.stop();
  }
}

const windowSize = (window: string) =>
  xdotool("getwindowgeometry", window).match(/Geometry: (\S+)/)![1]!;

describe.each(FIELDS)("undo in $name", (field) => {
  const measured: Measured = { size: "", spots: {} };

  it("takes back the field's letters and leaves the document's words, in tellora-automation", async () => {
    await automationRun(field, measured);
  });

  if (!field.release) return;
  it("does the same in the release program", async () => {
    expect(measured.size).not.toBe("");
    const dataHome = dataHomeWithLines(TITLE, LINES);
    const program = spawnProgram({ dataHome, captureErrors: true });
    const ended = programEnd(program);
    const window = await programWindow(ended);
    expect(windowSize(window)).toBe(measured.size);
    await userSteps(
      {
        window,
        dataHome,
        locate: async (selector) => measured.spots[selector]!,
        fieldText: async () => null,
      },
      field,
    );
    const folder = join(ROOT, "e2e/artifacts");
    mkdirSync(folder, { recursive: true });
    screenshotDisplay(join(folder, `release-field-undo-${field.name.replace(/\W+/g, "-")}.png`));
    requestWindowClose(window);
    expect((await ended).code).toBe(0);
    expect(stored(dataHome)).toEqual([
      field.field === "#document-title" ? TITLE + LETTERS : TITLE,
      TEXT,
    ]);
  });
});

describe("the Edit menu with a field focused", () => {
  it("undoes and redoes in the field by the menu's items, the document keeping its words", async () => {
    const dataHome = dataHomeWithLines(TITLE, LINES);
    const app = await startApp({ dataHome });
    const { driver } = app;
    try {
      const run = await pageRun(driver, dataHome);
      const title = FIELDS[0]!;
      await typeAtEnd(run, SENTENCE, TEXT);
      await press(run, "#document-title");
      pressKeysInWindow(run.window, "End");
      xdotool("type", "--delay", "40", LETTERS);
      await fieldHolds(run, title, TITLE + LETTERS);
      // The Edit menu by keyboard, its first item Geri al, the second Yinele.
      const choose = async (downs: number) => {
        pressKeysInWindow(run.window, "F10");
        for (const key of ["Right", ...Array<string>(downs).fill("Down"), "Return"]) {
          await pause(300);
          xdotool("key", key);
        }
      };
      for (let press = 0; press < 3; press += 1) await choose(1);
      await fieldHolds(run, title, TITLE);
      await choose(2);
      await fieldHolds(run, title, TITLE + LETTERS.slice(0, 1));
      await choose(2);
      await fieldHolds(run, title, TITLE + LETTERS);
      // Once the title shows its letters again, every undo before has been handled.
      expect(await editorText(driver)).toBe(TEXT);
      expect(stored(dataHome)).toEqual([TITLE + LETTERS, TEXT]);
    } finally {
      await app.stop();
    }
  });
});
