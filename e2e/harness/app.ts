/**
 * Starts the end-to-end build of the program under WebKitWebDriver with a fresh data
 * folder, and gives tests a WebDriver session on window "main". Needs an X display and a
 * D-Bus session (tools/with-test-session provides both).
 */
import { spawn, type ChildProcess } from "node:child_process";
import {
  chmodSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  statSync,
  writeFileSync,
  appendFileSync,
  existsSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Builder, By, type WebDriver } from "selenium-webdriver";

export const ROOT = resolve(import.meta.dirname, "../..");
export const AUTOMATION_BINARY = join(ROOT, "build/bin/tellora-automation");
export const RELEASE_BINARY = join(ROOT, "build/bin/tellora");

export interface StartOptions {
  /** Answers of the file dialogs, one a dialog: an absolute path or "cancel". */
  dialogAnswers?: string[];
  /** Reuse a data folder (for restarts); a fresh one otherwise. */
  dataHome?: string;
  /** More environment for the program (the test services and CA of tellora-automation). */
  env?: Record<string, string>;
  /** Keeps what the driver and the program write to standard error, for `errors()`. */
  captureErrors?: boolean;
  /**
   * Starts the program through a wrapper that records its standard output and error and
   * its exit status (the driver keeps neither).
   */
  recordOutput?: boolean;
  /**
   * Stays on the news section the page opens on. By default the editor's tab is selected
   * once start-up has finished, as every test that types at start needs.
   */
  newsSection?: boolean;
  /** The program file to start (a copy of tellora-automation); tellora-automation otherwise. */
  binary?: string;
}

export interface RunningApp {
  driver: WebDriver;
  /** $XDG_DATA_HOME of the program. */
  dataHome: string;
  /** The program's own data folder inside it. */
  dataFolder: string;
  /** Appends answers for later dialogs. */
  answerDialogs(...answers: string[]): void;
  /** The dialogs shown so far, as the program logged them. */
  dialogLog(): Array<{ kind: string; title: string; filter: string; suggestedName: string }>;
  /** The process id of the program. */
  pid(): number;
  /** Standard error so far (with `captureErrors`). */
  errors(): string;
  /** What the program wrote to standard output and error (with `recordOutput`). */
  output(): string;
  /** The program's exit status once it has ended (with `recordOutput`), else null. */
  exitStatus(): number | null;
  /** Ends the session and the driver. */
  stop(): Promise<void>;
}

export const IDENTIFIER = "com.example.tellora.vantor.preview";

export async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => resolvePort(typeof address === "object" && address ? address.port : 0));
    });
  });
}

async function waitForDriver(port: number, driver: ChildProcess): Promise<void> {
  for (let attempt = 0; attempt < 200; attempt++) {
    if (driver.exitCode !== null) throw new Error("WebKitWebDriver exited early");
    try {
      const reply = await fetch(`http://127.0.0.1:${port}/status`);
      if (reply.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((done) => setTimeout(done, 50));
  }
  throw new Error("WebKitWebDriver did not start");
}

/**
 * The fields of /proc/PID/stat after the command name (state first, then the parent's id),
 * or null once the process is gone.
 */
function processStatus(pid: number | string): string[] | null {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  } catch {
    return null;
  }
}

export function childrenOf(pid: number): number[] {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry) && Number(processStatus(entry)?.[1]) === pid)
    .map(Number);
}

/** The children of `pid` that ended and that it has not collected. */
export function zombieChildrenOf(pid: number): number[] {
  return childrenOf(pid).filter((child) => processStatus(child)?.[0] === "Z");
}

/** Whether `pid` shows a page (WebKit names the process; the kernel cuts it to 15 bytes). */
function isPageProcess(pid: number): boolean {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "WebKitWebProces";
  } catch {
    return false;
  }
}

/** The process that shows a program's page. */
export function webProcessOf(program: number): number {
  const found = childrenOf(program).find(isPageProcess);
  if (found === undefined) throw new Error(`program ${program} shows no page`);
  return found;
}

/** The driver's programs: its children, or their children when they are wrappers. */
function programsOf(driverPid: number, wrapped: boolean): number[] {
  const children = childrenOf(driverPid);
  return wrapped ? [...children.flatMap((pid) => childrenOf(pid)), ...children] : children;
}

/** Gone, or a zombie that its parent has yet to collect. */
export function hasEnded(pid: number): boolean {
  const status = processStatus(pid);
  return status === null || status[0] === "Z";
}

/** Asks a process to end as a user's session would, and kills it when it does not. */
async function endProcess(pid: number): Promise<void> {
  const signal = (name: NodeJS.Signals) => {
    try {
      process.kill(pid, name);
    } catch {
      // already gone
    }
  };
  signal("SIGTERM");
  for (let attempt = 0; attempt < 200 && !hasEnded(pid); attempt++) {
    await new Promise((done) => setTimeout(done, 50));
  }
  if (!hasEnded(pid)) signal("SIGKILL");
}

/**
 * The phases that TELLORA_TEST_STARTUP_LOG `log` holds so far, in order, each with its moment
 * on the monotonic clock (process.hrtime's, in nanoseconds); a restarted program appends.
 */
export function startupLog(log: string): Array<{ phase: string; at: bigint }> {
  if (!existsSync(log)) return [];
  return readFileSync(log, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const [phase, at] = line.split(" ");
      return { phase: phase!, at: BigInt(at!) };
    });
}

/** The holders (process ids) of the flock locks on `path`, as /proc/locks lists them. */
export function lockHolders(path: string): number[] {
  const inode = statSync(path).ino;
  return readFileSync("/proc/locks", "utf8")
    .split("\n")
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields[1] === "FLOCK" && fields[5]?.endsWith(`:${inode}`))
    .map((fields) => Number(fields[4]));
}

/** The processes below `pid`: a program's web and network processes. */
function descendantsOf(pid: number): number[] {
  return childrenOf(pid).flatMap((child) => [child, ...descendantsOf(child)]);
}

/**
 * Waits until `helpers`, the processes a program started, have ended too. They hold X
 * connections of their own, and Xvfb can reset the connection of a client that connects while
 * it tears one down: the next program would then find no display.
 */
async function helpersEnded(helpers: Iterable<number>): Promise<void> {
  for (const pid of helpers) {
    for (let attempt = 0; attempt < 100 && !hasEnded(pid); attempt++) {
      await new Promise((done) => setTimeout(done, 50));
    }
  }
}

/**
 * A script the driver starts in place of the program: it runs the program, its output into
 * `outputFile`, then writes the program's exit status into `statusFile`.
 */
function recordingWrapper(
  work: string,
  program: string,
  outputFile: string,
  statusFile: string,
): string {
  const script = join(work, "record-program.sh");
  const quote = (text: string) => `'${text.replaceAll("'", `'\\''`)}'`;
  writeFileSync(
    script,
    `#!/bin/sh\n${quote(program)} "$@" >>${quote(outputFile)} 2>&1\n` +
      `printf '%s' "$?" >${quote(statusFile)}.part && mv ${quote(statusFile)}.part ${quote(statusFile)}\n`,
  );
  chmodSync(script, 0o755);
  return script;
}

/**
 * WebKitWebDriver's words for a page whose process ended: a script running then gets an empty
 * reply, which the driver cannot parse; after that the session is gone.
 */
const PAGE_ENDED = [
  "Could not parse script result",
  "session deleted because of page crash or hang",
];

/**
 * Adds to an error of the driver that means the page's process ended whether the program
 * and its page process still run: the driver's words name neither.
 */
function explainPageEnd(
  driver: WebDriver,
  program: () => number | undefined,
  output: () => string,
): void {
  const execute = driver.execute.bind(driver);
  driver.execute = async (command) => {
    try {
      return await execute(command);
    } catch (error) {
      if (error instanceof Error && PAGE_ENDED.some((words) => error.message.includes(words))) {
        const pid = program();
        const page = pid === undefined ? [] : childrenOf(pid).filter(isPageProcess);
        const state =
          pid === undefined || hasEnded(pid)
            ? "the program has ended"
            : `the program runs, ${page.length === 0 ? "with no page process" : `its page process ${page.join(", ")} too`}`;
        const said = output()
          .split("\n")
          .filter((line) => line.includes("has ended"));
        error.message += ` (the page's process ended during the call: ${state}; ${said.length > 0 ? `the program wrote: ${said.join(" / ")}` : "the program's errors tell how"})`;
      }
      throw error;
    }
  };
}

export async function startApp(options: StartOptions = {}): Promise<RunningApp> {
  const work = mkdtempSync(join(tmpdir(), "tellora-e2e-"));
  const dataHome = options.dataHome ?? join(work, "data");
  const answersFile = join(work, "dialog-answers.txt");
  const logFile = join(work, "dialog-log.jsonl");
  const outputFile = join(work, "program-output.txt");
  const statusFile = join(work, "program-status.txt");
  const program = options.binary ?? AUTOMATION_BINARY;
  const binary = options.recordOutput
    ? recordingWrapper(work, program, outputFile, statusFile)
    : program;
  writeFileSync(answersFile, (options.dialogAnswers ?? []).map((line) => `${line}\n`).join(""));
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: {
      ...process.env,
      XDG_DATA_HOME: dataHome,
      TELLORA_TEST_DIALOG_ANSWERS: answersFile,
      TELLORA_TEST_DIALOG_LOG: logFile,
      ...options.env,
    },
    stdio: ["ignore", "inherit", options.captureErrors ? "pipe" : "inherit"],
  });
  let errors = "";
  driverProcess.stderr?.setEncoding("utf8").on("data", (text: string) => {
    errors += text;
    process.stderr.write(text);
  });
  await waitForDriver(port, driverProcess);
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: "tellora",
      "webkitgtk:browserOptions": { binary, args: [] },
    })
    .build();
  explainPageEnd(
    driver,
    () => programsOf(driverProcess.pid ?? -1, binary !== program)[0],
    () => (existsSync(outputFile) ? readFileSync(outputFile, "utf8") : ""),
  );
  const app: RunningApp = {
    driver,
    dataHome,
    dataFolder: join(dataHome, IDENTIFIER),
    answerDialogs: (...answers) =>
      appendFileSync(answersFile, answers.map((a) => `${a}\n`).join("")),
    dialogLog: () =>
      existsSync(logFile)
        ? readFileSync(logFile, "utf8")
            .split("\n")
            .filter(Boolean)
            .map((line) => JSON.parse(line))
        : [],
    errors: () => errors,
    pid: () => {
      const [pid] = programsOf(driverProcess.pid ?? -1, binary !== program);
      if (pid === undefined) throw new Error("the program is not running");
      return pid;
    },
    output: () => (existsSync(outputFile) ? readFileSync(outputFile, "utf8") : ""),
    exitStatus: () => (existsSync(statusFile) ? Number(readFileSync(statusFile, "utf8")) : null),
    stop: async () => {
      // The program before its wrapper, so that the wrapper can still record its end.
      const programs = programsOf(driverProcess.pid ?? -1, binary !== program);
      const helpers = programs.flatMap((pid) => descendantsOf(pid));
      await driver.quit().catch(() => undefined);
      driverProcess.kill("SIGTERM");
      // The driver leaves the program running when it ends; left over, programs pile up
      // and slow every later test.
      await Promise.all(programs.map((pid) => endProcess(pid)));
      await helpersEnded(helpers);
    },
  };
  try {
    await waitForPage(driver);
    if (options.newsSection !== true) await selectEditorTab(driver);
  } catch (error) {
    // Left running, it would be a second window in the tests after this one.
    await app.stop();
    throw error;
  }
  return app;
}

/** What the page shows when its start-up failed (web/src/renderer/app/start.ts). */
const START_FAILURE = "Tellora penceresi hazırlanamadı. Mevcut belgeler değiştirilmedi.";

/**
 * How long a page may take to start: a minute, as the main window may (page.ts). Beside busy
 * loops on two cores a page took longer than the half minute it had.
 */
const PAGE_START_LIMIT = 60_000;

/**
 * Waits until the page's entry module has finished starting (it marks the root element as
 * running in the desktop host); fails at once when the page shows its start-up failure. Other
 * errors (an unreadable workspace) may show before the start ends.
 */
export async function waitForPage(driver: WebDriver): Promise<void> {
  let state = "";
  await driver.wait(async () => {
    state = await driver.executeScript<string>(
      `if (document.readyState !== "complete") return "loading";
       if (document.documentElement.dataset.desktopHost === "vantor") return "started";
       const bar = document.getElementById("message-bar");
       const failed = bar && !bar.hidden && bar.textContent.includes(arguments[0]);
       return failed ? bar.textContent.trim() : "";`,
      START_FAILURE,
    );
    return state !== "" && state !== "loading";
  }, PAGE_START_LIMIT);
  if (state !== "started") throw new Error(`the page did not start: ${state}`);
}

/**
 * Shows the editor: where the bridge offers news the page starts on the news section, and
 * the editor is hidden until its tab is chosen. Waits for start-up to end first, since its
 * last step selects the news section; a page whose start-up failed is left as it is.
 */
export async function selectEditorTab(driver: WebDriver): Promise<void> {
  const started = await driver.wait(
    async () =>
      driver.executeScript<string>(
        `if (!document.body.classList.contains("is-loading")) return "shown";
         const bar = document.getElementById("message-bar");
         return bar && !bar.hidden && bar.dataset.kind === "error" ? "failed" : "";`,
      ),
    PAGE_START_LIMIT,
  );
  if (started !== "shown" || !(await driver.findElement(By.id("desktop-sections")).isDisplayed())) {
    return;
  }
  const tab = await driver.findElement(By.id("tellora-tab"));
  if ((await tab.getAttribute("aria-selected")) !== "true") await tab.click();
}

/** The processes seen below each program that `spawnProgram` started, while it ran. */
const helpersOf = new WeakMap<ChildProcess, Set<number>>();
/** Programs `spawnProgram` started that have not ended yet. */
const runningPrograms = new Set<ChildProcess>();

/**
 * Kills what a failed test left running, with its helpers, so that its window does not stand
 * in the way of the next file's tests.
 */
export function killLeftoverPrograms(): void {
  for (const program of runningPrograms) {
    for (const pid of [...(helpersOf.get(program) ?? []), program.pid]) {
      try {
        if (pid !== undefined) process.kill(pid, "SIGKILL");
      } catch {
        // Already gone.
      }
    }
  }
  runningPrograms.clear();
}

/** Starts the program as users run it (no automation), by default with a fresh data folder. */
export function spawnProgram(
  options: {
    args?: string[];
    dataHome?: string;
    captureErrors?: boolean;
    cwd?: string;
    env?: Record<string, string>;
    /** In a process group of its own, as a desktop session starts it. */
    detached?: boolean;
    /** The program file; tellora otherwise. */
    binary?: string;
  } = {},
): ChildProcess {
  const dataHome =
    options.dataHome ?? join(mkdtempSync(join(tmpdir(), "tellora-program-")), "data");
  const program = spawn(options.binary ?? RELEASE_BINARY, options.args ?? [], {
    cwd: options.cwd,
    env: { ...process.env, XDG_DATA_HOME: dataHome, ...options.env },
    stdio: ["ignore", "inherit", options.captureErrors ? "pipe" : "inherit"],
    detached: options.detached,
  });
  // Its helpers are known only while it runs: once it has ended they belong to another parent.
  const helpers = new Set<number>();
  helpersOf.set(program, helpers);
  const watch = setInterval(() => {
    if (program.pid !== undefined) descendantsOf(program.pid).forEach((pid) => helpers.add(pid));
  }, 250);
  watch.unref();
  runningPrograms.add(program);
  program.once("exit", () => {
    clearInterval(watch);
    runningPrograms.delete(program);
  });
  return program;
}

/** How a program ended: its exit code and what it wrote to standard error. */
export type ProgramEnd = { code: number | null; errors: string };

/**
 * Waits for a program, and the processes it started, to end; answers its exit code and what it
 * wrote to standard error.
 */
export function programEnd(program: ChildProcess): Promise<ProgramEnd> {
  let errors = "";
  program.stderr?.setEncoding("utf8").on("data", (text: string) => (errors += text));
  return new Promise((done) =>
    program.once("exit", (code) => {
      void helpersEnded(helpersOf.get(program) ?? []).then(() => done({ code, errors }));
    }),
  );
}

/** Waits until `script` (a page expression's body with `return`) answers `expected`. */
export async function waitForPageValue(
  driver: WebDriver,
  script: string,
  expected: unknown,
): Promise<void> {
  await driver.wait(
    async () => JSON.stringify(await driver.executeScript(script)) === JSON.stringify(expected),
    10_000,
  );
}
