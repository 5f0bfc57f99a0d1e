/**
 * Keys typed just before a close, in the program users run, with real X input: a close waits
 * for them also when a menu or dialog took the keyboard after them, passes an unfinished dead
 * key or Ctrl+Shift+U sequence by, leaves the next key alone when it is given up, and waits
 * as long as the page is still taking them. The page's process is held back (stopped, or
 * stopped most of the time) so that the keys still wait in WebKit's queue on any machine.
 */
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { eventually } from "./harness/ai-ui";
import {
  IDENTIFIER,
  hasEnded,
  programEnd,
  spawnProgram,
  webProcessOf,
  type ProgramEnd,
} from "./harness/app";
import { pressKeysInWindow, programWindow, requestWindowClose } from "./harness/page";
import { pause, windowsOf, xdotool } from "./harness/pointer";

// Letters of the keyboard map only: xdotool types any other by changing the map for the key,
// which a loaded X server can take too late for it.
const TYPED = "hazir kelimeler kapanmadan once";

interface StoredWorkspace {
  activeId: string;
  documents: { id: string; delta: { ops: { insert: string }[] } }[];
}

const workspaceFile = (dataHome: string) => join(dataHome, IDENTIFIER, "workspace.json");

function storedWorkspace(dataHome: string): StoredWorkspace {
  return JSON.parse(readFileSync(workspaceFile(dataHome), "utf8")) as StoredWorkspace;
}

function activeText(dataHome: string): string {
  const workspace = storedWorkspace(dataHome);
  const active = workspace.documents.find((item) => item.id === workspace.activeId);
  return active?.delta.ops.map((op) => op.insert).join("") ?? "";
}

interface Running {
  program: ChildProcess;
  pid: number;
  ended: Promise<ProgramEnd>;
  window: string;
  dataHome: string;
}

let running: Running | undefined;
let slowing: ChildProcess | undefined;

afterEach(async () => {
  slowing?.kill("SIGKILL");
  slowing = undefined;
  if (running && !hasEnded(running.pid)) {
    try {
      process.kill(webProcessOf(running.pid), "SIGCONT");
    } catch {
      // no page any more
    }
    running.program.kill("SIGKILL");
  }
  running = undefined;
});

/** The release program on a new document, its editor focused by the keyboard. */
async function startProgram(): Promise<Running> {
  const dataHome = join(mkdtempSync(join(tmpdir(), "tellora-keys-")), "data");
  const program = spawnProgram({ dataHome, captureErrors: true });
  const ended = programEnd(program);
  const window = await programWindow(ended);
  await eventually(() => existsSync(workspaceFile(dataHome)), true);
  pressKeysInWindow(window, "ctrl+n");
  await eventually(() => storedWorkspace(dataHome).documents.length, 2);
  running = { program, pid: program.pid!, ended, window, dataHome };
  return running;
}

/** Runs `steps` with the page's process stopped: the keys they type wait in WebKit's queue. */
async function withPageHeld(pid: number, steps: () => Promise<void> | void): Promise<void> {
  const page = webProcessOf(pid);
  process.kill(page, "SIGSTOP");
  try {
    await steps();
  } finally {
    process.kill(page, "SIGCONT");
  }
}

/**
 * Lets the page's process run `runMs` of every `periodMs`: it takes keys all along, slowly,
 * and answers each within WebKit's patience.
 */
function slowPage(pid: number, runMs: number, periodMs: number): void {
  const page = webProcessOf(pid);
  slowing = spawn(
    "/usr/bin/python3",
    [
      "-c",
      `import os, signal, sys, time
page, run, period = int(sys.argv[1]), float(sys.argv[2]) / 1000, float(sys.argv[3]) / 1000
while True:
    os.kill(page, signal.SIGSTOP)
    time.sleep(period - run)
    os.kill(page, signal.SIGCONT)
    time.sleep(run)`,
      String(page),
      String(runMs),
      String(periodMs),
    ],
    { stdio: "ignore" },
  );
}

function stopSlowing(pid: number): void {
  slowing?.kill("SIGKILL");
  slowing = undefined;
  try {
    process.kill(webProcessOf(pid), "SIGCONT");
  } catch {
    // no page any more
  }
}

const typeKeys = (text: string, delayMs = 15) =>
  execFileSync("xdotool", ["type", "--delay", String(delayMs), text], { timeout: 60_000 });

/** The windows of the program titled `title` (a dialog), once there is one. */
async function dialogShown(pid: number, title: string): Promise<string> {
  let found: string[] = [];
  await eventually(() => {
    found = windowsOf(pid).filter((window) => {
      try {
        return xdotool("getwindowname", window).trim() === title;
      } catch {
        return false;
      }
    });
    return found.length > 0;
  }, true);
  return found[0]!;
}

describe("keys typed before a close that something else follows", () => {
  it("all reach the stored text when the menu opened by F10 holds the keyboard at SIGTERM", async () => {
    const { pid, ended, window, dataHome } = await startProgram();
    await withPageHeld(pid, async () => {
      typeKeys(TYPED);
      pressKeysInWindow(window, "F10");
      await pause(300);
      process.kill(pid, "SIGTERM");
      await pause(500);
    });
    const end = await ended;
    expect(end.code).toBe(0);
    expect(activeText(dataHome)).toBe(`${TYPED}\n`);
    expect(end.errors).not.toContain("CRITICAL");
  });

  it("all reach the stored text when a dialog opened with the pointer holds the keyboard at SIGTERM", async () => {
    const { pid, window, dataHome } = await startProgram();
    // The page takes a key in each tenth of a second: the dialog opens while most keys wait.
    slowPage(pid, 8, 100);
    try {
      typeKeys(TYPED, 5);
      // Dosya, then its second item, "Aç…", with the pointer.
      const shown = windowsOf(pid).length;
      xdotool("mousemove", "--window", window, "25", "12");
      xdotool("click", "1");
      await eventually(() => windowsOf(pid).length > shown, true);
      await pause(300);
      xdotool("mousemove_relative", "0", "50");
      xdotool("click", "1");
      await dialogShown(pid, "Belge aç");
      process.kill(pid, "SIGTERM");
      await pause(500);
    } finally {
      stopSlowing(pid);
    }
    await eventually(() => activeText(dataHome), `${TYPED}\n`);
  });
});

describe("an accelerator typed behind the keys", () => {
  it("acts once they are through, though the menu opened by F10 holds the keyboard", async () => {
    const { pid, window, dataHome } = await startProgram();
    await withPageHeld(pid, async () => {
      typeKeys(TYPED);
      pressKeysInWindow(window, "ctrl+n");
      pressKeysInWindow(window, "F10");
      await pause(300);
    });
    await eventually(() => storedWorkspace(dataHome).documents.length, 3);
    pressKeysInWindow(window, "Escape");
    typeKeys("sonra");
    await eventually(() => activeText(dataHome), "sonra\n");
    const texts = storedWorkspace(dataHome).documents.map((item) =>
      item.delta.ops.map((op) => op.insert).join(""),
    );
    expect(texts).toContain(`${TYPED}\n`);
  });
});

describe("an unfinished composition at a close", () => {
  it.each([
    ["a dead key", ["dead_circumflex"]],
    ["a Ctrl+Shift+U sequence", ["ctrl+shift+u", "e"]],
  ])("is not completed by the close: %s", async (_name, keys) => {
    // A map with dead keys, loaded before the program starts: "^" is Shift+6 there.
    const saved = join(mkdtempSync(join(tmpdir(), "tellora-keymap-")), "map.xkb");
    execFileSync("xkbcomp", [process.env.DISPLAY!, saved], { stdio: "ignore" });
    execFileSync("setxkbmap", ["-layout", "us", "-variant", "intl"]);
    try {
      const { ended, window, dataHome } = await startProgram();
      typeKeys(TYPED);
      for (const key of keys) xdotool("key", key);
      const began = Date.now();
      requestWindowClose(window);
      const end = await ended;
      console.log(`the close over ${keys.join(" ")} took ${Date.now() - began} ms`);
      expect(end.code).toBe(0);
      expect(activeText(dataHome)).toBe(`${TYPED}\n`);
    } finally {
      execFileSync("xkbcomp", [saved, process.env.DISPLAY!], { stdio: "ignore" });
    }
  });
});

describe("after a close that was given up", () => {
  it("the next key typed reaches the editor", async () => {
    const { pid, window, dataHome } = await startProgram();
    await withPageHeld(pid, async () => {
      typeKeys(TYPED);
      requestWindowClose(window);
      await pause(300);
      // The open dialog by the keyboard while the close waits: Dosya, then "Aç…".
      pressKeysInWindow(window, "F10");
      execFileSync("xdotool", ["key", "--delay", "150", "Down", "Down", "Return"]);
      await pause(500);
    });
    const dialog = await dialogShown(pid, "Belge aç");
    // The dialog holds the file slot: the close is refused, and the page says so.
    await eventually(() => activeText(dataHome), `${TYPED}\n`);
    await pause(1_000);
    pressKeysInWindow(dialog, "Escape");
    await eventually(() => windowsOf(pid).includes(dialog), false);
    typeKeys(" sonra");
    await eventually(() => activeText(dataHome), `${TYPED} sonra\n`);
    expect(hasEnded(pid)).toBe(false);
  });
});

describe("many keys typed before a close", () => {
  it("all reach the stored text while the page keeps taking them, past ten seconds", async () => {
    const { pid, ended, window, dataHome } = await startProgram();
    const text = Array.from({ length: 17 }, (_, index) => `kelime${index % 10}`).join(" ");
    slowPage(pid, 5, 25);
    let began = 0;
    try {
      typeKeys(text, 2);
      began = Date.now();
      requestWindowClose(window);
      const end = await ended;
      expect(end.code).toBe(0);
    } finally {
      stopSlowing(pid);
    }
    console.log(
      `the close of ${text.length} keys took ${Date.now() - began} ms, stored ${activeText(dataHome).length - 1}`,
    );
    expect(activeText(dataHome)).toBe(`${text}\n`);
  });
});
