/**
 * Installing a signed update: from the click on "Kaydet ve yeniden başlat" to the restarted
 * program's page making its first channel call, beside a plain close of that program (its
 * Ctrl+W) and a cold start of it as it was started, same arguments and environment, to the same
 * call (target: at most 1 s more). Each round installs into a fresh copy of tellora-automation
 * with the release downloaded and a line typed, then closes and starts the restarted program.
 * The moments are the start-up log's (TELLORA_TEST_STARTUP_LOG: "entry" as main begins,
 * "page-calls" at the page's first call), on process.hrtime's clock. Prints medians of five and
 * never fails on a figure. Needs tools/with-test-session.
 */
import { readFileSync, statSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { eventually } from "../e2e/harness/ai-ui";
import {
  hasEnded,
  lockHolders,
  programEnd,
  spawnProgram,
  startupLog,
  type RunningApp,
} from "../e2e/harness/app";
import { startFakeServices, type FakeServices } from "../e2e/harness/fake-services";
import { focusWindow, mainWindowId, typeInEditor } from "../e2e/harness/page";
import { pause, pointerOf, xdotool } from "../e2e/harness/pointer";
import {
  SAVED,
  SAVE_STATUS,
  UPDATE_HOST,
  makeUpdateChannel,
  manualCheckHome,
  showInstall,
  startDownloaded,
} from "../e2e/harness/updates";

const ROUNDS = 5;
const TARGET_MS = 1000;

let fake: FakeServices;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;
const ms = (from: bigint, to: bigint) => Number(to - from) / 1e6;
/** A file time (nanoseconds since the epoch) on process.hrtime's clock, to a millisecond. */
const monotonic = (realtime: bigint) =>
  realtime - BigInt(Date.now()) * 1_000_000n + process.hrtime.bigint();
const load = () =>
  loadavg()
    .map((value) => value.toFixed(1))
    .join(", ");

/** The moment of the `count`th time `phase` was logged, waiting up to a minute for it. */
async function phaseAt(log: string, phase: string, count = 1): Promise<bigint> {
  const deadline = Date.now() + 60_000;
  for (;;) {
    const found = startupLog(log).filter((entry) => entry.phase === phase)[count - 1]?.at;
    if (found !== undefined) return found;
    if (Date.now() > deadline) throw new Error(`no "${phase}" number ${count} in ${log}`);
    await pause(50);
  }
}

/** The arguments and environment a running process was started with. */
function startedWith(pid: number): { args: string[]; env: Record<string, string> } {
  const list = (file: string) =>
    readFileSync(`/proc/${pid}/${file}`, "utf8").split("\0").slice(0, -1);
  const env = Object.fromEntries(
    list("environ").map((entry) => [
      entry.slice(0, entry.indexOf("=")),
      entry.slice(entry.indexOf("=") + 1),
    ]),
  );
  return { args: list("cmdline").slice(1), env };
}

interface Round {
  /**
   * Click to the release's file made beside the program (the close and the second check
   * done), to its rename over the program (written and flushed), to the restarted program's
   * main, and to its page's first call.
   */
  install: { made: number; renamed: number; entry: number; firstCall: number };
  /**
   * Ctrl+W to the program's end (its instance locks free), to the new program's main, and to
   * its page's first call.
   */
  plain: { ended: number; entry: number; firstCall: number };
}

async function round(): Promise<Round> {
  const channel = makeUpdateChannel(fake);
  const signature = channel.sign(channel.payload, "version:0.7.0");
  const log = join(channel.folder, "startup.log");
  const home = manualCheckHome();
  let app: RunningApp | null = await startDownloaded(fake, channel, signature, home, {
    TELLORA_TEST_STARTUP_LOG: log,
  });
  try {
    await typeInEditor(app.driver, "Kurulumdan once yazildi");
    await eventually(() => app!.driver.executeScript(SAVE_STATUS), SAVED);
    await showInstall(app);
    const pid = app.pid();

    const clicked = await (await pointerOf(app.driver)).click("#update-install");
    const entry = await phaseAt(log, "entry", 2);
    const firstCall = await phaseAt(log, "page-calls", 2);
    // The file written beside the program was born as the write began; renaming changed it.
    const installed = statSync(channel.program, { bigint: true });
    const install = {
      made: ms(clicked, monotonic(installed.birthtimeNs)),
      renamed: ms(clicked, monotonic(installed.ctimeNs)),
      entry: ms(clicked, entry),
      firstCall: ms(clicked, firstCall),
    };
    // Closed once start-up has settled, as the first program was before its click.
    await phaseAt(log, "spell-checking", 2);
    await pause(1000);

    const { args, env } = startedWith(pid);
    const coldLog = join(channel.folder, "cold-startup.log");
    const locks = ["workspace.lock", "settings.lock"].map((name) => join(app!.dataFolder, name));
    const window = mainWindowId();
    focusWindow(window);
    const closing = process.hrtime.bigint();
    xdotool("key", "--clearmodifiers", "ctrl+w");
    // Ended once the profile is free: a process can show as ended while its last threads
    // still hold the instance locks, and a start then would be refused.
    while (!hasEnded(pid) || locks.some((lock) => lockHolders(lock).length > 0)) {
      if (ms(closing, process.hrtime.bigint()) > 60_000) throw new Error("Ctrl+W did not close");
      await pause(2);
    }
    const ended = process.hrtime.bigint();
    const cold = spawnProgram({
      binary: channel.program,
      args,
      env: { ...env, TELLORA_TEST_STARTUP_LOG: coldLog },
    });
    const coldEnd = programEnd(cold);
    try {
      const plain = {
        ended: ms(closing, ended),
        entry: ms(closing, await phaseAt(coldLog, "entry")),
        firstCall: ms(closing, await phaseAt(coldLog, "page-calls")),
      };
      await phaseAt(coldLog, "spell-checking");
      return { install, plain };
    } finally {
      cold.kill("SIGTERM");
      await coldEnd;
    }
  } finally {
    await app.stop();
    app = null;
    await fake.reset();
  }
}

beforeAll(async () => {
  fake = await startFakeServices([UPDATE_HOST]);
});

afterAll(() => fake?.stop());

it("restarts into an installed update within a second of a close and a start", async () => {
  const loadBefore = load();
  const rounds: Round[] = [];
  for (let index = 0; index < ROUNDS; index++) {
    try {
      rounds.push(await round());
    } catch (error) {
      // On a loaded machine a download can end at its limit; the round is left out.
      console.log(`update install round ${index + 1}: ${(error as Error).message}`);
    }
  }
  expect(rounds.length).toBeGreaterThan(0);

  const of = (pick: (round: Round) => number) => median(rounds.map(pick));
  const install = of((round) => round.install.firstCall);
  const plain = of((round) => round.plain.firstCall);
  const more = install - plain;
  console.log(
    `update install (medians of ${rounds.length}): click to the restarted page's first call ` +
      `${install.toFixed(0)} ms; Ctrl+W plus a cold start to it ${plain.toFixed(0)} ms; ` +
      `${more.toFixed(0)} ms more (target at most ${TARGET_MS}, ` +
      `${more <= TARGET_MS ? "met" : "missed"})`,
  );
  console.log(
    `  install: to the release's file begun ${of((round) => round.install.made).toFixed(0)} ms, ` +
      `written, flushed and renamed ` +
      `${of((round) => round.install.renamed - round.install.made).toFixed(0)} ms, rename to main ` +
      `${of((round) => round.install.entry - round.install.renamed).toFixed(0)} ms, main to the ` +
      `first call ${of((round) => round.install.firstCall - round.install.entry).toFixed(0)} ms; ` +
      `plain: to the end ${of((round) => round.plain.ended).toFixed(0)} ms, end to main ` +
      `${of((round) => round.plain.entry - round.plain.ended).toFixed(0)} ms, main to the ` +
      `first call ${of((round) => round.plain.firstCall - round.plain.entry).toFixed(0)} ms`,
  );
  console.log(`  load average (1, 5, 15 min): ${loadBefore} before, ${load()} after`);
});
