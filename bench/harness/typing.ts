/**
 * What the benches that type into the real program share: starting it on a prepared
 * workspace, pressing keys through the X server and timing each press, the document
 * builders, and the figures' percentiles and rows.
 */
import { execFileSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { expect } from "vitest";
import { IDENTIFIER, selectEditorTab, startApp, type RunningApp } from "../../e2e/harness/app";
import { mainWindowId } from "../../e2e/harness/page";
import { emptyAttribution, type Attribution } from "../../web/src/model/attribution";
import { recordContribution } from "../../web/src/model/attribution-recording";
import { UNITS } from "../../web/src/model/attribution-units";
import { validateWorkspace, type Workspace } from "../../web/src/model/document-codec";
import { countLabels } from "../../web/src/renderer/editor/document-display";
import { recorded, request } from "../../web/tests/document-fixtures";

export const WARM_UP_PRESSES = 5;
export const MEASURED_PRESSES = 50;
export const PRESSES = WARM_UP_PRESSES + MEASURED_PRESSES;
/** A little slower than a fast typist, and below the 250 ms pause that starts a store. */
export const GAP_MS = 120;
export const KEYS = "merhaba";

export const SENTENCES = [
  "Sabah erkenden yola çıkan gazeteci, kasabanın eski çarşısında ilk tanığıyla buluştu.",
  "Belediyenin açıkladığı rakamlar, geçen yılın bütçesiyle karşılaştırıldığında şaşırtıcı bir artış gösteriyordu.",
  "Öğrenciler, kütüphanenin yeni çalışma saatlerinin sınav dönemine yetişmeyeceğinden çekiniyor.",
  "Yağmur dinince meydandaki çay bahçesi yeniden doldu ve sohbet kaldığı yerden sürdü.",
  "Uzmanlar, kıyı şeridindeki yapılaşmanın ekosisteme etkisini önümüzdeki ay raporlayacak.",
  "İhracatçılar, döviz kurundaki dalgalanmanın siparişleri ertelemeye yol açtığını söylüyor.",
];

/**
 * Text as a model writes it when asked to shorten or list: short words and many commas, some
 * 2.6 units a token, as in a 64,000-character answer of some 26,000 tokens.
 */
export const AI_SENTENCES = [
  "Ve bu iş de, o gün bir an için, az da olsa; çok iyi.",
  SENTENCES[0]!,
  "Ne var ki o da, bu da, şu da: hep aynı.",
  SENTENCES[3]!,
  "Az önce, yani dün, ya da ondan da önce mi?",
  SENTENCES[4]!,
];

/** Paragraphs of a few sentences each, exactly `length` characters, the final line end included. */
export function documentText(length: number, sentences: readonly string[] = SENTENCES): string {
  const parts: string[] = [];
  let size = 0;
  for (let index = 0; size < length; index++) {
    const sentence = sentences[index % sentences.length]!;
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

/** The same text with every Turkish letter spelt in ASCII: the same length, unit for unit. */
export function asciiText(text: string): string {
  const letters: Record<string, string> = {
    ç: "c",
    ğ: "g",
    ı: "i",
    ö: "o",
    ş: "s",
    ü: "u",
    Ç: "C",
    Ğ: "G",
    İ: "I",
    Ö: "O",
    Ş: "S",
    Ü: "U",
  };
  const spelt = text.replace(/[çğıöşüÇĞİÖŞÜ]/g, (letter) => letters[letter]!);
  if (!/^[\n -~]*$/.test(spelt)) throw new Error("the ASCII text holds another letter");
  return spelt;
}

/**
 * Contributions laid over the text from its start, at most 40,000 units each, until they hold
 * exactly `count` tokens; each ends where a token ends.
 */
export function attributionOver(text: string, count: number): Attribution {
  let state = emptyAttribution();
  let index = 0;
  for (let n = 0; state.tokens.length < count; n++) {
    let end = index;
    let tokens = state.tokens.length;
    for (const unit of text.slice(index, index + 40_000).matchAll(UNITS)) {
      if (tokens === count) break;
      end += unit[0].length;
      tokens++;
    }
    if (end >= text.length - 1) throw new Error("the text is too short for the tokens");
    const piece = text.slice(index, end);
    const contribution = recorded(`ai-${n}`, piece, {
      request: request({ requestId: `req-${n}` }),
    });
    state = recordContribution(state, contribution, index, piece);
    index = end;
  }
  return state;
}

export function workspaceOf(text: string, attribution: Attribution): Workspace {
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
        delta: { ops: [{ insert: text }] },
        createdAt: now,
        updatedAt: now,
        origin: "created",
        language: "tr",
        attribution,
      },
    ],
  });
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

/** The nearest-rank percentile. */
export function percentile(values: number[], rank: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil((rank / 100) * sorted.length) - 1)]!;
}

/** Resident memory of the program's web processes, in MiB. */
export function webProcessMemory(pid: number): number {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // ended meanwhile
    }
  }
  let kib = 0;
  const visit = (id: number): void => {
    for (const child of children.get(id) ?? []) {
      try {
        const status = readFileSync(`/proc/${child}/status`, "utf8");
        if (/^Name:\s*WebKitWebProces/m.test(status)) {
          kib += Number(/^VmRSS:\s*(\d+)/m.exec(status)?.[1] ?? 0);
        }
      } catch {
        // ended meanwhile
      }
      visit(child);
    }
  };
  visit(pid);
  return kib / 1024;
}

export function row(label: string, values: number[]): string {
  const cells = [median(values), percentile(values, 95), Math.max(...values)];
  return `${label.padEnd(44)}${cells.map((value) => value.toFixed(1).padStart(10)).join("")}`;
}

export interface Opening {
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
export async function openLarge(
  dataHome: string,
  env?: Record<string, string>,
): Promise<{ app: RunningApp; opening: Opening }> {
  const launched = performance.now();
  // The page opens on the news section; the editor's tab is chosen once the opening is timed.
  const app = await startApp({ dataHome, env, newsSection: true });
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
  await selectEditorTab(app.driver);
  return { app, opening: { pageMs: shown.at, launchMs, late: shown.late } };
}

/**
 * Watches the page for key presses: a capturing keydown on the window starts the clock; the
 * character count, which the page rewrites inside its handler of the editor's text-change,
 * stops it; the frame after that is the press on screen.
 */
export const INSTALL_WATCH = `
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
export const PLACE_CARET = `
  const root = document.querySelector("#editor .ql-editor");
  const paragraph = root.children[root.children.length >> 1];
  root.focus();
  const text = paragraph.lastChild;
  window.getSelection().collapse(text, text.textContent.length);
  return root.children.length;`;

export const RESET_WATCH = `Object.assign(window.typingWatch, { pressed: null, changed: null, painted: null });`;

/** Waits for the watched press to be painted, answers its times and resets the watch for the
 * next press in the same call: one round trip less a key. */
export const AWAIT_AND_RESET_WATCH = `
  const done = arguments[arguments.length - 1];
  const watch = window.typingWatch;
  const poll = () => {
    if (watch.painted === null) return setTimeout(poll, 2);
    done({ ...watch });
    ${RESET_WATCH}
  };
  poll();`;

export interface Press {
  changeMs: number;
  frameMs: number;
}

/**
 * Presses `count` keys, each `gap` ms after the last; the first presses warm up and are not
 * returned. A gap longer than the history's merge delay makes each key an undo step.
 */
export async function typeKeys(app: RunningApp, count = PRESSES, gap = GAP_MS): Promise<Press[]> {
  await prepareTyping(app);
  const presses = await pressKeys(app, mainWindowId(), count, gap);
  return presses.slice(WARM_UP_PRESSES);
}

/** Installs the watch and puts the caret in the middle paragraph, ready for `pressKeys`. */
export async function prepareTyping(app: RunningApp): Promise<void> {
  await app.driver.executeScript(INSTALL_WATCH);
  const paragraphs = await app.driver.executeScript<number>(PLACE_CARET);
  expect(paragraphs).toBeGreaterThan(10);
}

/** Presses `count` keys into the X window `window` of the program, timing each. */
export async function pressKeys(
  app: RunningApp,
  window: string,
  count: number,
  gap = GAP_MS,
): Promise<Press[]> {
  const { driver } = app;
  execFileSync("xdotool", ["windowfocus", "--sync", window], { timeout: 10_000 });
  await driver.executeScript(RESET_WATCH);
  const presses: Press[] = [];
  for (let index = 0; index < count; index++) {
    execFileSync("xdotool", ["key", "--clearmodifiers", KEYS[index % KEYS.length]!]);
    const watch = await driver.executeAsyncScript<{
      pressed: number;
      changed: number;
      painted: number;
    }>(AWAIT_AND_RESET_WATCH);
    if (index % 10 === 0) progress(`press ${index + 1} of ${count}`);
    presses.push({
      changeMs: watch.changed - watch.pressed,
      frameMs: watch.painted - watch.pressed,
    });
    await new Promise((done) => setTimeout(done, gap));
  }
  return presses;
}

/** The shown X window of the program with the process id `pid`; waits until there is one. */
export function windowOfProgram(pid: number): string {
  for (let attempt = 0; attempt < 150; attempt++) {
    try {
      const found = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], {
        encoding: "utf8",
        stdio: ["ignore", "pipe", "ignore"],
      })
        .trim()
        .split("\n");
      if (found.length === 1) return found[0]!;
    } catch {
      // xdotool fails when nothing matches
    }
    execFileSync("sleep", ["0.2"]);
  }
  throw new Error(`expected one shown window of the program ${pid}`);
}

let running: RunningApp | undefined;

/** The program started last by `openTimes`. */
export function runningApp(): RunningApp {
  return running!;
}

/** Stops the program and waits for it to end: the next start needs its data folder free. */
export async function stopRunning(): Promise<void> {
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

export let progressLabel = "editor-typing";

/** Names the bench in the progress lines on standard error. */
export function setProgressLabel(label: string): void {
  progressLabel = label;
}

export function progress(text: string): void {
  process.stderr.write(`${progressLabel}: ${text}\n`);
}

/** Writes the workspace into a fresh data folder; answers the data home. */
export function dataHomeWith(workspace: Workspace): string {
  const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-bench-")), "data");
  const folder = join(dataHome, IDENTIFIER);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "workspace.json"), JSON.stringify(workspace));
  return dataHome;
}

/** Waits until the page has stored every change: its save status reads "saved". */
export async function awaitStored(app: RunningApp): Promise<void> {
  await app.driver.wait(
    () =>
      app.driver.executeScript<boolean>(
        `return document.getElementById("save-status").dataset.state === "saved";`,
      ),
    120_000,
  );
}

/** Opens the workspace `opens` times, checking the count each time; the last run stays. */
export async function openTimes(
  workspace: Workspace,
  opens: number,
  env?: Record<string, string>,
): Promise<Opening[]> {
  const dataHome = dataHomeWith(workspace);
  const text = workspace.documents[0]!.delta.ops[0]!.insert;
  const openings: Opening[] = [];
  for (let open = 0; open < opens; open++) {
    await stopRunning();
    const { app, opening } = await openLarge(dataHome, env);
    running = app;
    openings.push(opening);
    progress(`opened in ${opening.launchMs.toFixed(0)} ms`);
    const count = await app.driver.findElement(By.id("character-count")).getText();
    expect(count).toBe(countLabels(text).characters);
  }
  return openings;
}

/** The character count once `typed` keys were added to a text of `length` units. */
export async function expectCount(
  length: number,
  typed: number,
  app: RunningApp = running!,
): Promise<void> {
  const count = await app.driver.findElement(By.id("character-count")).getText();
  expect(count).toBe(countLabels(`${"x".repeat(length + typed - 1)}\n`).characters);
}

export const HEAD = `${"".padEnd(44)}${["median", "p95", "max"].map((head) => head.padStart(10)).join("")}`;

/** Lets the last measurement's late frames pass before the next is timed. */
export const SETTLE = `
  const done = arguments[arguments.length - 1];
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));`;
