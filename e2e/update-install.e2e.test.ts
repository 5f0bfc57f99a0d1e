/**
 * Installing a signed update from the settings dialog, in a copy of tellora-automation: the
 * copy is replaced by the release and the same process runs it, holding each instance lock
 * once; and the ways back, when the program file changed after start or the workspace store
 * fails, which leave the copy as it was and the document open.
 *
 * After the restart the driver's session belonged to the old page, so the restarted program
 * is checked through its process, its files, its window and the start-up log, and closed
 * with the window's own key; a new session then shows what was typed.
 */
import { createHash } from "node:crypto";
import { spawn } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  renameSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { Builder, until, type WebDriver } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import {
  ROOT,
  childrenOf,
  freePort,
  hasEnded,
  lockHolders,
  programEnd,
  startApp,
  startupLog,
  waitForPage,
  zombieChildrenOf,
  type RunningApp,
} from "./harness/app";
import { eventually } from "./harness/ai-ui";
import { startFakeServices, type FakeServices } from "./harness/fake-services";
import {
  mainWindowId,
  pressKeysInWindow,
  screenshotDisplay,
  typeInEditor,
  waitForWindows,
} from "./harness/page";
import { pointerOf } from "./harness/pointer";
import {
  SAVED,
  SAVE_STATUS,
  UPDATE_HOST,
  bridgeCall,
  makeUpdateChannel,
  manualCheckHome,
  showInstall,
  showUpdateSection,
  startDownloaded,
  updatePanel,
  type UpdateChannel,
  type UpdateState,
} from "./harness/updates";

const ARTIFACTS = join(ROOT, "e2e/artifacts");
const INSTALLING = "Belgeler kaydediliyor ve güncelleme kuruluma hazırlanıyor.";
const CLOSE_ABORTED = "Kapatma veya güncelleme tamamlanamadı. Belgen açık kaldı.";
const INSTALL_FAILED = "Güncelleme kurulamadı. Belgen açık kaldı.";
const PROFILE_IN_USE =
  "CorVellan masaüstü uygulaması başlatılamadı.: " +
  "Bu Vantor önizleme profili başka bir süreçte açık. Önce o pencereyi kapatın.\n";
const EDITOR_CONTENT = "return document.querySelector('#editor .ql-editor').textContent";
const SHOWN_MESSAGE = `const bar = document.getElementById("message-bar");
  return bar.hidden ? null : document.getElementById("message-text").textContent;`;

let fake: FakeServices;
let channel: UpdateChannel;
let signature070: string;
let app: RunningApp | null = null;

function digest(path: string): string {
  return createHash("sha256").update(readFileSync(path)).digest("hex");
}

function leftovers(folder: string): string[] {
  return readdirSync(folder).filter((name) => name.startsWith(".tmp"));
}

/** The start-up phases the log holds, in order. */
const startupPhases = (log: string) => startupLog(log).map(({ phase }) => phase);

/**
 * A WebDriver session on the page of the running program `pid`: a driver connected to the
 * inspector address that the first driver gave the program, which its restart keeps.
 */
async function reattach(pid: number): Promise<{ driver: WebDriver; end(): Promise<void> }> {
  const environment = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
  const address = environment
    .find((entry) => entry.startsWith("WEBKIT_INSPECTOR_SERVER="))!
    .slice("WEBKIT_INSPECTOR_SERVER=".length);
  const port = await freePort();
  const server = spawn("WebKitWebDriver", [`--port=${port}`, `--target=${address}`], {
    stdio: ["ignore", "inherit", "inherit"],
  });
  await eventually(
    () =>
      fetch(`http://127.0.0.1:${port}/status`).then(
        (reply) => reply.ok,
        () => false,
      ),
    true,
  );
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: "tellora" })
    .build();
  await waitForPage(driver);
  return {
    driver,
    end: async () => {
      server.kill("SIGTERM");
      await new Promise((done) => server.once("exit", done));
    },
  };
}

/**
 * A restart into the update writes and verifies a program file of over 100 MB, then starts
 * it: beside busy loops on two cores that took more than the half minute and the minute that
 * the harness gives a page and a window.
 */
const RESTART_LIMIT = 180_000;

/**
 * The main window of the program restarted into the update; one that shows none fails with
 * what the program wrote, which a missing window alone does not tell.
 */
function restartedWindow(running: RunningApp, pid: number): string {
  try {
    return mainWindowId(undefined, RESTART_LIMIT);
  } catch (error) {
    const state = hasEnded(pid) ? "has ended" : "still runs";
    throw new Error(
      `${(error as Error).message}; the program ${state}; its output:\n${running.output()}`,
    );
  }
}

const updateLog = (running: RunningApp) =>
  running.driver.executeScript<Array<[string, string]>>("return window.updateLog");

/** What the page shows once an install came back: its message, the section, the states. */
async function expectWayBack(running: RunningApp): Promise<void> {
  await eventually(() => running.driver.executeScript(SHOWN_MESSAGE), CLOSE_ABORTED);
  await eventually(async () => (await updateLog(running)).at(-1)?.[0], "error");
  expect(await updateLog(running)).toEqual([
    ["installing", INSTALLING],
    ["error", INSTALL_FAILED],
  ]);
  await eventually(async () => {
    const panel = await updatePanel(running.driver);
    return [panel.message, panel.installHidden, panel.checkDisabled];
  }, [INSTALL_FAILED, false, false]);
  expect(await bridgeCall<UpdateState>(running.driver, "getUpdateState()")).toMatchObject({
    status: "error",
    canInstall: true,
  });
}

beforeAll(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  fake = await startFakeServices([UPDATE_HOST]);
});

beforeEach(() => {
  // Each case gets a copy of its own: installing replaces it.
  channel = makeUpdateChannel(fake);
  signature070 = channel.sign(channel.payload, "version:0.7.0");
});

afterEach(async () => {
  await app?.stop();
  app = null;
  await fake.reset();
});

afterAll(() => fake?.stop());

// Each case restarts or starts the program more than once, each start within RESTART_LIMIT.
describe("installing a signed update", { timeout: 480_000 }, () => {
  it("replaces the program file and runs the release in the same process", async () => {
    const home = manualCheckHome();
    const log = join(channel.folder, "startup.log");
    const running = (app = await startDownloaded(fake, channel, signature070, home, {
      TELLORA_TEST_STARTUP_LOG: log,
    }));
    const folder = running.dataFolder;
    const text = "Kurulumdan once yazildi";
    await typeInEditor(running.driver, text);
    await eventually(() => running.driver.executeScript(SAVE_STATUS), SAVED);
    await showInstall(running);
    const pid = running.pid();
    const before = statSync(channel.program);
    expect(startupPhases(log).filter((phase) => phase === "entry")).toHaveLength(1);
    for (const lock of ["workspace.lock", "settings.lock"]) {
      expect(lockHolders(join(folder, lock)), lock).toEqual([pid]);
    }

    const firstHelpers = childrenOf(pid);
    expect(firstHelpers.length).toBeGreaterThan(0);

    await (await pointerOf(running.driver)).click("#update-install");

    // The same process starts again from the release: its page is the second one.
    await eventually(
      () => startupPhases(log).filter((phase) => phase === "page-calls").length,
      2,
      RESTART_LIMIT,
    );
    expect(startupPhases(log).filter((phase) => phase === "entry")).toHaveLength(2);
    expect(hasEnded(pid)).toBe(false);
    // The first run's web and network processes end with its page and are collected.
    await eventually(() => firstHelpers.filter((helper) => existsSync(`/proc/${helper}`)), []);
    expect(zombieChildrenOf(pid)).toEqual([]);
    expect(readlinkSync(`/proc/${pid}/exe`)).toBe(channel.program);
    expect(statSync(channel.program).ino).not.toBe(before.ino);
    expect(digest(channel.program)).toBe(digest(channel.payload));
    expect(statSync(channel.program).mode).toBe(before.mode);
    expect(leftovers(channel.folder)).toEqual([]);
    const window = restartedWindow(running, pid);
    screenshotDisplay(join(ARTIFACTS, "update-restarted.png"));
    // The first session ended with the page it drove; a new one reaches the restarted page.
    const restarted = await reattach(pid);
    await eventually(
      async () => (await restarted.driver.executeScript<string>(EDITOR_CONTENT)).includes(text),
      true,
    );
    await restarted.end();
    for (const lock of ["workspace.lock", "settings.lock"]) {
      expect(lockHolders(join(folder, lock)), lock).toEqual([pid]);
    }

    // A second program on the same data folder is refused while the release runs.
    const second = spawn(channel.program, [], {
      env: { ...process.env, ...channel.env, XDG_DATA_HOME: home },
      stdio: ["ignore", "ignore", "pipe"],
    });
    const secondEnd = programEnd(second);
    const [dialog] = await waitForWindows("Tellora", 1);
    pressKeysInWindow(dialog!, "Return");
    expect(await secondEnd).toEqual({ code: 101, errors: PROFILE_IN_USE });
    expect(lockHolders(join(folder, "workspace.lock"))).toEqual([pid]);

    pressKeysInWindow(window, "ctrl+w");
    await eventually(() => running.exitStatus(), 0, 60_000);
    await running.stop();
    app = null;

    app = await startApp({ binary: channel.program, dataHome: home, env: channel.env });
    await eventually(
      async () => (await app!.driver.executeScript<string>(EDITOR_CONTENT)).includes(text),
      true,
    );
  });

  it("comes back with the document open when the program file changed after start", async () => {
    const running = (app = await startDownloaded(fake, channel, signature070, manualCheckHome()));
    await showInstall(running);
    // Another install put a new file there meanwhile.
    const replacement = join(channel.folder, "replacement");
    copyFileSync(channel.program, replacement);
    renameSync(replacement, channel.program);
    const program = digest(channel.program);
    const inode = statSync(channel.program).ino;

    await (await pointerOf(running.driver)).click("#update-install");
    await expectWayBack(running);
    expect(statSync(channel.program).ino).toBe(inode);
    expect(digest(channel.program)).toBe(program);
    expect(leftovers(channel.folder)).toEqual([]);
    screenshotDisplay(join(ARTIFACTS, "update-install-failed.png"));
    expect(running.exitStatus()).toBeNull();
  });

  it("comes back when the store fails, and installs on a second click", async () => {
    const running = (app = await startDownloaded(fake, channel, signature070, manualCheckHome()));
    const { driver } = running;
    const workspace = join(running.dataFolder, "workspace.json");
    // A change from outside: the store refuses every later write rather than overwrite it.
    const outside = JSON.stringify(JSON.parse(readFileSync(workspace, "utf8")), null, 1);
    writeFileSync(workspace, outside);
    await typeInEditor(driver, "Kaydedilemeyen ");
    await eventually(() => driver.executeScript(SAVE_STATUS), "Kaydedilemedi");
    await showInstall(running);
    const program = digest(channel.program);
    const inode = statSync(channel.program).ino;
    const pid = running.pid();

    const pointer = await pointerOf(driver);
    await pointer.click("#update-install");
    await driver.wait(until.alertIsPresent(), 20_000);
    await (await driver.switchTo().alert()).dismiss();
    await expectWayBack(running);
    expect(statSync(channel.program).ino).toBe(inode);
    expect(digest(channel.program)).toBe(program);
    expect(leftovers(channel.folder)).toEqual([]);

    await showUpdateSection(driver);
    await pointer.click("#update-install");
    await driver.wait(until.alertIsPresent(), 20_000);
    await (await driver.switchTo().alert()).accept();
    await eventually(() => digest(channel.program), digest(channel.payload), RESTART_LIMIT);
    expect(statSync(channel.program).ino).not.toBe(inode);
    expect(leftovers(channel.folder)).toEqual([]);
    await eventually(
      () => existsSync(`/proc/${pid}`) && readlinkSync(`/proc/${pid}/exe`),
      channel.program,
      RESTART_LIMIT,
    );
    restartedWindow(running, pid);
  });
});
