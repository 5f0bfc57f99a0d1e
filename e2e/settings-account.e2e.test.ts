import { appendFileSync, existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MAKER_SITE_ORIGIN } from "../web/src/model/ai-types";
import { RELEASE_BINARY, startApp, type RunningApp } from "./harness/app";
import {
  startFakeServices,
  type FakeReply,
  type FakeServices,
  type RecordedRequest,
} from "./harness/fake-services";
import { invokeFromPage } from "./harness/page";
import { scriptWebSignIn, secretLookup, signInApproval } from "./harness/ai-ui";
import { dataHomeWithRecordingBrowser } from "./harness/recording-browser";

const HOST = "corvellan.example";
const TOKEN = `tellora_${"T".repeat(43)}`;
const DEVICE_CODE = "D".repeat(43);
const UNREADABLE = "Bağlantı ayarları okunamadı. Mevcut dosya korundu; ayarlar değiştirilmedi.";
const SECRETS = ["sk-first-secret-key", "sk-second-secret-key", TOKEN, DEVICE_CODE, "Parola 1!"];

async function value(app: RunningApp, command: string, args: Record<string, unknown> = {}) {
  const reply = await invokeFromPage(app.driver, command, args);
  if (!reply || !reply.ok) throw new Error(`${command} failed: ${JSON.stringify(reply)}`);
  return reply.value as { ok: boolean; value?: any; error?: { message: string } };
}

function expectNoSecrets(output: string): void {
  for (const secret of SECRETS) expect([secret, output.includes(secret)]).toEqual([secret, false]);
}

function filesUnder(folder: string): string[] {
  return readdirSync(folder, { recursive: true, encoding: "utf8" })
    .map((name) => join(folder, name))
    .filter((path) => statSync(path).isFile());
}

async function waitFor<T>(probe: () => T | Promise<T>, done: (value: T) => boolean) {
  for (let attempt = 0; attempt < 200; attempt++) {
    const got = await probe();
    if (done(got)) return got;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error("timed out");
}

describe("settings, connections and the maker account", () => {
  let fake: FakeServices;
  let app: RunningApp;
  let browser: ReturnType<typeof dataHomeWithRecordingBrowser>;
  let folder: string;

  beforeAll(async () => {
    fake = await startFakeServices([HOST]);
    browser = dataHomeWithRecordingBrowser();
    app = await startApp({
      dataHome: browser.dataHome,
      env: fake.programEnv,
      recordOutput: true,
    });
    folder = app.dataFolder;
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
  });

  it("serves the page's maker origin and keeps the test variables out of the release build", () => {
    expect(MAKER_SITE_ORIGIN).toBe(`https://${HOST}`);
    const release = readFileSync(RELEASE_BINARY);
    expect(release.includes("TELLORA_TEST_SERVICES")).toBe(false);
    expect(release.includes("TELLORA_TEST_CA")).toBe(false);
  });

  it("saves a profile and a keyed connection into compact files with a backup", async () => {
    const fresh = await value(app, "get_settings");
    expect(fresh).toEqual({
      ok: true,
      value: { connections: [], profile: { displayName: "" }, version: 1 },
    });
    expect(existsSync(join(folder, "settings.json"))).toBe(false);

    await value(app, "save_profile", { profile: { displayName: " Ayşe " } });
    const first = readFileSync(join(folder, "settings.json"), "utf8");
    expect(first).toBe('{"version":1,"profile":{"displayName":"Ayşe"},"connections":[]}');
    const saved = await value(app, "save_connection", {
      draft: {
        name: "OpenAI",
        provider: "openai",
        baseUrl: "https://api.openai.example/v1/",
        apiKey: SECRETS[0],
      },
    });
    expect(saved.ok).toBe(true);
    const text = readFileSync(join(folder, "settings.json"), "utf8");
    expect(text).toMatch(
      /^\{"version":1,"profile":\{"displayName":"Ayşe"\},"connections":\[\{"id":"[0-9a-f-]{36}","name":"OpenAI","provider":"openai","baseUrl":"https:\/\/api\.openai\.example\/v1","credentialRef":"cred-[0-9a-f]{32}"\}\]\}$/,
    );
    expect(readFileSync(join(folder, "settings.json.previous"), "utf8")).toBe(first);
    const stored = JSON.parse(text).connections[0];
    expect(secretLookup(stored.credentialRef)).toBe(SECRETS[0]);

    // A name edit keeps the entry; a new address without a key is refused.
    const renamed = await value(app, "save_connection", {
      draft: { id: stored.id, name: "Yeni ad", provider: "openai", baseUrl: stored.baseUrl },
    });
    expect(renamed.value.connections[0].name).toBe("Yeni ad");
    const afterRename = JSON.parse(readFileSync(join(folder, "settings.json"), "utf8"));
    expect(afterRename.connections[0].credentialRef).toBe(stored.credentialRef);
    const moved = await value(app, "save_connection", {
      draft: { id: stored.id, name: "Yeni ad", provider: "openai", baseUrl: "https://b.example" },
    });
    expect(moved.error?.message).toBe(
      "Sağlayıcı veya API adresini değiştirirken anahtarı yeniden gir. Kayıtlı anahtar başka bir adrese aktarılmaz.",
    );

    // A replaced key stays while the backup names it and goes with the following commit.
    await value(app, "save_connection", {
      draft: {
        id: stored.id,
        name: "Yeni ad",
        provider: "openai",
        baseUrl: "https://b.example",
        apiKey: SECRETS[1],
      },
    });
    expect(secretLookup(stored.credentialRef)).toBe(SECRETS[0]);
    await value(app, "save_profile", { profile: { displayName: "Ayşe" } });
    expect(secretLookup(stored.credentialRef)).toBeNull();
  });

  it("signs in through the browser, polls no faster than asked and signs out", async () => {
    await scriptWebSignIn(fake, DEVICE_CODE, signInApproval(TOKEN, "ayse@example.com"));
    await fake.script("POST", "/api/auth/tellora/revoke", [{ status: 200 }]);
    const started = await value(app, "start_corvellan_sign_in");
    expect(started.value).toEqual({ code: "BCDF-2345", expiresIn: 300, intervalSeconds: 5 });
    await waitFor(browser.opened, (opened) => opened.length === 1);
    expect(browser.opened()).toEqual([`${MAKER_SITE_ORIGIN}/tellora-connect.html`]);

    expect((await value(app, "poll_corvellan_sign_in")).value).toEqual({ status: "pending" });
    const tokenCalls = async () =>
      (await fake.requests()).filter((r) => r.path === "/api/auth/tellora/token").length;
    expect(await tokenCalls()).toBe(0);
    await new Promise((resolve) => setTimeout(resolve, 5_100));
    expect((await value(app, "poll_corvellan_sign_in")).value).toEqual({ status: "pending" });
    await new Promise((resolve) => setTimeout(resolve, 5_100));
    const connected = (await value(app, "poll_corvellan_sign_in")).value;
    expect(connected.status).toBe("connected");
    expect(connected.settings.connections[0].id).toBe("tellora-account");
    expect(await tokenCalls()).toBe(2);
    const account = readFileSync(join(folder, "corvellan-account.json"), "utf8");
    expect(account).toMatch(
      /^\{"email":"ayse@example\.com","expires_at":\d+,"credential_ref":"tellora-session-[0-9a-f]{32}"\}$/,
    );
    const ref = JSON.parse(account).credential_ref;
    expect(secretLookup(ref)).toBe(TOKEN);

    const signedOut = await value(app, "sign_out_corvellan");
    expect(signedOut.value.account).toBeUndefined();
    const revokes = (await fake.requests()).filter((r) => r.path === "/api/auth/tellora/revoke");
    expect(revokes.length).toBe(1);
    expect(revokes[0]?.headers).toContainEqual(["authorization", `Bearer ${TOKEN}`]);
    expect(revokes[0]?.body).toBe("");
    expect(existsSync(join(folder, "corvellan-account.json"))).toBe(false);
    expect(secretLookup(ref)).toBeNull();

    expect(await value(app, "open_kredo_pricing")).toEqual({ ok: true, value: null });
    await waitFor(browser.opened, (opened) => opened.length === 2);
    expect(browser.opened()[1]).toBe(`${MAKER_SITE_ORIGIN}/pricing.html`);
  });

  it("signs in with a password: one exact login body and the status table", async () => {
    await fake.reset();
    const table: Array<[number, string]> = [
      [400, "Geçerli bir e-posta ve parola gir."],
      [401, "Giriş doğrulanamadı. E-posta ve parolanı kontrol et ya da tarayıcıdan hesabı bağla."],
      [403, "Giriş doğrulanamadı. E-posta ve parolanı kontrol et ya da tarayıcıdan hesabı bağla."],
      [404, "Tellora’da parolayla giriş henüz kullanılamıyor. Web’den bağlanabilirsin."],
      [405, "Tellora’da parolayla giriş henüz kullanılamıyor. Web’den bağlanabilirsin."],
      [410, "Corvellan’a ulaşılamadı. Biraz sonra tekrar dene."],
      [429, "Çok fazla giriş denemesi yapıldı. Biraz bekleyip tekrar dene."],
      [302, "Corvellan’a ulaşılamadı. Biraz sonra tekrar dene."],
      [503, "Corvellan’a ulaşılamadı. Biraz sonra tekrar dene."],
    ];
    await fake.script("POST", "/api/auth/tellora/login", [
      { status: 200, body: '{"status":"pending"}' },
      ...table.map(([status]) => ({ status, body: "x".repeat(5000) })),
      {
        status: 200,
        body: signInApproval(TOKEN, "ayse@example.com"),
      },
    ]);
    const credentials = { email: "  ayse@example.com ", password: SECRETS[4] };
    const pending = await value(app, "sign_in_corvellan_with_password", { credentials });
    expect(pending.error?.message).toBe("Corvellan geçerli bir oturum yanıtı vermedi.");
    for (const [status, message] of table) {
      const answer = await value(app, "sign_in_corvellan_with_password", { credentials });
      expect([status, answer.error?.message]).toEqual([status, message]);
    }
    const connected = await value(app, "sign_in_corvellan_with_password", { credentials });
    expect(connected.value.connections[0].id).toBe("tellora-account");
    const logins = await fake.requests();
    expect(logins.length).toBe(table.length + 2);
    expect(logins[0]?.body).toBe(`{"email":"ayse@example.com","password":"${SECRETS[4]}"}`);

    const third = await value(app, "sign_in_corvellan_with_password", {
      credentials: { ...credentials, remember: true },
    });
    expect(third.error?.message).toBe("Geçerli bir e-posta ve parola gir.");
    const active = await value(app, "sign_in_corvellan_with_password", { credentials });
    expect(active.error?.message).toBe(
      "Yeni bir hesap bağlamadan önce bu cihazdaki oturumu kapat.",
    );
    expect((await fake.requests()).length).toBe(table.length + 2);
  });

  it("refuses every settings command once settings.json was edited outside", async () => {
    const path = join(folder, "settings.json");
    appendFileSync(path, " ");
    const edited = readFileSync(path);
    const calls: Array<[string, Record<string, unknown>]> = [
      ["get_settings", {}],
      ["save_profile", { profile: { displayName: "B" } }],
      [
        "save_connection",
        { draft: { name: "n", provider: "xai", baseUrl: "https://x.example", apiKey: "k" } },
      ],
      ["remove_connection", { id: "abc" }],
    ];
    for (const [command, args] of calls) {
      expect((await value(app, command, args)).error?.message).toBe(UNREADABLE);
    }
    expect(readFileSync(path).equals(edited)).toBe(true);
  });

  it("leaves no secret in any file of the data folders nor in the program's output", async () => {
    // Ended first, as a user's session ends it, so that the output is complete.
    process.kill(app.pid(), "SIGTERM");
    expect(await waitFor(app.exitStatus, (status) => status !== null)).toBe(0);
    expectNoSecrets(app.output());
    for (const path of filesUnder(browser.dataHome)) {
      if (path.includes("/keyrings/")) continue;
      const bytes = readFileSync(path);
      for (const secret of SECRETS) {
        expect([path, bytes.includes(secret)]).toEqual([path, false]);
      }
    }
  });
});

describe("closing while a login is held", () => {
  it("waits for the login, stores nothing, revokes once and ends", async () => {
    const fake = await startFakeServices([HOST]);
    const app = await startApp({ env: fake.programEnv, recordOutput: true });
    try {
      await fake.script("POST", "/api/auth/tellora/login", [
        {
          status: 200,
          hold: true,
          body: signInApproval(TOKEN, "a@b.example"),
        },
      ]);
      await fake.script("POST", "/api/auth/tellora/revoke", [{ status: 200 }]);
      // Sent without waiting for the answer, so that the close can come meanwhile.
      await app.driver.executeScript(
        `document.dispatchEvent(new CustomEvent("tellora-invoke", { detail: JSON.stringify({
           id: 424242, cmd: "sign_in_corvellan_with_password",
           args: { credentials: { email: "a@b.example", password: "p" } } }) }));`,
      );
      await waitFor(
        () => fake.held(),
        (held) => held === 1,
      );
      const pid = app.pid();
      process.kill(pid, "SIGTERM");
      await new Promise((resolve) => setTimeout(resolve, 1_000));
      expect(existsSync(`/proc/${pid}`)).toBe(true);
      await fake.release();
      await waitFor(
        () => existsSync(`/proc/${pid}`),
        (alive) => !alive,
      );
      const requests = await fake.requests();
      expect(requests.map((r) => r.path)).toEqual([
        "/api/auth/tellora/login",
        "/api/auth/tellora/revoke",
      ]);
      expect(existsSync(join(app.dataFolder, "corvellan-account.json"))).toBe(false);
      expect(await waitFor(app.exitStatus, (status) => status !== null)).toBe(0);
      expectNoSecrets(app.output());
    } finally {
      await app.stop();
      fake.stop();
    }
  });
});

describe("closing while a browser sign-in polls for its token", () => {
  /** Starts a browser sign-in whose first poll that asks the service gets `token`, sends that
   * poll without waiting for its answer and runs `close` once the fake has recorded it; a
   * revoke gets `revoke`. The program must end with 0 and keep no account; answers the
   * requests the fake recorded. */
  async function closeDuringPoll(
    token: FakeReply,
    close: (fake: FakeServices, app: RunningApp) => Promise<void>,
    revoke: FakeReply = { status: 200 },
  ): Promise<RecordedRequest[]> {
    const fake = await startFakeServices([HOST]);
    const browser = dataHomeWithRecordingBrowser();
    const app = await startApp({
      dataHome: browser.dataHome,
      env: fake.programEnv,
      recordOutput: true,
    });
    try {
      const start = {
        device_code: DEVICE_CODE,
        user_code: "BCDF-2345",
        expires_in: 300,
        interval: 5,
      };
      await fake.script("POST", "/api/auth/tellora/start", [
        { status: 200, body: JSON.stringify(start) },
      ]);
      await fake.script("POST", "/api/auth/tellora/token", [token]);
      await fake.script("POST", "/api/auth/tellora/revoke", [revoke]);
      expect((await value(app, "start_corvellan_sign_in")).value.code).toBe("BCDF-2345");
      await new Promise((resolve) => setTimeout(resolve, 5_100));
      await app.driver.executeScript(
        `document.dispatchEvent(new CustomEvent("tellora-invoke", { detail: JSON.stringify({
           id: 434343, cmd: "poll_corvellan_sign_in", args: {} }) }));`,
      );
      await fake.waitFor(2);
      await close(fake, app);
      expect(await waitFor(app.exitStatus, (status) => status !== null)).toBe(0);
      expect(existsSync(join(app.dataFolder, "corvellan-account.json"))).toBe(false);
      expectNoSecrets(app.output());
      return await fake.requests();
    } finally {
      await app.stop();
      fake.stop();
    }
  }

  it("ends a request still waiting for its answer and keeps no approval", async () => {
    const approval = signInApproval(TOKEN, "a@b.example");
    const token = { status: 200, hold: true, body: approval };
    const requests = await closeDuringPoll(token, async (fake, app) => {
      await waitFor(
        () => fake.held(),
        (held) => held === 1,
      );
      process.kill(app.pid(), "SIGTERM");
      // The close ends the request that waits for the approval.
      await waitFor(
        () => fake.dropped(),
        (dropped) => dropped === 1,
      );
      await fake.release();
    });
    const paths = requests.map((r) => r.path);
    expect(paths).toEqual(["/api/auth/tellora/start", "/api/auth/tellora/token"]);
  });

  it("reads an approval already arriving to its end and revokes its token once", async () => {
    // The status line and the first 100 bytes (the whole token) at once, the rest 4 s later.
    const approval = signInApproval(TOKEN, "a@b.example");
    expect(approval.indexOf(TOKEN) + TOKEN.length).toBeLessThanOrEqual(100);
    const paced = { status: 200, body: approval, pace: { bytes: 100, everyMs: 4_000 } };
    const requests = await closeDuringPoll(paced, async (_fake, app) => {
      await new Promise((resolve) => setTimeout(resolve, 1_000));
      process.kill(app.pid(), "SIGTERM");
    });
    expect(requests.map((r) => r.path)).toEqual([
      "/api/auth/tellora/start",
      "/api/auth/tellora/token",
      "/api/auth/tellora/revoke",
    ]);
    expect(requests[2]?.headers).toContainEqual(["authorization", `Bearer ${TOKEN}`]);
  });

  it("ends when the revoke of an arriving approval outlasts the close's wait", async () => {
    // The approval's end 6.5 s after its start; the revoke is answered only 12 s after it
    // arrives. The close has to end the revoke to end within its own wait.
    const approval = signInApproval(TOKEN, "a@b.example");
    const paced = { status: 200, body: approval, pace: { bytes: 100, everyMs: 6_500 } };
    let exitedWhileRevokeHeld = false;
    const requests = await closeDuringPoll(
      paced,
      async (fake, app) => {
        await new Promise((resolve) => setTimeout(resolve, 1_000));
        process.kill(app.pid(), "SIGTERM");
        await waitFor(
          () => fake.held(),
          (held) => held === 1,
        );
        const answerAt = Date.now() + 12_000;
        while (Date.now() < answerAt && app.exitStatus() === null) {
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        exitedWhileRevokeHeld = app.exitStatus() !== null;
        await fake.release();
      },
      { status: 200, hold: true },
    );
    expect(exitedWhileRevokeHeld).toBe(true);
    expect(requests.map((r) => r.path)).toEqual([
      "/api/auth/tellora/start",
      "/api/auth/tellora/token",
      "/api/auth/tellora/revoke",
    ]);
    expect(requests[2]?.headers).toContainEqual(["authorization", `Bearer ${TOKEN}`]);
  });
});
