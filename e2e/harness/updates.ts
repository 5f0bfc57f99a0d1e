/**
 * A signed update channel for tellora-automation, made at test time: minisign keys, a copy of
 * the program in the test's folder (the file an update replaces), the payload (the copy plus
 * a marker), signatures, manifests, and the updater block that TELLORA_TEST_UPDATER names;
 * and the steps that bring a started copy to its install button.
 */
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { WebDriver } from "selenium-webdriver";
import { expect } from "vitest";
import { eventually, openSettings } from "./ai-ui";
import { AUTOMATION_BINARY, IDENTIFIER, startApp, type RunningApp } from "./app";
import type { FakeServices } from "./fake-services";

export const UPDATE_HOST = "updates.example";
export const MANIFEST_PATH = "/tellora/manifest.json";
export const INSTALLER_PATH = "/tellora/tellora-0.7.0";
export const ENDPOINT = `https://${UPDATE_HOST}${MANIFEST_PATH}`;
export const INSTALLER_URL = `https://${UPDATE_HOST}${INSTALLER_PATH}`;
export const PREFERENCE_FILE = "vantor-update-preference.json";
export const JSON_REPLY: Array<[string, string]> = [["content-type", "application/json"]];
export const SAVED = "Bu bilgisayara kaydedildi";
export const SAVE_STATUS = "return document.getElementById('save-status-text').textContent";

export const UNCONFIGURED = "Bu paket için imzalı güncelleme kanalı yapılandırılmadı.";
export const READY = "Güncellemeleri denetleyebilirsin.";
export const CHECKING = "Güncelleme denetleniyor…";
export const DOWNLOADING = "İmzalı güncelleme indiriliyor…";
export const DOWNLOADED = "Tellora 0.7.0 indirildi. Kaydet ve yeniden başlat ile kurabilirsin.";
export const NO_NEWER = "Yeni sürüm bulunamadı.";
export const DOWNLOAD_STOPPED =
  "İndirme pencere kapanırken durdu. Güncellemeleri yeniden denetleyebilirsin.";
export const UPDATE_FAILED = "İmzalı Tellora güncellemesi doğrulanamadı.";
export const PREFERENCE_UNREADABLE = "Güncelleme tercihi okunamadı. Otomatik denetim kapalı.";
export const PAGE_CALL_FAILED =
  "Güncelleme işlemi tamamlanamadı. Belgen açık kaldı; yeniden deneyebilirsin.";

export interface UpdateState {
  version: string;
  status: string;
  automatic: boolean;
  message: string;
  canCheck: boolean;
  canInstall: boolean;
}

export interface UpdateChannel {
  folder: string;
  /** The copy of tellora-automation that the test runs. */
  program: string;
  /** The release announced as 0.7.0: the copy plus `marker`. */
  payload: string;
  marker: string;
  /** The minisign public-key file's text, base64 (the updater block's "pubkey"). */
  publicKey: string;
  /** TELLORA_TEST_UPDATER besides the fake services' variables. */
  env: Record<string, string>;
  /** Signs `file` with the channel's key (or the other key); answers the signature's text. */
  sign(file: string, trustedComment: string, key?: "release" | "other"): string;
  /** Writes `bytes` into the channel's folder; answers the path. */
  write(name: string, bytes: string | Buffer): string;
}

export function minisign(...args: string[]): string {
  return execFileSync("minisign", args, { encoding: "utf8", timeout: 60_000 });
}

/** Keys, the program's copy and the payload in a fresh folder, the block pointing at the fake. */
export function makeUpdateChannel(fake: FakeServices): UpdateChannel {
  const folder = mkdtempSync(join(tmpdir(), "tellora-update-"));
  for (const name of ["release", "other"]) {
    minisign("-G", "-W", "-p", join(folder, `${name}.pub`), "-s", join(folder, `${name}.key`));
  }
  const program = join(folder, "tellora-automation");
  // Without its debugging information, as a release ships: the build's own file is over
  // 100 MB, and a check that downloads and verifies that much beside busy loops on two cores
  // outlasted its 55 s.
  execFileSync("strip", ["--strip-debug", "-o", program, AUTOMATION_BINARY], { timeout: 60_000 });
  const marker = `tellora-update-marker-${process.pid}-${Date.now()}`;
  const payload = join(folder, "tellora-0.7.0");
  writeFileSync(payload, Buffer.concat([readFileSync(program), Buffer.from(marker)]));
  const publicKey = readFileSync(join(folder, "release.pub")).toString("base64");
  const block = join(folder, "updater.json");
  writeFileSync(
    block,
    JSON.stringify({ endpoints: [ENDPOINT], pubkey: publicKey, requireSignedVersion: true }),
  );
  return {
    folder,
    program,
    payload,
    marker,
    publicKey,
    env: { ...fake.programEnv, TELLORA_TEST_UPDATER: block },
    sign: (file, trustedComment, key = "release") => {
      const signature = `${file}.${key}.minisig`;
      minisign(
        "-S",
        "-s",
        join(folder, `${key}.key`),
        "-m",
        file,
        "-x",
        signature,
        "-t",
        trustedComment,
      );
      return readFileSync(signature, "utf8");
    },
    write: (name, bytes) => {
      const path = join(folder, name);
      writeFileSync(path, bytes);
      return path;
    },
  };
}

/** A manifest announcing `version` at `url` for Linux x86-64, with a signature file's text. */
export function manifest(version: string, url: string, signature: string): string {
  return JSON.stringify({
    version,
    notes: "Sınama sürümü",
    platforms: {
      "linux-x86_64": { url, signature: Buffer.from(signature).toString("base64") },
    },
  });
}

/** Calls a bridge function of `window.tellora`; answers its value or its error's message. */
export async function bridgeCall<T = UpdateState>(
  driver: WebDriver,
  call: string,
): Promise<T | { error: string }> {
  return driver.executeAsyncScript<T | { error: string }>(
    `const done = arguments[arguments.length - 1];
     window.tellora.${call}.then(done, (error) => done({ error: error.message }));`,
  );
}

/**
 * Runs an asked check and answers the state it ends in. A check downloads and verifies a
 * whole program file (over 100 MB with its debugging information): beside busy loops on two
 * cores that took longer than the driver's 30 s limit of a script.
 */
export async function checkNow(driver: WebDriver): Promise<UpdateState | { error: string }> {
  await driver.manage().setTimeouts({ script: 180_000 });
  return bridgeCall<UpdateState>(driver, "checkForUpdates()");
}

/** What the update section shows, in a fixed order of keys. */
export async function updatePanel(driver: WebDriver) {
  const [message, automatic, automaticDisabled, checkDisabled, installHidden] =
    await driver.executeScript<[string, boolean, boolean, boolean, boolean]>(
      `const $ = (id) => document.getElementById(id);
       return [$("update-status").textContent, $("update-automatic").checked,
               $("update-automatic").disabled, $("update-check").disabled,
               $("update-install").hidden];`,
    );
  return { message, automatic, automaticDisabled, checkDisabled, installHidden };
}

/** Scrolls the update section into the settings dialog's view, for the pointer to reach. */
export async function showUpdateSection(driver: WebDriver): Promise<void> {
  await driver.executeScript(
    `document.getElementById("updates-heading").scrollIntoView({ block: "start" });`,
  );
}

/** A fresh $XDG_DATA_HOME whose preference turns automatic checks off: only asked checks run. */
export function manualCheckHome(): string {
  const home = join(mkdtempSync(join(tmpdir(), "tellora-install-")), "data");
  mkdirSync(join(home, IDENTIFIER), { recursive: true });
  writeFileSync(join(home, IDENTIFIER, PREFERENCE_FILE), '{"automatic":false}');
  return home;
}

/**
 * Starts the channel's copy on `home` with 0.7.0 (the payload signed by `signature`) served
 * once, and checks for updates until the release is downloaded.
 */
export async function startDownloaded(
  fake: FakeServices,
  channel: UpdateChannel,
  signature: string,
  home: string,
  extra: Record<string, string> = {},
): Promise<RunningApp> {
  await fake.script(
    "GET",
    MANIFEST_PATH,
    [{ headers: JSON_REPLY, body: manifest("0.7.0", INSTALLER_URL, signature) }],
    UPDATE_HOST,
  );
  await fake.script("GET", INSTALLER_PATH, [{ bodyFile: channel.payload }], UPDATE_HOST);
  const app = await startApp({
    binary: channel.program,
    dataHome: home,
    env: { ...channel.env, ...extra },
    recordOutput: true,
  });
  try {
    await eventually(() => app.driver.executeScript(SAVE_STATUS), SAVED);
    expect(await checkNow(app.driver)).toMatchObject({
      status: "downloaded",
      message: DOWNLOADED,
      canInstall: true,
    });
  } catch (error) {
    await app.stop();
    throw error;
  }
  return app;
}

/** The settings dialog's update section with its install button, every later state logged. */
export async function showInstall(running: RunningApp): Promise<void> {
  await openSettings(running.driver);
  await showUpdateSection(running.driver);
  await eventually(async () => (await updatePanel(running.driver)).installHidden, false);
  await running.driver.executeScript(
    `window.updateLog = [];
     window.tellora.onUpdateState((state) => window.updateLog.push([state.status, state.message]));`,
  );
}
