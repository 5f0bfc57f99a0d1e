/**
 * How the real program copes with large documents: opening one at the size limit, and typing
 * into it one key at a time through the X server, in Turkish and in the same text spelt in
 * ASCII side by side; and typing into a document full of AI attribution, with the memory its
 * undo steps hold. Prints tables of figures and never fails on a time; it fails only when the
 * program does not show or change the document at all. Needs an X display and a D-Bus session
 * (tools/with-test-session provides both).
 */
import { afterAll, it } from "vitest";
import { emptyAttribution } from "../web/src/model/attribution";
import { MAX_TEXT } from "../web/src/model/document-codec";
import {
  AI_SENTENCES,
  asciiText,
  attributionOver,
  documentText,
  expectCount,
  HEAD,
  MEASURED_PRESSES,
  openTimes,
  percentile,
  PRESSES,
  progress,
  row,
  runningApp,
  stopRunning,
  typeKeys,
  webProcessMemory,
  workspaceOf,
  type Press,
} from "./harness/typing";

const OPENS = 3;

/**
 * The stored text leaves room for exactly the keys pressed: the editor refuses a change past
 * the limit, and the last press brings the document to the limit itself.
 */
const STORED_LENGTH = MAX_TEXT - PRESSES;

/** The document full of attribution: its length and how many tokens its contributions hold. */
const ATTRIBUTED_LENGTH = 100_000;
const ATTRIBUTED_TOKENS = 25_000;

/** Undo steps made in the attributed document, one key each: more than the history keeps. */
const UNDO_PRESSES = 160;

/** Past the history's merge delay of 800 ms, so that each key is a step of its own. */
const UNDO_GAP_MS = 850;

afterAll(stopRunning);

it("opens and types into a document at the size limit, in Turkish and in ASCII", async () => {
  const turkish = documentText(STORED_LENGTH);
  const ascii = asciiText(turkish);

  progress("Turkish document");
  const openings = await openTimes(workspaceOf(turkish, emptyAttribution()), OPENS);
  const turkishPresses = await typeKeys(runningApp());
  await expectCount(STORED_LENGTH, PRESSES);

  progress("the same document in ASCII");
  await openTimes(workspaceOf(ascii, emptyAttribution()), 1);
  const asciiPresses = await typeKeys(runningApp());
  await expectCount(STORED_LENGTH, PRESSES);
  await stopRunning();

  const p95 = (presses: Press[]) =>
    percentile(
      presses.map((p) => p.changeMs),
      95,
    );
  const lines = [
    "",
    `Document of ${MAX_TEXT.toLocaleString("en")} characters once typed into, ms:`,
    HEAD,
    row(
      `Turkish: key → text-change (${MEASURED_PRESSES} presses)`,
      turkishPresses.map((p) => p.changeMs),
    ),
    row(
      `ASCII:   key → text-change (${MEASURED_PRESSES} presses)`,
      asciiPresses.map((p) => p.changeMs),
    ),
    row(
      `Turkish: key → next frame (${MEASURED_PRESSES} presses)`,
      turkishPresses.map((p) => p.frameMs),
    ),
    row(
      `ASCII:   key → next frame (${MEASURED_PRESSES} presses)`,
      asciiPresses.map((p) => p.frameMs),
    ),
    row(
      `open: page start → shown (${OPENS} starts)`,
      openings.map((o) => o.pageMs),
    ),
    row(
      `open: launch → shown (${OPENS} starts)`,
      openings.map((o) => o.launchMs),
    ),
    `key → text-change p95, Turkish / ASCII: ${(p95(turkishPresses) / p95(asciiPresses)).toFixed(2)}×`,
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
  const presses = await typeKeys(runningApp());
  const before = webProcessMemory(runningApp().pid());
  await typeKeys(runningApp(), UNDO_PRESSES, UNDO_GAP_MS);
  const after = webProcessMemory(runningApp().pid());
  await expectCount(ATTRIBUTED_LENGTH, PRESSES + UNDO_PRESSES);
  await stopRunning();

  const lines = [
    "",
    `Document of ${ATTRIBUTED_LENGTH.toLocaleString("en")} characters holding ` +
      `${attribution.tokens.length.toLocaleString("en")} attribution tokens, ms:`,
    HEAD,
    row(
      `key → text-change (${MEASURED_PRESSES} presses)`,
      presses.map((p) => p.changeMs),
    ),
    row(
      `key → next frame (${MEASURED_PRESSES} presses)`,
      presses.map((p) => p.frameMs),
    ),
    `web process memory: ${before.toFixed(0)} MiB before, ${after.toFixed(0)} MiB after ` +
      `${UNDO_PRESSES} keys as undo steps of their own (the history keeps 150): ` +
      `${(after - before).toFixed(0)} MiB more`,
  ];
  process.stdout.write(`${lines.join("\n")}\n\n`);
  // A key at a time past the merge delay, under a loaded machine, takes its while.
}, 1_800_000);
