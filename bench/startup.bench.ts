/**
 * Start-up against a bare WebKitGTK window: from launch to the first stored workspace of the
 * end-to-end build on a fresh profile (its phases from TELLORA_TEST_STARTUP_LOG; "page-calls": the
 * page's first command reached the native side, so its entry module has run), beside
 * bench/bare_webview.c, which loads one small page and exits. The same window also loads a page
 * that builds an editor with Quill's own build alone, to show what the editor library takes
 * before any code of ours. Runs the three in turn and prints the median of each phase and the
 * ratios; never fails on a time. Needs an X display and a D-Bus session
 * (tools/with-test-session provides both), and `make bench` built the reference.
 */
import { spawn, type ChildProcess } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, it } from "vitest";
import { AUTOMATION_BINARY, ROOT } from "../e2e/harness/app";

// The web process's launch alone varies by tens of milliseconds from one start to the next:
// eleven rounds keep one slow launch from moving the ratio.
const ROUNDS = 11;
const BARE_BINARY = join(ROOT, "build/bench/bench/bare_webview");
const PHASES = [
  "entry",
  "display",
  "setup",
  "web-process",
  "page-committed",
  "page-loaded",
  "page-calls",
  "workspace-loaded",
  "workspace-stored",
  "spell-checking",
  "page-ready",
] as const;

type Phases = Partial<Record<string, number>>;

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** Milliseconds from `start` for each "phase nanoseconds" line. */
function phasesOf(text: string, start: bigint): Phases {
  const phases: Phases = {};
  for (const line of text.split("\n")) {
    const [name, at] = line.split(" ");
    if (name && at) phases[name] = Number(BigInt(at) - start) / 1e6;
  }
  return phases;
}

/** A program that could not be started has no process id; waiting for its exit would hang. */
function started<Program extends ChildProcess>(program: Program, binary: string): Program {
  if (program.pid === undefined) throw new Error(`${binary} could not be started`);
  return program;
}

async function ended(pid: number | undefined, exit: Promise<unknown>): Promise<void> {
  // The program may have ended already while the processes it started still hold its output
  // open: there is nothing to kill then.
  const kill = () => {
    try {
      if (pid) process.kill(pid, "SIGKILL");
    } catch {
      // Gone.
    }
  };
  const timer = setTimeout(kill, 20_000);
  await exit;
  clearTimeout(timer);
}

async function runTellora(): Promise<Phases> {
  const work = mkdtempSync(join(tmpdir(), "tellora-startup-"));
  const log = join(work, "phases.txt");
  const start = process.hrtime.bigint();
  const program = started(
    spawn(AUTOMATION_BINARY, [], {
      env: { ...process.env, XDG_DATA_HOME: join(work, "data"), TELLORA_TEST_STARTUP_LOG: log },
      stdio: "ignore",
    }),
    AUTOMATION_BINARY,
  );
  const exit = new Promise((done) => program.once("exit", done));
  let phases: Phases = {};
  // Spell checking starts after the first store; it is waited for only to be shown.
  const done = () =>
    phases["workspace-stored"] !== undefined && phases["spell-checking"] !== undefined;
  for (let waited = 0; waited < 60_000 && !done(); waited += 10) {
    await sleep(10);
    if (existsSync(log)) phases = phasesOf(readFileSync(log, "utf8"), start);
  }
  program.kill("SIGTERM");
  await ended(program.pid, exit);
  return phases;
}

/**
 * A folder holding a page that builds an editor as the program's does, with Quill's own
 * build and its snow theme, a toolbar of the same controls and one line, then sets its title
 * to "ready".
 */
function editorAlonePage(): string {
  const folder = mkdtempSync(join(tmpdir(), "tellora-editor-alone-"));
  for (const file of ["quill.js", "quill.snow.css"])
    copyFileSync(join(ROOT, "node_modules/quill/dist", file), join(folder, file));
  writeFileSync(
    join(folder, "index.html"),
    `<!doctype html><html lang="tr"><head><meta charset="utf-8"><title>editor</title>
<link rel="stylesheet" href="quill.snow.css"></head>
<body><div id="editor"></div><script src="quill.js"></script><script src="editor.js"></script>
</body></html>`,
  );
  const toolbar = [
    [{ font: [] }, { size: [] }, { header: [1, 2, 3, false] }],
    ["bold", "italic", "underline"],
    [{ list: "ordered" }, { list: "bullet" }, "blockquote", "link"],
    [{ align: "" }, { align: "center" }, { align: "right" }],
  ];
  writeFileSync(
    join(folder, "editor.js"),
    `const editor = new Quill("#editor", { theme: "snow", modules: { toolbar: ${JSON.stringify(toolbar)} } });
editor.setContents([{ insert: "Merhaba dünya\\n" }]);
document.title = "ready";
`,
  );
  return folder;
}

/** One round of the reference window; with its exit status and standard error. */
async function bareRound(page?: string): Promise<{ phases: Phases; end: string; errors: string }> {
  const start = process.hrtime.bigint();
  const program = started(
    spawn(BARE_BINARY, page === undefined ? [] : [page], { stdio: ["ignore", "pipe", "pipe"] }),
    BARE_BINARY,
  );
  let output = "";
  let errors = "";
  program.stdout.setEncoding("utf8").on("data", (text: string) => (output += text));
  program.stderr.setEncoding("utf8").on("data", (text: string) => (errors += text));
  const end = new Promise<string>((done) =>
    program.once("close", (code, signal) => done(signal ?? `exit ${code}`)),
  );
  await ended(program.pid, end);
  return { phases: phasesOf(output, start), end: await end, errors };
}

const BARE_ATTEMPTS = 3;

/**
 * A round of the reference window, up to its last phase: "page-loaded", or with a page
 * folder "page-ready". The reference is no part of the program: a round of it that ends
 * short on a busy machine (killed after 20 s, or its web process gone) is run again, logged
 * with how it ended; only three such rounds in a row fail the bench.
 */
async function runBare(page?: string): Promise<Phases> {
  const last = page === undefined ? "page-loaded" : "page-ready";
  for (let attempt = 1; ; attempt++) {
    const round = await bareRound(page);
    if (round.phases[last] !== undefined || attempt === BARE_ATTEMPTS) return round.phases;
    console.error(
      `bare web view: no "${last}" (${round.end}, reached ${Object.keys(round.phases).join(", ") || "nothing"}` +
        `; its errors: ${round.errors.trim() || "-"}); running the round again (${attempt})`,
    );
  }
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? Number.NaN;
}

it("starts within reach of a bare web view", async () => {
  const editorPage = editorAlonePage();
  // One of each first, not counted: the disk cache and the font cache are warm afterwards.
  await runBare();
  await runBare(editorPage);
  await runTellora();
  const bare: Phases[] = [];
  const editorAlone: Phases[] = [];
  const tellora: Phases[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    bare.push(await runBare());
    editorAlone.push(await runBare(editorPage));
    tellora.push(await runTellora());
  }
  expect(bare.every((phases) => Number.isFinite(phases["page-loaded"]))).toBe(true);
  expect(editorAlone.every((phases) => Number.isFinite(phases["page-ready"]))).toBe(true);
  expect(tellora.every((phases) => phases["workspace-stored"] !== undefined)).toBe(true);

  const medianOf = (runs: Phases[], phase: string) =>
    Math.round(median(runs.map((phases) => phases[phase] ?? Number.NaN)));
  const rows = PHASES.map((phase) => ({
    phase,
    "tellora ms": medianOf(tellora, phase),
    "bare ms": medianOf(bare, phase),
    "editor alone ms": medianOf(editorAlone, phase),
  }));
  console.log(
    `\nStart-up, median of ${ROUNDS} fresh profiles (the references: the phases they have):`,
  );
  console.table(rows);
  const ours = median(tellora.map((phases) => phases["workspace-stored"]!));
  const reference = median(bare.map((phases) => phases["page-loaded"]!));
  const editorReady = median(editorAlone.map((phases) => phases["page-ready"]!));
  console.log(
    `launch to first stored workspace: ${ours.toFixed(0)} ms; bare web view to loaded page: ` +
      `${reference.toFixed(0)} ms; ratio ${(ours / reference).toFixed(2)} (goal at most 1.3)`,
  );
  console.log(
    `Quill's own build alone, to a built editor with one line: ${editorReady.toFixed(0)} ms; ` +
      `ratio ${(editorReady / reference).toFixed(2)} to the bare web view`,
  );
  // The page's own share: the three programs reach the web process's first request alike.
  const pageTime = (runs: Phases[], end: string) =>
    median(runs.map((phases) => (phases[end] ?? Number.NaN) - (phases["web-process"] ?? 0)));
  console.log(
    `from the web process's first request: first stored workspace ` +
      `${pageTime(tellora, "workspace-stored").toFixed(0)} ms, bare loaded page ` +
      `${pageTime(bare, "page-loaded").toFixed(0)} ms, Quill alone ` +
      `${pageTime(editorAlone, "page-ready").toFixed(0)} ms`,
  );
});
