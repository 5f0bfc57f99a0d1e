/**
 * How the real program copes with a document at the size limit: opening it, and typing into
 * it one key at a time through the X server. Prints a table of figures and never fails on a
 * time; it fails only when the program does not show or change the document at all. Needs an
 * X display and a D-Bus session (tools/with-test-session provides both).
 */
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, expect, it } from "vitest";
import { IDENTIFIER, startApp, type RunningApp } from "../e2e/harness/app";
import { mainWindowId } from "../e2e/harness/page";
import { emptyAttribution } from "../web/src/model/attribution";
import { MAX_TEXT, validateWorkspace, type Workspace } from "../web/src/model/document-codec";
import { countLabels } from "../web/src/renderer/editor/document-display";

const OPENS = 3;
const WARM_UP_PRESSES = 5;
const MEASURED_PRESSES = 50;
const PRESSES = WARM_UP_PRESSES + MEASURED_PRESSES;
/** A little slower than a fast typist, and below the 250 ms pause that starts a store. */
const GAP_MS = 120;
const KEYS = "merhaba";
/**
 * The stored text leaves room for exactly the keys pressed: the editor refuses a change past
 * the limit, and the last press brings the document to the limit itself.
 */
const STORED_LENGTH = MAX_TEXT - PRESSES;

const SENTENCES = [
  "Sabah erkenden yola çıkan gazeteci, kasabanın eski çarşısında ilk tanığıyla buluştu.",
  "Belediyenin açıkladığı rakamlar, geçen yılın bütçesiyle karşılaştırıldığında şaşırtıcı bir artış gösteriyordu.",
  "Öğrenciler, kütüphanenin yeni çalışma saatlerinin sınav dönemine yetişmeyeceğinden çekiniyor.",
  "Yağmur dinince meydandaki çay bahçesi yeniden doldu ve sohbet kaldığı yerden sürdü.",
  "Uzmanlar, kıyı şeridindeki yapılaşmanın ekosisteme etkisini önümüzdeki ay raporlayacak.",
  "İhracatçılar, döviz kurundaki dalgalanmanın siparişleri ertelemeye yol açtığını söylüyor.",
];

/** Paragraphs of a few sentences each, exactly `length` characters, the final line end included. */
function documentText(length: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let index = 0; size < length; index++) {
    const sentence = SENTENCES[index % SENTENCES.length]!;
    const end = index % 5 === 4 ? "\n" : " ";
    parts.push(sentence, end);
    size += sentence.length + 1;
  }
  return `${parts
    .join("")
    .slice(0, length - 1)
    .trimEnd()
    .padEnd(length - 1, ".")}\n`;
}

function largeWorkspace(): Workspace {
  const now = new Date().toISOString();
  const id = "buyuk-belge";
  // Carries its attribution, so that opening it starts no store that would overlap the typing.
  return validateWorkspace({
    version: 1,
    activeId: id,
    documents: [
      {
        id,
        title: "Büyük belge",
        delta: { ops: [{ insert: documentText(STORED_LENGTH) }] },
        createdAt: now,
        updatedAt: now,
        origin: "created",
        language: "tr",
        attribution: emptyAttribution(),
      },
    ],
  });
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

/** The nearest-rank percentile. */
function percentile(values: number[], rank: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil((rank / 100) * sorted.length) - 1)]!;
}

function row(label: string, values: number[]): string {
  const cells = [median(values), percentile(values, 95), Math.max(...values)];
  return `${label.padEnd(44)}${cells.map((value) => value.toFixed(1).padStart(10)).join("")}`;
}

interface Opening {
  /** From the page's navigation start to the first frame after the document was put in. */
  pageMs: number;
  /** From the driver's launch to the same moment, on this process's clock. */
  launchMs: number;
  /** Whether the page had shown the document before the watch began (pageMs is then late). */
  late: boolean;
}

/**
 * Starts the program and waits for the document to be shown: the page drops "is-loading"
 * right after putting the active document into the editor; a frame later it is on screen.
 */
async function openLarge(dataHome: string): Promise<{ app: RunningApp; opening: Opening }> {
  const launched = performance.now();
  const app = await startApp({ dataHome });
  await app.driver.manage().setTimeouts({ script: 120_000 });
  const shown = await app.driver.executeAsyncScript<{ at: number; late: boolean; epoch: number }>(
    `const done = arguments[arguments.length - 1];
     const body = document.body;
     const late = !body.classList.contains("is-loading");
     const finish = () => requestAnimationFrame(() => setTimeout(() =>
       done({ at: performance.now(), late, epoch: performance.timeOrigin + performance.now() }), 0));
     if (late) finish();
     else new MutationObserver((_, observer) => {
       if (body.classList.contains("is-loading")) return;
       observer.disconnect();
       finish();
     }).observe(body, { attributes: true, attributeFilter: ["class"] });`,
  );
  const launchMs = shown.epoch - (performance.timeOrigin + launched);
  return { app, opening: { pageMs: shown.at, launchMs, late: shown.late } };
}

/**
 * Watches the page for key presses: a capturing keydown on the window starts the clock; the
 * character count, which the page rewrites inside its handler of the editor's text-change,
 * stops it; the frame after that is the press on screen.
 */
const INSTALL_WATCH = `
  const count = document.getElementById("character-count");
  const watch = (window.typingWatch = { pressed: null, changed: null, painted: null });
  window.addEventListener("keydown", () => {
    if (watch.pressed === null) watch.pressed = performance.now();
  }, true);
  new MutationObserver(() => {
    if (watch.pressed === null || watch.changed !== null) return;
    watch.changed = performance.now();
    requestAnimationFrame(() => setTimeout(() => { watch.painted = performance.now(); }, 0));
  }).observe(count, { childList: true, characterData: true, subtree: true });`;

/** Puts the caret at the end of the middle paragraph, where typing is neither first nor last. */
const PLACE_CARET = `
  const root = document.querySelector("#editor .ql-editor");
  const paragraph = root.children[root.children.length >> 1];
  root.focus();
  const text = paragraph.lastChild;
  window.getSelection().collapse(text, text.textContent.length);
  return root.children.length;`;

const RESET_WATCH = `Object.assign(window.typingWatch, { pressed: null, changed: null, painted: null });`;

const AWAIT_WATCH = `
  const done = arguments[arguments.length - 1];
  const watch = window.typingWatch;
  const poll = () => watch.painted !== null ? done({ ...watch }) : setTimeout(poll, 2);
  poll();`;

interface Press {
  changeMs: number;
  frameMs: number;
}

async function typeKeys(app: RunningApp): Promise<Press[]> {
  const { driver } = app;
  await driver.executeScript(INSTALL_WATCH);
  const paragraphs = await driver.executeScript<number>(PLACE_CARET);
  expect(paragraphs).toBeGreaterThan(1000);
  execFileSync("xdotool", ["windowfocus", "--sync", mainWindowId()], { timeout: 10_000 });
  const presses: Press[] = [];
  for (let index = 0; index < PRESSES; index++) {
    await driver.executeScript(RESET_WATCH);
    execFileSync("xdotool", ["key", "--clearmodifiers", KEYS[index % KEYS.length]!]);
    const watch = await driver.executeAsyncScript<{
      pressed: number;
      changed: number;
      painted: number;
    }>(AWAIT_WATCH);
    if (index % 10 === 0) progress(`press ${index + 1} of ${PRESSES}`);
    presses.push({
      changeMs: watch.changed - watch.pressed,
      frameMs: watch.painted - watch.pressed,
    });
    await new Promise((done) => setTimeout(done, GAP_MS));
  }
  return presses.slice(WARM_UP_PRESSES);
}

let running: RunningApp | undefined;

/** Stops the program and waits for it to end: the next start needs its data folder free. */
async function stopRunning(): Promise<void> {
  if (running === undefined) return;
  let pid = -1;
  try {
    pid = running.pid();
  } catch {
    // the program has already ended
  }
  await running.stop();
  running = undefined;
  for (let attempt = 0; attempt < 300 && existsSync(`/proc/${pid}`); attempt++) {
    await new Promise((done) => setTimeout(done, 50));
  }
}

function progress(text: string): void {
  process.stderr.write(`editor-typing: ${text}\n`);
}

afterAll(stopRunning);

it("opens and types into a document at the size limit", async () => {
  const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-bench-")), "data");
  const folder = join(dataHome, IDENTIFIER);
  mkdirSync(folder, { recursive: true });
  const workspace = largeWorkspace();
  writeFileSync(join(folder, "workspace.json"), JSON.stringify(workspace));
  const expectedCount = countLabels(workspace.documents[0]!.delta.ops[0]!.insert).characters;

  const openings: Opening[] = [];
  for (let open = 0; open < OPENS; open++) {
    await stopRunning();
    const { app, opening } = await openLarge(dataHome);
    running = app;
    openings.push(opening);
    progress(`opened in ${opening.launchMs.toFixed(0)} ms`);
    const count = await app.driver.findElement(By.id("character-count")).getText();
    expect(count).toBe(expectedCount);
  }
  const presses = await typeKeys(running!);
  const finalCount = await running!.driver.findElement(By.id("character-count")).getText();
  expect(finalCount).toBe(countLabels(`${"x".repeat(MAX_TEXT - 1)}\n`).characters);

  const lines = [
    "",
    `Document of ${MAX_TEXT.toLocaleString("en")} characters once typed into, ms:`,
    `${"".padEnd(44)}${["median", "p95", "max"].map((head) => head.padStart(10)).join("")}`,
    row(
      `key press → text-change (${MEASURED_PRESSES} presses)`,
      presses.map((p) => p.changeMs),
    ),
    row(
      `key press → next frame (${MEASURED_PRESSES} presses)`,
      presses.map((p) => p.frameMs),
    ),
    row(
      `open: page start → shown (${OPENS} starts)`,
      openings.map((o) => o.pageMs),
    ),
    row(
      `open: launch → shown (${OPENS} starts)`,
      openings.map((o) => o.launchMs),
    ),
  ];
  const late = openings.filter((o) => o.late).length;
  if (late > 0) {
    lines.push(
      `(${late} of ${OPENS} starts showed the document before the watch began: their open ` +
        "figures are upper bounds)",
    );
  }
  process.stdout.write(`${lines.join("\n")}\n\n`);
});
