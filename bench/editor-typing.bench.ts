/**
 * How the real program copes with large documents: opening one at the size limit, and typing
 * into it one key at a time through the X server, in Turkish and in the same text spelt in
 * ASCII side by side; and typing into a document full of AI attribution, with the memory its
 * undo steps hold. Prints tables of figures and never fails on a time; it fails only when the
 * program does not show or change the document at all. Needs an X display and a D-Bus session
 * (tools/with-test-session provides both).
 */
import { loadavg } from "node:os";
import { afterAll, it } from "vitest";
import { emptyAttribution } from "../web/src/model/attribution";
import { MAX_TEXT } from "../web/src/model/document-codec";
import {
  AI_SENTENCES,
  asciiText,
  attributionOver,
  awaitStored,
  dataHomeWith,
  documentText,
  expectCount,
  HEAD,
  median,
  openLarge,
  openTimes,
  percentile,
  prepareTyping,
  pressKeys,
  progress,
  row,
  runningApp,
  stopRunning,
  typeKeys,
  WARM_UP_PRESSES,
  webProcessMemory,
  windowOfProgram,
  workspaceOf,
  type Press,
} from "./harness/typing";
import type { RunningApp } from "../e2e/harness/app";

const OPENS = 3;

/**
 * The two documents are typed into in alternating blocks, each in a program of its own that
 * stays open, so that the machine's load drifting during the run falls on both alike. Each
 * block starts with presses that are not counted: the window has just taken the focus.
 */
const BLOCKS = 8;
const BLOCK_PRESSES = 25;
const SETTLE_PRESSES = 2;
const TYPED = WARM_UP_PRESSES + BLOCKS * (SETTLE_PRESSES + BLOCK_PRESSES);
const COUNTED = BLOCKS * BLOCK_PRESSES;

/**
 * The stored text leaves room for exactly the keys pressed: the editor refuses a change past
 * the limit, and the last press brings the document to the limit itself.
 */
const STORED_LENGTH = MAX_TEXT - TYPED;

/** The document full of attribution: its length and how many tokens its contributions hold. */
const ATTRIBUTED_LENGTH = 100_000;
const ATTRIBUTED_TOKENS = 25_000;
/** As many timed keys as in the large document: a p95 of 50 keys is their third slowest. */
const ATTRIBUTED_PRESSES = WARM_UP_PRESSES + 200;

/** Undo steps made in the attributed document, one key each: more than the history keeps. */
const UNDO_PRESSES = 160;

/** Past the history's merge delay of 800 ms, so that each key is a step of its own. */
const UNDO_GAP_MS = 850;

const others: RunningApp[] = [];

afterAll(async () => {
  await stopRunning();
  await Promise.all(others.splice(0).map((app) => app.stop()));
});

const load = () =>
  loadavg()
    .map((value) => value.toFixed(1))
    .join(", ");

interface Typist {
  app: RunningApp;
  window: string;
  presses: Press[];
}

/** Presses one block into the program; its settling presses are dropped. */
async function typeBlock(typist: Typist, settle: number, counted: number): Promise<void> {
  const presses = await pressKeys(typist.app, typist.window, settle + counted);
  typist.presses.push(...presses.slice(settle));
  // The store after the block's last key ends before the other program is typed into.
  await awaitStored(typist.app);
}

it("opens and types into a document at the size limit, in Turkish and in ASCII", async () => {
  const turkishText = documentText(STORED_LENGTH);
  const asciiWorkspace = workspaceOf(asciiText(turkishText), emptyAttribution());
  const loadBefore = load();

  progress("Turkish document");
  const openings = await openTimes(workspaceOf(turkishText, emptyAttribution()), OPENS);
  progress("the same document in ASCII, in a second program");
  const { app: asciiApp } = await openLarge(dataHomeWith(asciiWorkspace));
  others.push(asciiApp);
  await expectCount(STORED_LENGTH, 0, asciiApp);

  const typists: Typist[] = [runningApp(), asciiApp].map((app) => ({
    app,
    window: windowOfProgram(app.pid()),
    presses: [],
  }));
  const [turkish, ascii] = typists as [Typist, Typist];
  for (const typist of typists) {
    await prepareTyping(typist.app);
    await typeBlock(typist, WARM_UP_PRESSES, 0);
  }
  for (let block = 0; block < BLOCKS; block++) {
    // Turkish first in one block, ASCII first in the next: a drift within a pair cancels out.
    const order = block % 2 === 0 ? [turkish, ascii] : [ascii, turkish];
    for (const typist of order) {
      progress(`block ${block + 1} of ${BLOCKS}`);
      await typeBlock(typist, SETTLE_PRESSES, BLOCK_PRESSES);
    }
  }
  for (const typist of typists) await expectCount(STORED_LENGTH, TYPED, typist.app);
  await stopRunning();
  await Promise.all(others.splice(0).map((app) => app.stop()));

  const change = (typist: Typist) => typist.presses.map((p) => p.changeMs);
  const ratio = (pick: (values: number[]) => number) =>
    (pick(change(turkish)) / pick(change(ascii))).toFixed(2);
  const lines = [
    "",
    `Document of ${MAX_TEXT.toLocaleString("en")} characters once typed into, ms:`,
    HEAD,
    row(`Turkish: key → text-change (${COUNTED} presses)`, change(turkish)),
    row(`ASCII:   key → text-change (${COUNTED} presses)`, change(ascii)),
    row(
      `Turkish: key → next frame (${COUNTED} presses)`,
      turkish.presses.map((p) => p.frameMs),
    ),
    row(
      `ASCII:   key → next frame (${COUNTED} presses)`,
      ascii.presses.map((p) => p.frameMs),
    ),
    row(
      `open: page start → shown (${OPENS} starts)`,
      openings.map((o) => o.pageMs),
    ),
    row(
      `open: launch → shown (${OPENS} starts)`,
      openings.map((o) => o.launchMs),
    ),
    `key → text-change, Turkish / ASCII: p95 ${ratio((v) => percentile(v, 95))}×, ` +
      `median ${ratio(median)}× (${BLOCKS} alternating blocks of ${BLOCK_PRESSES} presses each)`,
    `load average (1, 5, 15 min): ${loadBefore} before, ${load()} after`,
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

it("types into a document full of attribution, with the memory of its undo steps", async () => {
  const text = documentText(ATTRIBUTED_LENGTH, AI_SENTENCES);
  const attribution = attributionOver(text, ATTRIBUTED_TOKENS);
  progress(`attributed document: ${attribution.tokens.length} tokens`);
  await openTimes(workspaceOf(text, attribution), 1);
  const presses = await typeKeys(runningApp(), ATTRIBUTED_PRESSES);
  const before = webProcessMemory(runningApp().pid());
  await typeKeys(runningApp(), UNDO_PRESSES, UNDO_GAP_MS);
  const after = webProcessMemory(runningApp().pid());
  await expectCount(ATTRIBUTED_LENGTH, ATTRIBUTED_PRESSES + UNDO_PRESSES);
  await stopRunning();

  const lines = [
    "",
    `Document of ${ATTRIBUTED_LENGTH.toLocaleString("en")} characters holding ` +
      `${attribution.tokens.length.toLocaleString("en")} attribution tokens, ms:`,
    HEAD,
    row(
      `key → text-change (${presses.length} presses)`,
      presses.map((p) => p.changeMs),
    ),
    row(
      `key → next frame (${presses.length} presses)`,
      presses.map((p) => p.frameMs),
    ),
    `web process memory: ${before.toFixed(0)} MiB before, ${after.toFixed(0)} MiB after ` +
      `${UNDO_PRESSES} keys as undo steps of their own (the history keeps 150): ` +
      `${(after - before).toFixed(0)} MiB more`,
  ];
  process.stdout.write(`${lines.join("\n")}\n\n`);
  // A key at a time past the merge delay, under a loaded machine, takes its while.
}, 1_800_000);
