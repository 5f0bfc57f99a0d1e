/**
 * What the self-update files share: one fake update host and signed channel for a file's
 * cases, the program a case starts (a copy the channel updates, stopped after the case), and
 * fresh data folders.
 */
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll } from "vitest";
import { openSettings } from "./ai-ui";
import { IDENTIFIER, startApp, type RunningApp } from "./app";
import { startFakeServices, type FakeServices } from "./fake-services";
import {
  bridgeCall,
  checkNow,
  makeUpdateChannel,
  PREFERENCE_FILE,
  showUpdateSection,
  UPDATE_HOST,
  type UpdateChannel,
  type UpdateState,
} from "./updates";

/** A data folder holding `preference` (text, or a thing made by a function) when given. */
export function updateDataHome(preference?: string | ((path: string) => void)): string {
  const home = join(mkdtempSync(join(tmpdir(), "tellora-updates-")), "data");
  const folder = join(home, IDENTIFIER);
  mkdirSync(folder, { recursive: true });
  const path = join(folder, PREFERENCE_FILE);
  if (typeof preference === "string") writeFileSync(path, preference);
  if (typeof preference === "function") preference(path);
  return home;
}

export function digest(path: string): string {
  return createHash("sha256").update(readFileSync(path)).digest("hex");
}

/** The temporary files left in `folder`. */
export function leftovers(folder: string): string[] {
  return readdirSync(folder).filter((name) => name.startsWith(".tmp"));
}

export const updateState = (running: RunningApp) =>
  bridgeCall<UpdateState>(running.driver, "getUpdateState()");
export const checkForUpdates = (running: RunningApp) => checkNow(running.driver);

/** The settings dialog with its update section in view. */
export async function openUpdateSection(running: RunningApp): Promise<void> {
  await openSettings(running.driver);
  await showUpdateSection(running.driver);
}

/**
 * The fake update host and the channel the cases of the calling file share, made before
 * them; after each case the program it started is stopped and the fake forgets its scripts.
 */
export function updateSession() {
  const session = {
    fake: undefined as unknown as FakeServices,
    channel: undefined as unknown as UpdateChannel,
    /** The channel's payload signed as 0.7.0. */
    signature070: "",
    /** The program of the running case; a case that stopped it sets null. */
    app: null as RunningApp | null,
    async start(
      options: { home?: string; env?: Record<string, string>; recordOutput?: boolean } = {},
    ): Promise<RunningApp> {
      session.app = await startApp({
        binary: session.channel.program,
        dataHome: options.home ?? updateDataHome(),
        env: options.env ?? session.channel.env,
        recordOutput: options.recordOutput,
      });
      return session.app;
    },
    /** The paths asked of the fake, in order. */
    paths: async () => (await session.fake.requests()).map((request) => request.path),
  };
  beforeAll(async () => {
    session.fake = await startFakeServices([UPDATE_HOST]);
    session.channel = makeUpdateChannel(session.fake);
    session.signature070 = session.channel.sign(session.channel.payload, "version:0.7.0");
  });
  afterEach(async () => {
    await session.app?.stop();
    session.app = null;
    await session.fake.reset();
  });
  afterAll(() => session.fake?.stop());
  return session;
}
