/**
 * Self-update as a user meets it, in a copy of tellora-automation: the update section of the
 * settings dialog, the automatic-check preference, the check and signed download against the
 * fake on an https host, and a close or a given-up close while they run. Keys and signatures
 * are made with minisign here; the release offered is the copy plus a marker, announced as
 * 0.7.0.
 */
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { RELEASE_BINARY, ROOT, type RunningApp } from "./harness/app";
import { eventually } from "./harness/ai-ui";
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
  checkForUpdates,
  leftovers,
  openUpdateSection,
  updateDataHome,
  updateSession,
  updateState,
} from "./harness/update-session";
import {
  CHECKING,
  DOWNLOADED,
  DOWNLOADING,
  DOWNLOAD_STOPPED,
  INSTALLER_PATH,
  INSTALLER_URL,
  JSON_REPLY,
  MANIFEST_PATH,
  NO_NEWER,
  PREFERENCE_FILE,
  READY,
  SAVE_STATUS,
  UNCONFIGURED,
  UPDATE_HOST,
  bridgeCall,
  manifest,
  showUpdateSection,
  updatePanel,
  type UpdateState,
} from "./harness/updates";

const ARTIFACTS = join(ROOT, "e2e/artifacts");

const session = updateSession();

/** 0.7.0 announced (the manifest held too when `holdManifest`), its installer held. */
async function serveHeldRelease(holdManifest: boolean): Promise<void> {
  const body = manifest("0.7.0", INSTALLER_URL, session.signature070);
  await session.fake.script(
    "GET",
    MANIFEST_PATH,
    [{ headers: JSON_REPLY, body, hold: holdManifest }],
    UPDATE_HOST,
  );
  await session.fake.script(
    "GET",
    INSTALLER_PATH,
    [{ bodyFile: session.channel.payload, hold: true }],
    UPDATE_HOST,
  );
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

beforeAll(() => mkdirSync(ARTIFACTS, { recursive: true }));

describe("self-update", () => {
  it("keeps the test updater block out of the program users run", () => {
    expect(readFileSync(RELEASE_BINARY).includes("TELLORA_TEST_UPDATER")).toBe(false);
  });

  it("has no channel without a test block routed to the fake, and asks nothing", async () => {
    // A block for a host the test routing does not send to loopback counts as none.
    const elsewhere = session.channel.write(
      "elsewhere.json",
      JSON.stringify({
        endpoints: ["https://elsewhere.example/manifest.json"],
        pubkey: session.channel.publicKey,
        requireSignedVersion: true,
      }),
    );
    for (const env of [
      session.fake.programEnv,
      { ...session.fake.programEnv, TELLORA_TEST_UPDATER: elsewhere },
    ]) {
      const running = await session.start({ env });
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
      expect(await checkForUpdates(running)).toEqual(unconfigured);
      expect(await bridgeCall(running.driver, "setAutomaticUpdates(true)")).toEqual(unconfigured);
      expect(existsSync(join(running.dataFolder, PREFERENCE_FILE))).toBe(false);
      // Past the background task's first wake-up.
      await pause(12_000);
      expect(await session.fake.requests()).toEqual([]);
      await running.stop();
      session.app = null;
    }
  });

  it("checks ten seconds after start and keeps the choice the pointer makes", async () => {
    await session.fake.script(
      "GET",
      MANIFEST_PATH,
      [
        {
          headers: JSON_REPLY,
          body: manifest("0.6.9", INSTALLER_URL, session.signature070),
          hold: true,
        },
      ],
      UPDATE_HOST,
    );
    const home = updateDataHome();
    const running = await session.start({ home });
    const first = (await updateState(running)) as UpdateState;
    // The background check may already have begun on a slow machine.
    expect([first.status, first.message, first.automatic, first.canCheck]).toEqual(
      first.status === "idle" ? ["idle", READY, true, true] : ["checking", CHECKING, true, false],
    );
    const request = (await session.fake.waitFor(1))[0]!;
    expect(request.path).toBe(MANIFEST_PATH);
    expect(request.headers).toEqual([
      ["Host", UPDATE_HOST],
      ["accept", "application/json"],
      ["accept-encoding", "identity"],
    ]);
    await session.fake.release(MANIFEST_PATH);
    await eventually(async () => ((await updateState(running)) as UpdateState).message, NO_NEWER);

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
    session.app = null;

    await session.fake.reset();
    const again = await session.start({ home });
    await openUpdateSection(again);
    await eventually(() => updatePanel(again.driver), {
      message: READY,
      automatic: false,
      automaticDisabled: false,
      checkDisabled: false,
      installHidden: true,
    });
    await pause(15_000);
    expect(await session.fake.requests()).toEqual([]);
    await (await pointerOf(again.driver)).click("#update-automatic");
    await eventually(() => readFileSync(file, "utf8"), '{"automatic":true}');
    expect(statSync(file).size).toBe(18);
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(leftovers(again.dataFolder)).toEqual([]);
  });

  it("downloads the signed release from the menu's check, one run at a time", async () => {
    await serveHeldRelease(true);
    const running = await session.start({ home: updateDataHome('{"automatic":false}') });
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
    await session.fake.release(MANIFEST_PATH);
    await eventually(async () => (await updatePanel(running.driver)).message, DOWNLOADING);
    await eventually(() => session.fake.held(), 1);
    // A second check while the first downloads answers at once and asks nothing.
    expect(await checkForUpdates(running)).toMatchObject({
      status: "downloading",
      message: DOWNLOADING,
      canCheck: false,
      canInstall: false,
    });
    expect(await session.paths()).toEqual([MANIFEST_PATH, INSTALLER_PATH]);
    await session.fake.release(INSTALLER_PATH);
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
    expect(await session.paths()).toEqual([MANIFEST_PATH, INSTALLER_PATH]);
    expect(await updateState(running)).toMatchObject({ status: "downloaded", canInstall: true });
    // Held: a later check fetches nothing.
    expect(await checkForUpdates(running)).toMatchObject({
      status: "downloaded",
      canInstall: true,
    });
    expect(await session.paths()).toEqual([MANIFEST_PATH, INSTALLER_PATH]);
  });

  it("closes at once while the check's download runs, its text stored", async () => {
    await serveHeldRelease(false);
    const running = await session.start({
      home: updateDataHome('{"automatic":false}'),
      recordOutput: true,
    });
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
    await eventually(() => session.fake.held(), 1);
    screenshotDisplay(join(ARTIFACTS, "update-close-while-downloading.png"));
    await requestMainWindowClose(running.driver);
    // A close that waited for the check would be given up by its watchdog after 20 s.
    await eventually(() => running.exitStatus(), 0, 60_000);
    await eventually(async () => (await session.fake.dropped()) >= 1, true);
    const stored = JSON.parse(readFileSync(join(running.dataFolder, "workspace.json"), "utf8")) as {
      documents: Array<{ delta: { ops: Array<{ insert: string }> } }>;
    };
    expect(stored.documents[0]!.delta.ops.map((op) => op.insert).join("")).toContain(
      "kapanmadan once yazildi",
    );
    expect(await session.paths()).toEqual([MANIFEST_PATH, INSTALLER_PATH]);
  });

  it("says that a download a given-up close ended has stopped, and checks again", async () => {
    await serveHeldRelease(false);
    const running = await session.start({ home: updateDataHome('{"automatic":false}') });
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
    await eventually(() => session.fake.held(), 1);
    await giveUpClose(driver);
    await eventually(() => updatePanel(driver), {
      message: DOWNLOAD_STOPPED,
      automatic: false,
      automaticDisabled: false,
      checkDisabled: false,
      installHidden: true,
    });
    expect(await session.fake.dropped()).toBe(1);
    screenshotDisplay(join(ARTIFACTS, "update-stopped-by-given-up-close.png"));

    await session.fake.script(
      "GET",
      MANIFEST_PATH,
      [{ headers: JSON_REPLY, body: manifest("0.6.9", INSTALLER_URL, session.signature070) }],
      UPDATE_HOST,
    );
    await pointer.click("#update-check");
    await eventually(async () => (await updatePanel(driver)).message, NO_NEWER);
    expect(await session.paths()).toEqual([MANIFEST_PATH, INSTALLER_PATH, MANIFEST_PATH]);
  });

  it("finds no newer release in a manifest at 0.6.9 and fetches no installer", async () => {
    await session.fake.script(
      "GET",
      MANIFEST_PATH,
      [{ headers: JSON_REPLY, body: manifest("0.6.9", INSTALLER_URL, session.signature070) }],
      UPDATE_HOST,
    );
    const running = await session.start({ home: updateDataHome('{"automatic":false}') });
    await openUpdateSection(running);
    await eventually(async () => (await updatePanel(running.driver)).checkDisabled, false);
    await (await pointerOf(running.driver)).click("#update-check");
    await eventually(async () => (await updatePanel(running.driver)).message, NO_NEWER);
    expect(await updateState(running)).toMatchObject({ status: "idle", canCheck: true });
    expect(await session.paths()).toEqual([MANIFEST_PATH]);
  });
});
