/**
 * What a test does to and reads from the running program: commands through the real
 * channel, native keyboard input through the X server (so GTK's menu accelerators see it
 * before the web view does), and screenshots of the whole display.
 */
import { execFileSync } from "node:child_process";
import { By, until, type WebDriver } from "selenium-webdriver";
import { eventually, textOf } from "./ai-ui";
import { hasEnded, type ProgramEnd } from "./app";

export type CommandReply = { ok: true; value: unknown } | { ok: false; error: string };

let nextCallId = 1_000_000;

/**
 * Calls a native command exactly as the page's transport does: a "tellora-invoke" event on
 * the top document (or a frame's document), answered by a "tellora-reply" event. Resolves
 * with the reply, or with null when none came within `waitMs` (a call that nobody relays).
 */
export async function invokeFromPage(
  driver: WebDriver,
  command: string,
  args: Record<string, unknown> = {},
  options: { waitMs?: number; frameSelector?: string } = {},
): Promise<CommandReply | null> {
  const id = nextCallId++;
  return driver.executeAsyncScript<CommandReply | null>(
    `const [id, command, args, waitMs, frameSelector, done] = arguments;
     const target = frameSelector ? document.querySelector(frameSelector).contentDocument : document;
     const timer = setTimeout(() => done(null), waitMs);
     document.addEventListener("tellora-reply", function onReply(event) {
       const reply = JSON.parse(event.detail);
       if (reply.id !== id) return;
       document.removeEventListener("tellora-reply", onReply);
       clearTimeout(timer);
       done(reply.ok ? { ok: true, value: reply.value } : { ok: false, error: reply.error });
     });
     target.dispatchEvent(new CustomEvent("tellora-invoke", { detail: JSON.stringify({ id, cmd: command, args }) }));`,
    id,
    command,
    args,
    options.waitMs ?? 20_000,
    options.frameSelector ?? "",
  );
}

/** The ids of the shown X windows that xdotool's search with `terms` finds. */
function shownWindows(...terms: string[]): string[] {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", ...terms], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
    })
      .trim()
      .split("\n");
  } catch {
    return []; // xdotool fails when nothing matches
  }
}

/** The ids of the shown X windows titled exactly `title`. */
export function windowsTitled(title: string): string[] {
  return shownWindows("--name", `^${title}$`);
}

/** The ids of the shown X windows of the process `pid`, its dialogs and popups among them. */
export function windowsOfProcess(pid: number): string[] {
  return shownWindows("--pid", String(pid));
}

/**
 * Whether the process that shows `window` (its _NET_WM_PID) still runs: the X server takes
 * a moment to drop the windows of a program that has just ended.
 */
function ownerRunning(window: string): boolean {
  try {
    const pid = execFileSync("xdotool", ["getwindowpid", window], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
    }).trim();
    return !hasEnded(Number(pid));
  } catch {
    return false; // the window or its process is gone
  }
}

/**
 * The X window id of the program's main window, found by its title; waits until there is one,
 * a minute unless `limitMs` says otherwise.
 */
export function mainWindowId(title = "0.6.9 CorVellan", limitMs = 60_000): string {
  // Polls instead of `xdotool search --sync`, which would block the test process forever.
  // A minute: a program starting beside another file's on two busy cores can take half that.
  let found: string[] = [];
  for (const deadline = Date.now() + limitMs; Date.now() < deadline;) {
    // Keys must never go to the lingering window of a program that a test just ended.
    found = windowsTitled(title).filter(ownerRunning);
    if (found.length === 1) return found[0]!;
    execFileSync("sleep", ["0.2"]);
  }
  throw new Error(`expected one window "${title}", found ${found.length}`);
}

/**
 * The main window of a program started by the test (`ended`: its `programEnd`). A program
 * that shows none fails with how it ended and its standard error, which a missing window
 * alone does not tell.
 */
export async function programWindow(ended: Promise<ProgramEnd>): Promise<string> {
  try {
    return mainWindowId();
  } catch (error) {
    const end = await Promise.race([
      ended,
      new Promise<null>((done) => setTimeout(() => done(null), 1_000)),
    ]);
    const how =
      end === null ? "the program is still running" : `the program ended with ${end.code}`;
    let display = "answers";
    try {
      execFileSync("xdotool", ["getdisplaygeometry"], { stdio: "ignore", timeout: 10_000 });
    } catch {
      display = "does not answer";
    }
    throw new Error(
      `${(error as Error).message}; ${how}; the display ${display}; its errors: ${end?.errors ?? "-"}`,
    );
  }
}

/** Gives the X window `window` the keyboard focus; fails when that window is gone. */
export function focusWindow(window: string): void {
  execFileSync("xdotool", ["windowfocus", "--sync", window], { timeout: 10_000 });
}

/**
 * Presses a key combination (xdotool syntax, e.g. "ctrl+shift+s") in the main window, or in
 * the window titled `windowTitle`, as a person would: GTK sees it first, so menu
 * accelerators fire.
 */
export function pressNativeKeys(combination: string, windowTitle?: string): void {
  pressKeysInWindow(mainWindowId(windowTitle), combination);
}

/** Presses a key combination in the X window `window`; fails when that window is gone. */
export function pressKeysInWindow(window: string, combination: string): void {
  focusWindow(window);
  execFileSync("xdotool", ["key", "--clearmodifiers", combination]);
}

/** Writes a PNG of the whole X display (window frame and native menu included). */
export function screenshotDisplay(path: string): void {
  execFileSync("import", ["-window", "root", path]);
}

/** Types into the document editor through WebDriver. */
export async function typeInEditor(driver: WebDriver, text: string): Promise<void> {
  await driver.findElement(By.css("#editor .ql-editor")).sendKeys(text);
}

/** Types into the focused element of a window through the X server, as a person would. */
export function typeNatively(text: string, windowTitle?: string): void {
  focusWindow(mainWindowId(windowTitle));
  execFileSync("xdotool", ["type", "--delay", "15", text]);
}

// Sends WM_DELETE_WINDOW as a window manager does when the user closes a window: Xvfb runs
// none, and xdotool's windowclose destroys the window under the toolkit instead of asking.
// It waits for the server's round trip before it exits: a busy X server drops the requests
// it had not yet read from a client that has gone.
const DELETE_WINDOW = `
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
display = x.XOpenDisplay(None)
window = int(sys.argv[1])
event = (ctypes.c_long * 24)()
event[0] = 33  # ClientMessage
event[2] = 1  # send_event
event[3] = display
event[4] = window
event[5] = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event[6] = 32  # format
event[7] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event[8] = 0  # CurrentTime
x.XSendEvent(display, window, 0, 0, ctypes.cast(event, ctypes.c_void_p))
x.XSync(display, 0)
`;

/**
 * Asks the X window `window` to close, as its close button in a window frame would. The
 * system's Python, not whichever "python3" comes first on PATH: a version manager's shim
 * there is a shell script that can take longer to start on a loaded machine than the script
 * takes to run. The time limit only ends a hung X server, as the call blocks the test run.
 */
export function requestWindowClose(window: string): void {
  execFileSync("/usr/bin/python3", ["-c", DELETE_WINDOW, window], { timeout: 60_000 });
}

/**
 * Asks the main window of the program that `driver` drives to close, as `requestWindowClose`
 * does, and answers once the close began: the page was told "tellora:before-close", or the
 * program is gone. A request that started no close within 10 s is sent again, up to three
 * times, and each resend is logged. A close that began and never ended still fails the test
 * waiting for its end.
 */
export async function requestMainWindowClose(driver: WebDriver): Promise<void> {
  const began = async (): Promise<boolean> => {
    try {
      return await driver.executeScript<boolean>("return window.teCloseBegan === true");
    } catch {
      return true; // the page or the program has ended: the close went ahead
    }
  };
  await driver.executeScript(
    `window.teCloseBegan = false;
     if (!window.teCloseWatch) {
       window.teCloseWatch = (event) => {
         if (JSON.parse(event.detail).event === "tellora:before-close") window.teCloseBegan = true;
       };
       document.addEventListener("tellora-event", window.teCloseWatch);
     }`,
  );
  for (let attempt = 1; attempt <= 3; attempt++) {
    let window: string;
    try {
      window = mainWindowId();
    } catch {
      if (await began()) return;
      throw new Error("the main window is gone, and no close began");
    }
    requestWindowClose(window);
    const deadline = Date.now() + 10_000;
    while (Date.now() < deadline) {
      if (await began()) return;
      await new Promise((done) => setTimeout(done, 100));
    }
    if (attempt < 3) {
      console.error(`requestMainWindowClose: no close began within 10 s; resending (${attempt})`);
    }
  }
  throw new Error("three requests to close the main window started no close");
}

/** Waits until `expected` shown windows are titled `title`; answers their ids. */
export async function waitForWindows(title: string, expected: number): Promise<string[]> {
  let found: string[] = [];
  for (let attempt = 0; attempt < 150; attempt++) {
    found = windowsTitled(title);
    if (found.length === expected) return found;
    await new Promise((done) => setTimeout(done, 200));
  }
  throw new Error(`expected ${expected} windows "${title}", found ${found.length}`);
}

/**
 * Asks the main window to close by Ctrl+W and answers "no" when the page asks whether to
 * close without storing (a store that refuses every write makes it ask): the close is given up.
 */
export async function giveUpClose(driver: WebDriver): Promise<void> {
  pressNativeKeys("ctrl+w");
  await driver.wait(until.alertIsPresent(), 20_000);
  await (await driver.switchTo().alert()).dismiss();
  await eventually(
    () => textOf(driver, "message-text"),
    "Kapatma veya güncelleme tamamlanamadı. Belgen açık kaldı.",
  );
}
