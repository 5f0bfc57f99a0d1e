import { existsSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startApp, type RunningApp } from "./harness/app";
import {
  startFakeServices,
  type FakeServices,
  type RecordedRequest,
} from "./harness/fake-services";
import { invokeFromPage } from "./harness/page";
import { signInApproval } from "./harness/ai-ui";
import { dataHomeWithRecordingBrowser } from "./harness/recording-browser";

const HOST = "corvellan.example";
const TOKEN = `tellora_${"N".repeat(43)}`;
const CATEGORIES = "/api/tellora/news/categories";
const CATALOG = "/api/tellora/news/catalog";
const CONNECT = "Gazetto için Profil ve ayarlar’dan Corvellan hesabını bağla.";
const LINK_GONE = "Bu haber bağlantısı artık açık listede yok. Haberleri yeniden yükle.";
const SESSION_CHANGED = "Corvellan oturumu değişti. Haberleri yeniden yükle.";
const INVALID_ANSWER = "Gazetto geçerli bir yanıt vermedi.";
const SCOPE = "ab".repeat(32);

function page(ids: string[]): string {
  const articles = ids.map((id) => ({
    id,
    title: "Başlık",
    summary: "Özet.",
    sourceName: "Kaynak",
    sourceUrl: `https://haber.example.com/h/${id}`,
    publishedAt: "2026-01-05T09:30:00Z",
    category: "gundem",
  }));
  return JSON.stringify({
    articles,
    nextOffset: 12,
    usage: { countedSummaries: ids.length, summariesInCurrentBatch: 37, chargedKredo: 1 },
  });
}

const categories = JSON.stringify({
  accountScope: SCOPE,
  categories: [{ slug: "gundem", name: "Gündem" }],
  tariffEnabled: true,
});

async function answer(app: RunningApp, command: string, args: Record<string, unknown> = {}) {
  const reply = await invokeFromPage(app.driver, command, args);
  if (!reply) throw new Error(`${command}: no answer`);
  return reply;
}

function headerNames(request: RecordedRequest): string[] {
  return request.headers.map(([name]) => name.toLowerCase()).sort();
}

async function waitFor<T>(probe: () => T | Promise<T>, done: (value: T) => boolean) {
  for (let attempt = 0; attempt < 300; attempt++) {
    const got = await probe();
    if (done(got)) return got;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error("timed out");
}

// Sends a command without waiting for its answer; the answer lands in window.__newsReplies.
async function send(app: RunningApp, id: number, cmd: string, args: Record<string, unknown>) {
  await app.driver.executeScript(
    `const [id, cmd, args] = arguments;
     window.__newsReplies = window.__newsReplies || {};
     document.addEventListener("tellora-reply", (event) => {
       const reply = JSON.parse(event.detail);
       if (reply.id === id) window.__newsReplies[id] = reply;
     });
     document.dispatchEvent(new CustomEvent("tellora-invoke", { detail: JSON.stringify({ id, cmd, args }) }));`,
    id,
    cmd,
    args,
  );
}

function sent(app: RunningApp, id: number) {
  return app.driver.executeScript<{ ok: boolean; error?: string } | null>(
    `return (window.__newsReplies || {})[arguments[0]] || null;`,
    id,
  );
}

async function signIn(app: RunningApp, fake: FakeServices) {
  await fake.script("POST", "/api/auth/tellora/login", [
    { status: 200, body: signInApproval(TOKEN, "ayse@example.com") },
  ]);
  const reply = await answer(app, "sign_in_corvellan_with_password", {
    credentials: { email: "ayse@example.com", password: "Parola 1!" },
  });
  expect(reply).toMatchObject({ ok: true, value: { ok: true } });
}

describe("the news commands through the channel", () => {
  let fake: FakeServices;
  let app: RunningApp;
  let browser: ReturnType<typeof dataHomeWithRecordingBrowser>;

  beforeAll(async () => {
    fake = await startFakeServices([HOST]);
    browser = dataHomeWithRecordingBrowser();
    app = await startApp({ dataHome: browser.dataHome, env: fake.programEnv, recordOutput: true });
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
  });

  it("asks a signed-out user to connect the account and sends nothing", async () => {
    expect(await answer(app, "news_categories")).toEqual({ ok: false, error: CONNECT });
    expect(await answer(app, "news_articles", { query: { limit: 12, offset: 0 } })).toEqual({
      ok: false,
      error: CONNECT,
    });
    expect(await fake.requests()).toEqual([]);
  });

  it("opens no id it did not deliver", async () => {
    for (const id of ["undelivered", "a".repeat(121), "a b"]) {
      expect([id, await answer(app, "news_open_source", { id })]).toEqual([
        id,
        { ok: false, error: LINK_GONE },
      ]);
    }
    expect(browser.opened()).toEqual([]);
  });

  it("fetches with the bearer token only, refuses an echoed token and opens what it delivered", async () => {
    await signIn(app, fake);
    await fake.reset();
    await fake.script("GET", CATEGORIES, [{ bearer: TOKEN, body: categories }]);
    expect(await answer(app, "news_categories")).toEqual({
      ok: true,
      value: JSON.parse(categories),
    });
    const [get] = await fake.requests();
    expect(get?.scheme).toBe("https");
    expect(headerNames(get!)).toEqual(["authorization", "host"]);

    await fake.script("POST", CATALOG, [
      { bearer: TOKEN, body: page(["a1"]).replace("Özet.", TOKEN) },
      { bearer: TOKEN, body: page(["a1", "a2"]) },
    ]);
    const query = { topics: ["gundem"], limit: 12, offset: 0 };
    expect(await answer(app, "news_articles", { query })).toEqual({
      ok: false,
      error: INVALID_ANSWER,
    });
    expect(await answer(app, "news_open_source", { id: "a1" })).toEqual({
      ok: false,
      error: LINK_GONE,
    });
    expect(await answer(app, "news_articles", { query })).toEqual({
      ok: true,
      value: JSON.parse(page(["a1", "a2"])),
    });
    const posts = (await fake.requests()).filter((request) => request.path === CATALOG);
    expect(posts[1]?.body).toBe(
      '{"topics":["gundem"],"terms":[],"languages":[],"limit":12,"offset":0}',
    );
    expect(headerNames(posts[1]!)).toEqual([
      "authorization",
      "content-length",
      "content-type",
      "host",
    ]);
    expect(await answer(app, "news_open_source", { id: "a2" })).toEqual({ ok: true, value: null });
    // The desktop runs the browser after the answer: its record comes a moment later.
    await waitFor(browser.opened, (opened) => opened.length > 0);
    expect(browser.opened()).toEqual(["https://haber.example.com/h/a2"]);
  });

  it("answers a session change to a load held across a sign-out", async () => {
    await fake.script("POST", CATALOG, [{ bearer: TOKEN, body: page(["b1"]), hold: true }]);
    await fake.script("POST", "/api/auth/tellora/revoke", [{ status: 200 }]);
    await send(app, 910001, "news_articles", { query: { limit: 12, offset: 0 } });
    await waitFor(
      () => fake.held(),
      (held) => held === 1,
    );
    const signedOut = await answer(app, "sign_out_corvellan");
    expect(signedOut).toMatchObject({ ok: true, value: { ok: true } });
    await fake.release();
    const reply = await waitFor(
      () => sent(app, 910001),
      (got) => got !== null,
    );
    expect(reply).toMatchObject({ ok: false, error: SESSION_CHANGED });
    expect(await answer(app, "news_open_source", { id: "b1" })).toEqual({
      ok: false,
      error: LINK_GONE,
    });
    expect(app.output().includes(TOKEN)).toBe(false);
  });
});

describe("closing while a news reply is held", () => {
  it("ends the program with 0 while the reply is still held", async () => {
    const fake = await startFakeServices([HOST]);
    const app = await startApp({ env: fake.programEnv, recordOutput: true });
    try {
      await signIn(app, fake);
      await fake.script("GET", CATEGORIES, [{ bearer: TOKEN, body: categories, hold: true }]);
      await send(app, 920001, "news_categories", {});
      await waitFor(
        () => fake.held(),
        (held) => held === 1,
      );
      const pid = app.pid();
      process.kill(pid, "SIGTERM");
      // The held reply is never released: the close ends its transfer.
      await waitFor(
        () => existsSync(`/proc/${pid}`),
        (alive) => !alive,
      );
      expect(await fake.held()).toBe(1);
      expect(await waitFor(app.exitStatus, (status) => status !== null)).toBe(0);
    } finally {
      await app.stop();
      fake.stop();
    }
  });
});
