import { readFileSync, readdirSync, statSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { RELEASE_BINARY, startApp, type RunningApp } from "./harness/app";
import { storedRefreshToken } from "./harness/blogger-token";
import { startFakeServices, type FakeServices } from "./harness/fake-services";
import { invokeFromPage, requestMainWindowClose } from "./harness/page";
import { dataHomeWithRecordingBrowser } from "./harness/recording-browser";

const GOOGLE_HOSTS = ["accounts.google.com", "oauth2.googleapis.com", "www.googleapis.com"];
const TEST_SECRET = "tellora-e2e-secret";
const CANCELLED = "Google bağlantısı iptal edildi veya süresi doldu.";
const RECEIVED = "Tellora received the Google authorization. Return to Tellora.";
const STOPPED = "Google authorization stopped. Return to Tellora.";
const INVALID = "Invalid Tellora authorization request.";

function bodyOf(answer: string): string {
  const end = answer.indexOf("\r\n\r\n");
  return end < 0 ? answer : answer.slice(end + 4);
}

/** Whether a connection to the loopback port is refused. */
function refused(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect({ host: "127.0.0.1", port });
    socket.on("connect", () => (socket.destroy(), resolve(false)));
    socket.on("error", () => resolve(true));
  });
}

async function waitFor<T>(probe: () => T | Promise<T>, done: (value: T) => boolean) {
  for (let attempt = 0; attempt < 300; attempt++) {
    const got = await probe();
    if (done(got)) return got;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error("timed out");
}

describe("connecting Blogger to a Google account", () => {
  let fake: FakeServices;
  let app: RunningApp;
  let browser: ReturnType<typeof dataHomeWithRecordingBrowser>;

  beforeAll(async () => {
    fake = await startFakeServices(GOOGLE_HOSTS);
    browser = dataHomeWithRecordingBrowser();
    app = await startApp({ dataHome: browser.dataHome, env: fake.programEnv, recordOutput: true });
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
  });

  /** Starts a connect and answers the consent page it opened. */
  async function connectThrough(steps: string[]) {
    const opened = browser.opened().length;
    const reply = invokeFromPage(app.driver, "blogger_connect", {}, { waitMs: 120_000 });
    const pages = await waitFor(browser.opened, (all) => all.length > opened);
    const browse = await fake.googleBrowse(pages[pages.length - 1]!, steps);
    expect(browse.problems).toEqual([]);
    return { reply: await reply, browse };
  }

  it("connects, stores only the refresh token and stops listening", async () => {
    expect(storedRefreshToken()).toBeNull();
    const { reply, browse } = await connectThrough([
      "silent",
      "favicon",
      "http10",
      "wrongState",
      "code",
    ]);
    expect(reply).toEqual({ ok: true, value: { configured: true, connected: true } });
    expect(browse.answers.map(bodyOf)).toEqual([INVALID, INVALID, INVALID, INVALID, RECEIVED]);
    const { refreshTokens } = await fake.googleTokens();
    expect(refreshTokens).toHaveLength(1);
    expect(storedRefreshToken()).toBe(refreshTokens[0]);
    expect(await refused(browse.port)).toBe(true);
    expect(await invokeFromPage(app.driver, "blogger_status")).toEqual({
      ok: true,
      value: { configured: true, connected: true },
    });
  });

  it("a refusal in the browser ends the attempt and keeps the earlier token", async () => {
    const before = storedRefreshToken();
    const { reply, browse } = await connectThrough(["denied"]);
    expect(reply).toEqual({ ok: false, error: CANCELLED });
    expect(browse.answers.map(bodyOf)).toEqual([STOPPED]);
    expect(storedRefreshToken()).toBe(before);
  });

  it("cancel during the wait ends the attempt and closes the port", async () => {
    const opened = browser.opened().length;
    const reply = invokeFromPage(app.driver, "blogger_connect", {}, { waitMs: 120_000 });
    const pages = await waitFor(browser.opened, (all) => all.length > opened);
    const port = Number(new URL(new URL(pages.at(-1)!).searchParams.get("redirect_uri")!).port);
    expect(await invokeFromPage(app.driver, "blogger_disconnect")).toEqual({
      ok: false,
      error: "Blogger’da başka bir işlem sürüyor.",
    });
    expect(await invokeFromPage(app.driver, "blogger_cancel_connect")).toEqual({
      ok: true,
      value: null,
    });
    expect(await reply).toEqual({ ok: false, error: CANCELLED });
    expect(await refused(port)).toBe(true);
    expect(storedRefreshToken()).not.toBeNull();
  });

  it("disconnect deletes the entry and sends nothing to Google", async () => {
    const sent = (await fake.requests()).length;
    expect(await invokeFromPage(app.driver, "blogger_disconnect")).toEqual({
      ok: true,
      value: null,
    });
    expect(storedRefreshToken()).toBeNull();
    expect((await fake.requests()).length).toBe(sent);
    expect(await invokeFromPage(app.driver, "blogger_status")).toEqual({
      ok: true,
      value: { configured: true, connected: false },
    });
  });

  it("closing the window during the wait cancels it and exits cleanly", async () => {
    const opened = browser.opened().length;
    const reply = invokeFromPage(app.driver, "blogger_connect", {}, { waitMs: 60_000 }).catch(
      () => null,
    );
    await waitFor(browser.opened, (all) => all.length > opened);
    await requestMainWindowClose(app.driver);
    const answered = await reply;
    // The page may be gone before the answer reaches it; when it arrives it is the cancel.
    if (answered !== null) expect(answered).toEqual({ ok: false, error: CANCELLED });
    expect(await waitFor(app.exitStatus, (status) => status !== null)).toBe(0);
  });

  it("leaves no token, code or secret in the data folder or the output", async () => {
    const { refreshTokens, accessTokens } = await fake.googleTokens();
    const secrets = [...refreshTokens, ...accessTokens, TEST_SECRET];
    const output = app.output();
    for (const secret of secrets)
      expect([secret, output.includes(secret)]).toEqual([secret, false]);
    const files = readdirSync(browser.dataHome, { recursive: true, encoding: "utf8" })
      .map((name) => join(browser.dataHome, name))
      .filter((path) => !path.includes("/keyrings/") && statSync(path).isFile());
    for (const path of files) {
      const text = readFileSync(path, "latin1");
      for (const secret of secrets) expect([path, text.includes(secret)]).toEqual([path, false]);
    }
    expect(readFileSync(RELEASE_BINARY).includes(TEST_SECRET)).toBe(false);
  });
});
