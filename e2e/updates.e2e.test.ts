/**
 * Self-update as a user meets it, in a copy of tellora-automation: the update section of the
 * settings dialog, the automatic-check preference, the check and signed download against the
 * fake on an https host, and every hostile answer of the channel. Keys and signatures are
 * made with minisign here; the release offered is the copy plus a marker, announced as 0.7.0.
 */
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import {
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { IDENTIFIER, RELEASE_BINARY, ROOT, startApp, type RunningApp } from "./harness/app";
import { eventually, openSettings } from "./harness/ai-ui";
import { startFakeServices, type FakeReply, type FakeServices } from "./harness/fake-services";
import {
  giveUpClose,
  mainWindowId,
  pressKeysInWindow,
  requestMainWindowClose,
  screenshotDisplay,
  typeNatively,
} from "./harness/page";
import { pause, pointerOf } from "./harness/pointer";
import {
  CHECKING,
  DOWNLOADED,
  DOWNLOADING,
  DOWNLOAD_STOPPED,
  INSTALLER_PATH,
  INSTALLER_URL,
  MANIFEST_PATH,
  NO_NEWER,
  PAGE_CALL_FAILED,
  PREFERENCE_FILE,
  PREFERENCE_UNREADABLE,
  READY,
  SAVE_STATUS,
  UNCONFIGURED,
  UPDATE_FAILED,
  UPDATE_HOST,
  bridgeCall,
  makeUpdateChannel,
  manifest,
  showUpdateSection,
  updatePanel,
  type UpdateChannel,
  type UpdateState,
} from "./harness/updates";

const ARTIFACTS = join(ROOT, "e2e/artifacts");
const JSON_REPLY: Array<[string, string]> = [["content-type", "application/json"]];

let fake: FakeServices;
let channel: UpdateChannel;
let app: RunningApp | null = null;
let signature070: string;

/** A data folder holding `preference` (text, or a thing made by a function) when given. */
function dataHome(preference?: string | ((path: string) => void)): string {
  const home = join(mkdtempSync(join(tmpdir(), "tellora-updates-")), "data");
  const folder = join(home, IDENTIFIER);
  mkdirSync(folder, { recursive: true });
  const path = join(folder, PREFERENCE_FILE);
  if (typeof preference === "string") writeFileSync(path, preference);
  if (typeof preference === "function") preference(path);
  return home;
}

async function start(
  options: { home?: string; env?: Record<string, string>; recordOutput?: boolean } = {},
): Promise<RunningApp> {
  app = await startApp({
    binary: channel.program,
    dataHome: options.home ?? dataHome(),
    env: options.env ?? channel.env,
    recordOutput: options.recordOutput,
  });
  return app;
}

function digest(path: string): string {
  return createHash("sha256").update(readFileSync(path)).digest("hex");
}

function leftovers(folder: string): string[] {
  return readdirSync(folder).filter((name) => name.startsWith(".tmp"));
}

const state = (running: RunningApp) => bridgeCall<UpdateState>(running.driver, "getUpdateState()");
const check = (running: RunningApp) => bridgeCall<UpdateState>(running.driver, "checkForUpdates()");
const paths = async () => (await fake.requests()).map((request) => request.path);

/** 0.7.0 announced (the manifest held too when `holdManifest`), its installer held. */
async function serveHeldRelease(holdManifest: boolean): Promise<void> {
  const body = manifest("0.7.0", INSTALLER_URL, signature070);
  await fake.script(
    "GET",
    MANIFEST_PATH,
    [{ headers: JSON_REPLY, body, hold: holdManifest }],
    UPDATE_HOST,
  );
  await fake.script(
    "GET",
    INSTALLER_PATH,
    [{ bodyFile: channel.payload, hold: true }],
    UPDATE_HOST,
  );
}

/** The settings dialog with its update section in view. */
async function openUpdateSection(running: RunningApp): Promise<void> {
  await openSettings(running.driver);
  await showUpdateSection(running.driver);
}

/** Chooses "Yardım" → "Güncellemeleri denetle…" in the native menu bar with the keyboard. */
async function chooseUpdateMenu(running: RunningApp): Promise<void> {
  const window = mainWindowId();
  // F10 opens the bar's first menu; Left wraps to its last one, "Yardım", with one entry.
  pressKeysInWindow(window, "F10");
  await pause(300);
  pressKeysInWindow(window, "Left");
  await pause(300);
  pressKeysInWindow(window, "Down");
  await pause(300);
  pressKeysInWindow(window, "Return");
  await eventually(
    () => running.driver.executeScript("return document.getElementById('settings-dialog').open"),
    true,
  );
  await showUpdateSection(running.driver);
}

beforeAll(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  fake = await startFakeServices([UPDATE_HOST]);
  channel = makeUpdateChannel(fake);
  signature070 = channel.sign(channel.payload, "version:0.7.0");
});

afterEach(async () => {
  await app?.stop();
  app = null;
  await fake.reset();
});

afterAll(() => fake?.stop());

describe("self-update", () => {
  it("keeps the test updater block out of the program users run", () => {
    expect(readFileSync(RELEASE_BINARY).includes("TELLORA_TEST_UPDATER")).toBe(false);
  });

  it("has no channel without a test block routed to the fake, and asks nothing", async () => {
    // A block for a host the test routing does not send to loopback counts as none.
    const elsewhere = channel.write(
      "elsewhere.json",
      JSON.stringify({
        endpoints: ["https://elsewhere.example/manifest.json"],
        pubkey: channel.publicKey,
        requireSignedVersion: true,
      }),
    );
    for (const env of [fake.programEnv, { ...fake.programEnv, TELLORA_TEST_UPDATER: elsewhere }]) {
      const running = await start({ env });
      await openUpdateSection(running);
      await eventually(() => updatePanel(running.driver), {
        message: UNCONFIGURED,
        automatic: false,
        automaticDisabled: true,
        checkDisabled: true,
        installHidden: true,
      });
      const unconfigured = {
        version: "0.6.9",
        status: "unconfigured",
        automatic: false,
        message: UNCONFIGURED,
        canCheck: false,
        canInstall: false,
      };
      expect(await check(running)).toEqual(unconfigured);
      expect(await bridgeCall(running.driver, "setAutomaticUpdates(true)")).toEqual(unconfigured);
      expect(existsSync(join(running.dataFolder, PREFERENCE_FILE))).toBe(false);
      // Past the background task's first wake-up.
      await pause(12_000);
      expect(await fake.requests()).toEqual([]);
      await running.stop();
      app = null;
    }
  });

  it("checks ten seconds after start and keeps the choice the pointer makes", async () => {
    await fake.script(
      "GET",
      MANIFEST_PATH,
      [{ headers: JSON_REPLY, body: manifest("0.6.9", INSTALLER_URL, signature070), hold: true }],
      UPDATE_HOST,
    );
    const home = dataHome();
    const running = await start({ home });
    const first = (await state(running)) as UpdateState;
    // The background check may already have begun on a slow machine.
    expect([first.status, first.message, first.automatic, first.canCheck]).toEqual(
      first.status === "idle" ? ["idle", READY, true, true] : ["checking", CHECKING, true, false],
    );
    const request = (await fake.waitFor(1))[0]!;
    expect(request.path).toBe(MANIFEST_PATH);
    expect(request.headers).toEqual([
      ["Host", UPDATE_HOST],
      ["accept", "application/json"],
      ["accept-encoding", "identity"],
    ]);
    await fake.release(MANIFEST_PATH);
    await eventually(async () => ((await state(running)) as UpdateState).message, NO_NEWER);

    await openUpdateSection(running);
    expect((await updatePanel(running.driver)).automatic).toBe(true);
    const pointer = await pointerOf(running.driver);
    await pointer.click("#update-automatic");
    const file = join(running.dataFolder, PREFERENCE_FILE);
    await eventually(() => existsSync(file) && readFileSync(file, "utf8"), '{"automatic":false}');
    expect(statSync(file).size).toBe(19);
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(leftovers(running.dataFolder)).toEqual([]);
    await running.stop();
    app = null;

    await fake.reset();
    const again = await start({ home });
    await openUpdateSection(again);
    await eventually(() => updatePanel(again.driver), {
      message: READY,
      automatic: false,
      automaticDisabled: false,
      checkDisabled: false,
      installHidden: true,
    });
    await pause(15_000);
    expect(await fake.requests()).toEqual([]);
    await (await pointerOf(again.driver)).click("#update-automatic");
    await eventually(() => readFileSync(file, "utf8"), '{"automatic":true}');
    expect(statSync(file).size).toBe(18);
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(leftovers(again.dataFolder)).toEqual([]);
  });

  it("downloads the signed release from the menu's check, one run at a time", async () => {
    await serveHeldRelease(true);
    const running = await start({ home: dataHome('{"automatic":false}') });
    // The events' text as the native side sent it, before the bridge reads it.
    await running.driver.executeScript(
      `window.updateEvents = [];
       document.addEventListener("tellora-event", ({ detail }) => {
         if (JSON.parse(detail).event === "tellora:update-state") window.updateEvents.push(detail);
       });`,
    );
    await chooseUpdateMenu(running);
    await eventually(async () => (await updatePanel(running.driver)).message, READY);
    await (await pointerOf(running.driver)).click("#update-check");
    await eventually(async () => (await updatePanel(running.driver)).message, CHECKING);
    await fake.release(MANIFEST_PATH);
    await eventually(async () => (await updatePanel(running.driver)).message, DOWNLOADING);
    await eventually(() => fake.held(), 1);
    // A second check while the first downloads answers at once and asks nothing.
    expect(await check(running)).toMatchObject({
      status: "downloading",
      message: DOWNLOADING,
      canCheck: false,
      canInstall: false,
    });
    expect(await paths()).toEqual([MANIFEST_PATH, INSTALLER_PATH]);
    await fake.release(INSTALLER_PATH);
    await eventually(() => updatePanel(running.driver), {
      message: DOWNLOADED,
      automatic: false,
      automaticDisabled: false,
      checkDisabled: false,
      installHidden: false,
    });
    screenshotDisplay(join(ARTIFACTS, "update-downloaded.png"));
    const events = (await running.driver.executeScript<string[]>("return window.updateEvents")).map(
      (text) => JSON.parse(text).payload as UpdateState,
    );
    expect(events.map((event) => event.status)).toEqual(["checking", "downloading", "downloaded"]);
    for (const event of events) {
      expect(Object.keys(event)).toEqual([
        "version",
        "status",
        "automatic",
        "message",
        "canCheck",
        "canInstall",
      ]);
    }
    expect(await paths()).toEqual([MANIFEST_PATH, INSTALLER_PATH]);
    expect(await state(running)).toMatchObject({ status: "downloaded", canInstall: true });
    // Held: a later check fetches nothing.
    expect(await check(running)).toMatchObject({ status: "downloaded", canInstall: true });
    expect(await paths()).toEqual([MANIFEST_PATH, INSTALLER_PATH]);
  });

  it("closes at once while the check's download runs, its text stored", async () => {
    await serveHeldRelease(false);
    const running = await start({ home: dataHome('{"automatic":false}'), recordOutput: true });
    const pointer = await pointerOf(running.driver);
    await pointer.click("#editor .ql-editor");
    typeNatively("kapanmadan once yazildi");
    // The pointer may overtake keys the page has not taken yet.
    await eventually(
      () =>
        running.driver.executeScript<boolean>(
          `return document.querySelector("#editor .ql-editor").textContent.includes(arguments[0])`,
          "kapanmadan once yazildi",
        ),
      true,
    );
    await pointer.click("#profile-toggle");
    await showUpdateSection(running.driver);
    await eventually(async () => (await updatePanel(running.driver)).message, READY);
    await pointer.click("#update-check");
    await eventually(async () => (await updatePanel(running.driver)).message, DOWNLOADING);
    await eventually(() => fake.held(), 1);
    screenshotDisplay(join(ARTIFACTS, "update-close-while-downloading.png"));
    await requestMainWindowClose(running.driver);
    // A close that waited for the check would be given up by its watchdog after 20 s.
    await eventually(() => running.exitStatus(), 0, 60_000);
    await eventually(async () => (await fake.dropped()) >= 1, true);
    const stored = JSON.parse(readFileSync(join(running.dataFolder, "workspace.json"), "utf8")) as {
      documents: Array<{ delta: { ops: Array<{ insert: string }> } }>;
    };
    expect(stored.documents[0]!.delta.ops.map((op) => op.insert).join("")).toContain(
      "kapanmadan once yazildi",
    );
    expect(await paths()).toEqual([MANIFEST_PATH, INSTALLER_PATH]);
  });

  it("says that a download a given-up close ended has stopped, and checks again", async () => {
    await serveHeldRelease(false);
    const running = await start({ home: dataHome('{"automatic":false}') });
    const { driver } = running;
    // A store that refuses every write makes the close ask, and the answer "no" gives it up.
    writeFileSync(join(running.dataFolder, "workspace.json"), "{}");
    const pointer = await pointerOf(driver);
    await pointer.click("#editor .ql-editor");
    typeNatively("degisiklik");
    await eventually(() => driver.executeScript(SAVE_STATUS), "Kaydedilemedi");
    await pointer.click("#profile-toggle");
    await showUpdateSection(driver);
    await eventually(async () => (await updatePanel(driver)).message, READY);
    await pointer.click("#update-check");
    await eventually(async () => (await updatePanel(driver)).message, DOWNLOADING);
    await eventually(() => fake.held(), 1);
    await giveUpClose(driver);
    await eventually(() => updatePanel(driver), {
      message: DOWNLOAD_STOPPED,
      automatic: false,
      automaticDisabled: false,
      checkDisabled: false,
      installHidden: true,
    });
    expect(await fake.dropped()).toBe(1);
    screenshotDisplay(join(ARTIFACTS, "update-stopped-by-given-up-close.png"));

    await fake.script(
      "GET",
      MANIFEST_PATH,
      [{ headers: JSON_REPLY, body: manifest("0.6.9", INSTALLER_URL, signature070) }],
      UPDATE_HOST,
    );
    await pointer.click("#update-check");
    await eventually(async () => (await updatePanel(driver)).message, NO_NEWER);
    expect(await paths()).toEqual([MANIFEST_PATH, INSTALLER_PATH, MANIFEST_PATH]);
  });

  it("finds no newer release in a manifest at 0.6.9 and fetches no installer", async () => {
    await fake.script(
      "GET",
      MANIFEST_PATH,
      [{ headers: JSON_REPLY, body: manifest("0.6.9", INSTALLER_URL, signature070) }],
      UPDATE_HOST,
    );
    const running = await start({ home: dataHome('{"automatic":false}') });
    await openUpdateSection(running);
    await eventually(async () => (await updatePanel(running.driver)).checkDisabled, false);
    await (await pointerOf(running.driver)).click("#update-check");
    await eventually(async () => (await updatePanel(running.driver)).message, NO_NEWER);
    expect(await state(running)).toMatchObject({ status: "idle", canCheck: true });
    expect(await paths()).toEqual([MANIFEST_PATH]);
  });

  it("refuses every hostile manifest, address and installer, holding and writing nothing", async () => {
    const sign = (file: string, comment: string, key?: "release" | "other") =>
      channel.sign(file, comment, key);
    const payload = readFileSync(channel.payload);
    const changed = Buffer.from(payload);
    const middle = Math.floor(changed.length / 2);
    changed.writeUInt8(changed.readUInt8(middle) ^ 0x01, middle);
    const changedFile = channel.write("changed", changed);
    const aarch64 = Buffer.from(payload);
    aarch64.writeUInt16LE(183, 18);
    const aarch64File = channel.write("aarch64", aarch64);
    const script = channel.write("script", "#!/bin/sh\necho tellora\n");
    const olderSigned = sign(channel.payload, "version:0.6.5");
    const edited = olderSigned.replace("version:0.6.5", "version:0.7.0");
    expect(edited).not.toBe(olderSigned);
    const version65 = `0.7.0-${"a".repeat(59)}`;
    expect(version65.length).toBe(65);

    const ok = (version = "0.7.0", signature = signature070, url = INSTALLER_URL) => ({
      headers: JSON_REPLY,
      body: manifest(version, url, signature),
    });
    const padded = (size: number, chunked = false): FakeReply => {
      const body = manifest("0.6.9", INSTALLER_URL, signature070);
      // Padded by bytes: the notes are not ASCII.
      const padding = " ".repeat(size - Buffer.byteLength(body));
      return { headers: chunked ? [] : JSON_REPLY, chunked, body: body + padding };
    };
    const installer = (file: string): FakeReply => ({ bodyFile: file });
    const depth65 = `{"version":"0.7.0","x":${"[".repeat(64)}${"]".repeat(64)}}`;
    const cases: Array<{
      about: string;
      manifest: FakeReply;
      installer?: FakeReply;
      other?: [string, FakeReply];
      status?: string;
      fetched?: string[];
    }> = [
      {
        about: "a redirect to a valid manifest",
        manifest: { status: 302, headers: [["location", "https://updates.example/other.json"]] },
        other: ["/other.json", ok()],
        fetched: [MANIFEST_PATH],
      },
      { about: "a manifest declaring 256,001 bytes", manifest: padded(256_001) },
      { about: "a manifest chunked past 256,000 bytes", manifest: padded(256_001, true) },
      {
        about: "a manifest of 256,000 bytes",
        manifest: padded(256_000),
        status: "idle",
      },
      {
        about: "a chunked manifest of 256,000 bytes",
        manifest: padded(256_000, true),
        status: "idle",
      },
      { about: "not JSON", manifest: { headers: JSON_REPLY, body: "{version: 0.7.0}" } },
      { about: "a depth of 65", manifest: { headers: JSON_REPLY, body: depth65 } },
      {
        about: "no linux-x86_64 entry",
        manifest: {
          headers: JSON_REPLY,
          body: JSON.stringify({
            version: "0.7.0",
            platforms: { "linux-aarch64": { url: INSTALLER_URL, signature: signature070 } },
          }),
        },
      },
      ...[
        "http://updates.example/tellora/tellora-0.7.0",
        "https://other.example/tellora/tellora-0.7.0",
        "https://updates.example:8443/tellora/tellora-0.7.0",
        "https://me@updates.example/tellora/tellora-0.7.0",
        "https://updates.example/tellora/tellora-0.7.0#x",
      ].map((url) => ({ about: `a download at ${url}`, manifest: ok("0.7.0", signature070, url) })),
      {
        about: "an installer declaring 2^28 + 1 bytes",
        manifest: ok(),
        installer: { headers: [["content-length", String(2 ** 28 + 1)]], body: "ELF" },
      },
      {
        about: "another key",
        manifest: ok("0.7.0", sign(channel.payload, "version:0.7.0", "other")),
        installer: installer(channel.payload),
      },
      { about: "one byte changed", manifest: ok(), installer: installer(changedFile) },
      {
        about: "the comment's version edited",
        manifest: ok("0.7.0", edited),
        installer: installer(channel.payload),
      },
      {
        about: "no version field",
        manifest: ok("0.7.0", sign(channel.payload, "timestamp:1765800000")),
        installer: installer(channel.payload),
      },
      {
        about: "two version fields",
        manifest: ok("0.7.0", sign(channel.payload, "version:0.7.0\tversion:0.7.0")),
        installer: installer(channel.payload),
      },
      {
        // minisign's own comment for a file of that name: its fields are separated by tabs.
        about: "a version within the file name",
        manifest: ok(
          "0.7.0",
          sign(channel.payload, "timestamp:1765800000\tfile:tellora version:0.7.0"),
        ),
        installer: installer(channel.payload),
      },
      {
        about: "signed 0.7.1 for 0.7.0",
        manifest: ok("0.7.0", sign(channel.payload, "version:0.7.1")),
        installer: installer(channel.payload),
      },
      {
        about: "a signed script",
        manifest: ok("0.7.0", sign(script, "version:0.7.0")),
        installer: installer(script),
      },
      {
        about: "a signed aarch64 program",
        manifest: ok("0.7.0", sign(aarch64File, "version:0.7.0")),
        installer: installer(aarch64File),
      },
      {
        about: "a version of 65 bytes",
        manifest: ok(version65, sign(channel.payload, `version:${version65}`)),
        installer: installer(channel.payload),
        fetched: [MANIFEST_PATH],
      },
    ];

    const program = digest(channel.program);
    const running = await start({ home: dataHome('{"automatic":false}') });
    const preference = join(running.dataFolder, PREFERENCE_FILE);
    for (const item of cases) {
      await fake.reset();
      await fake.script("GET", MANIFEST_PATH, [item.manifest], UPDATE_HOST);
      if (item.installer) await fake.script("GET", INSTALLER_PATH, [item.installer], UPDATE_HOST);
      if (item.other) await fake.script("GET", item.other[0], [item.other[1]], UPDATE_HOST);
      const answer = await check(running);
      const expected =
        item.status === "idle"
          ? { status: "idle", message: NO_NEWER }
          : { status: "error", message: UPDATE_FAILED };
      expect(answer, item.about).toMatchObject({ ...expected, canCheck: true, canInstall: false });
      if (item.fetched) expect(await paths(), item.about).toEqual(item.fetched);
      else if (item.installer === undefined) {
        expect(await paths(), item.about).toEqual([MANIFEST_PATH]);
      }
    }
    expect(digest(channel.program)).toBe(program);
    expect(readFileSync(preference, "utf8")).toBe('{"automatic":false}');
    expect(leftovers(running.dataFolder)).toEqual([]);

    // The same session still takes the genuine release afterwards.
    await fake.reset();
    await fake.script("GET", MANIFEST_PATH, [ok()], UPDATE_HOST);
    await fake.script("GET", INSTALLER_PATH, [installer(channel.payload)], UPDATE_HOST);
    expect(await check(running)).toMatchObject({ status: "downloaded", canInstall: true });
  });

  it("refuses a preference it cannot read and never replaces it", async () => {
    const valid = '{"automatic":true}';
    const forms: Array<[string, string | ((path: string) => void)]> = [
      ["a string value", '{"automatic":"true"}'],
      ["an extra member", '{"automatic":true,"x":1}'],
      ["trailing text", `${valid} x`],
      ["2,049 bytes", valid.padEnd(2_049, " ")],
      ["a folder", (path) => mkdirSync(path)],
      ["a link", (path) => symlinkSync(channel.write("preference.json", valid), path)],
      ["a FIFO", (path) => execFileSync("mkfifo", [path])],
    ];
    const snapshot = (path: string) => {
      const entry = lstatSync(path);
      if (entry.isSymbolicLink()) return `link ${readlinkSync(path)}`;
      if (entry.isDirectory()) return `folder ${readdirSync(path).length}`;
      if (entry.isFIFO()) return "fifo";
      return `file ${readFileSync(path).toString("hex")}`;
    };
    for (const [about, preference] of forms) {
      const running = await start({ home: dataHome(preference) });
      const path = join(running.dataFolder, PREFERENCE_FILE);
      const before = snapshot(path);
      await openUpdateSection(running);
      await eventually(() => updatePanel(running.driver), {
        message: PREFERENCE_UNREADABLE,
        automatic: false,
        automaticDisabled: false,
        checkDisabled: false,
        installHidden: true,
      });
      await running.driver.findElement(By.id("update-automatic")).click();
      await eventually(async () => (await updatePanel(running.driver)).message, PAGE_CALL_FAILED);
      expect((await updatePanel(running.driver)).automatic, about).toBe(false);
      expect(snapshot(path), about).toBe(before);
      expect(leftovers(running.dataFolder), about).toEqual([]);
      await running.stop();
      app = null;
    }

    const running = await start({ home: dataHome('{"automatic":false}'.padEnd(2_048, " ")) });
    expect(await state(running)).toMatchObject({
      status: "idle",
      message: READY,
      automatic: false,
    });
  });
});
