/**
 * A signal's close while a dialog of the desktop is open, in the program as users run it: a
 * session that ends sends one SIGTERM whatever the user left open, and the program must end
 * with the text stored. A close asked for by the window still leaves an open file dialog be.
 */
import { execFileSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { eventually } from "./harness/ai-ui";
import { IDENTIFIER, programEnd, spawnProgram, webProcessOf, type ProgramEnd } from "./harness/app";
import { PRINT_DIALOG } from "./harness/outputs";
import {
  pressKeysInWindow,
  programWindow,
  requestWindowClose,
  typeNatively,
  windowsOfProcess,
  waitForWindows,
  windowsTitled,
} from "./harness/page";

const SAVE_DIALOG = "Belgeyi kaydet";
const OPEN_DIALOG = "Belge aç";
// Letters of the keyboard map only, which xdotool types without changing the map.
const TYPED = "kapanmadan once yazilan sozcukler";

interface Workspace {
  activeId: string;
  documents: { id: string; title: string; delta: { ops: { insert: string }[] } }[];
}

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

function storedWorkspace(dataHome: string): Workspace | null {
  const path = join(dataHome, IDENTIFIER, "workspace.json");
  return existsSync(path) ? (JSON.parse(readFileSync(path, "utf8")) as Workspace) : null;
}

const storedTexts = (dataHome: string): string[] =>
  (storedWorkspace(dataHome)?.documents ?? []).map((document) =>
    document.delta.ops.map((op) => op.insert).join(""),
  );

/** Whether a window of `program` without a title is shown: a question a dialog asks. */
const questionShown = (program: ChildProcess): boolean =>
  windowsOfProcess(program.pid!).some((window) => {
    try {
      return execFileSync("xdotool", ["getwindowname", window], { encoding: "utf8" }) === "\n";
    } catch {
      return false; // gone meanwhile
    }
  });

/** Whether the program has ended; `end` settles once it and its helpers have. */
async function endedWithin(end: Promise<ProgramEnd>, ms: number): Promise<ProgramEnd | null> {
  return Promise.race([end, pause(ms).then(() => null)]);
}

interface Started {
  program: ChildProcess;
  ended: Promise<ProgramEnd>;
  window: string;
  dataHome: string;
  folder: string;
}

let running: ChildProcess | undefined;

afterEach(() => {
  running?.kill("SIGKILL");
  running = undefined;
});

/**
 * The release program with a new document beside its first, `TYPED` in it and stored, as a
 * user leaves it before opening a dialog. The print dialog finds no printers here.
 */
async function startWithTypedText(): Promise<Started> {
  const folder = mkdtempSync(join(tmpdir(), "tellora-signal-dialog-"));
  const dataHome = join(folder, "data");
  const config = join(folder, "config");
  mkdirSync(join(config, "gtk-3.0"), { recursive: true });
  writeFileSync(join(config, "gtk-3.0/settings.ini"), "[Settings]\ngtk-print-backends=none\n");
  const program = spawnProgram({ dataHome, cwd: folder, env: { XDG_CONFIG_HOME: config } });
  running = program;
  const ended = programEnd(program);
  const window = await programWindow(ended);
  // Keys before the first store could reach a page still starting.
  await eventually(() => storedWorkspace(dataHome)?.documents.length, 1);
  pressKeysInWindow(window, "ctrl+n");
  await eventually(() => storedWorkspace(dataHome)?.documents.length, 2);
  typeNatively(TYPED);
  await eventually(() => storedTexts(dataHome).includes(`${TYPED}\n`), true);
  return { program, ended, window, dataHome, folder };
}

/** Opens the save dialog by Ctrl+S and types a file name into it, not yet accepted. */
async function nameInSaveDialog(started: Started, name: string): Promise<string> {
  pressKeysInWindow(started.window, "ctrl+s");
  const [dialog] = await waitForWindows(SAVE_DIALOG, 1);
  pressKeysInWindow(dialog!, "ctrl+a");
  typeNatively(name, SAVE_DIALOG);
  return dialog!;
}

/** The program ended by itself, with 0, and stored the text typed before the dialog. */
async function expectEndedWithText(started: Started): Promise<void> {
  // Well past the close's own bounds (its watchdog gives the page 20 s): a program still
  // running then waits for the dialog, which nothing will answer.
  const end = await endedWithin(started.ended, 60_000);
  expect(end, "the program is still running").not.toBeNull();
  expect(end!.code).toBe(0);
  expect(storedTexts(started.dataHome)).toContain(`${TYPED}\n`);
}

describe("one signal while a dialog of the desktop is open", () => {
  it.each(["SIGTERM", "SIGINT", "SIGHUP"] as const)(
    "%s over the save dialog with a name typed ends the program and keeps the text",
    async (signal) => {
      const started = await startWithTypedText();
      await nameInSaveDialog(started, "kaydedilmeyecek");
      started.program.kill(signal);
      await expectEndedWithText(started);
      expect(existsSync(join(started.folder, "kaydedilmeyecek.tlra"))).toBe(false);
    },
  );

  it.each([
    ["", false],
    [", its page ended,", true],
  ])(
    "SIGTERM over the question whether to replace an existing file%s ends the program and leaves the file",
    async (_name, pageEnded) => {
      const started = await startWithTypedText();
      const existing = join(started.folder, "var-olan.tlra");
      writeFileSync(existing, "önceki içerik");
      const dialog = await nameInSaveDialog(started, existing);
      // The question is a window of its own over the dialog, without a title. An Enter while
      // the name field still completes the name (a window titled "tellora") only takes the
      // completion; one more once the question is there would answer it.
      for (let attempt = 0; attempt < 5 && !questionShown(started.program); attempt++) {
        pressKeysInWindow(dialog, "Return");
        await pause(2_000);
      }
      expect(questionShown(started.program)).toBe(true);
      if (pageEnded) process.kill(webProcessOf(started.program.pid!), "SIGKILL");
      started.program.kill("SIGTERM");
      await expectEndedWithText(started);
      expect(readFileSync(existing, "utf8")).toBe("önceki içerik");
    },
  );

  it("SIGTERM over the open dialog ends the program", async () => {
    const started = await startWithTypedText();
    pressKeysInWindow(started.window, "ctrl+o");
    const [dialog] = await waitForWindows(OPEN_DIALOG, 1);
    pressKeysInWindow(dialog!, "ctrl+l");
    typeNatively(join(started.folder, "yok"), OPEN_DIALOG);
    started.program.kill("SIGTERM");
    await expectEndedWithText(started);
  });

  it("SIGTERM over the print dialog ends the program", async () => {
    const started = await startWithTypedText();
    pressKeysInWindow(started.window, "ctrl+p");
    await waitForWindows(PRINT_DIALOG, 1);
    started.program.kill("SIGTERM");
    await expectEndedWithText(started);
  });
});

describe("a close asked for by the window while the save dialog is open", () => {
  it("is refused and leaves the dialog, and a signal after it still ends the program", async () => {
    const started = await startWithTypedText();
    await nameInSaveDialog(started, "sonra");
    requestWindowClose(started.window);
    // Past the close's watchdog: by then the close was refused or given up.
    expect(await endedWithin(started.ended, 25_000)).toBeNull();
    expect(windowsTitled(SAVE_DIALOG)).toHaveLength(1);
    started.program.kill("SIGTERM");
    await expectEndedWithText(started);
  });

  it("ends the program when a signal follows it at once", async () => {
    const started = await startWithTypedText();
    await nameInSaveDialog(started, "hemen");
    requestWindowClose(started.window);
    started.program.kill("SIGTERM");
    await expectEndedWithText(started);
  });
});
