/**
 * The Blogger commands that talk to the Blogger API, through the real channel of
 * tellora-automation: the blog list, drafts sent, resent, changed and published, a draft
 * edited on Blogger, opening a published post in the browser, the transfer records file
 * through a create that Blogger holds, refuses or fails, and closes while Blogger holds an
 * answer. Google and Blogger are the fake services, scripted per step; the connection is a
 * refresh token put into the Secret Service as the connect command stores it.
 */
import { createHash } from "node:crypto";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startApp, type RunningApp } from "./harness/app";
import { eventually } from "./harness/ai-ui";
import { clearRefreshToken, storeRefreshToken } from "./harness/blogger-token";
import { startFakeServices, type FakeServices } from "./harness/fake-services";
import { invokeFromPage, requestMainWindowClose } from "./harness/page";
import { dataHomeWithRecordingBrowser } from "./harness/recording-browser";

const GOOGLE = "oauth2.googleapis.com";
const BLOGGER = "www.googleapis.com";
const LIST = "/blogger/v3/users/self/blogs";
const POSTS = "/blogger/v3/blogs/100/posts";
const POST = `${POSTS}/55`;
const PUBLISH = `${POST}/publish`;
const JSON_TYPE: [string, string] = ["Content-Type", "application/json"];
const UNCERTAIN =
  "Blogger taslağının durumunu doğrulayamadım. Yinelenen bir yazı oluşmaması için Blogger’daki taslaklarını kontrol et.";

function resource(status: string, content = "<p>merhaba</p>", labels: string[] = []): string {
  return JSON.stringify({
    id: "55",
    blog: { id: "100" },
    status,
    title: "Başlık",
    content,
    labels,
    url: "http://b.example/2026/12/yazi.html",
  });
}

function post(documentId: string, labels = ["Tellora"], content = "<p>merhaba</p>") {
  return { blogId: "100", documentId, title: "Başlık", content, labels };
}

async function scriptConnection(fake: FakeServices): Promise<void> {
  await fake.script(
    "POST",
    "/token",
    [{ status: 200, headers: [JSON_TYPE], body: '{"access_token":"at-1"}', repeat: true }],
    GOOGLE,
  );
  await fake.script(
    "GET",
    LIST,
    [
      {
        status: 200,
        headers: [JSON_TYPE],
        body: '{"items":[{"id":"100","name":"Blog","url":"http://b.example/"}]}',
        repeat: true,
      },
    ],
    BLOGGER,
  );
}

/** Starts a call whose reply the page keeps, so the session stays free while it is held. */
async function startInvoke(
  driver: RunningApp["driver"],
  command: string,
  args: Record<string, unknown>,
): Promise<number> {
  const id = 2_000_000 + Math.floor(Math.random() * 1_000_000);
  await driver.executeScript(
    `const [id, command, args] = arguments;
     window.__heldReplies = window.__heldReplies || {};
     document.addEventListener("tellora-reply", function onReply(event) {
       const reply = JSON.parse(event.detail);
       if (reply.id !== id) return;
       document.removeEventListener("tellora-reply", onReply);
       window.__heldReplies[id] = reply.ok ? { ok: true, value: reply.value } : { ok: false, error: reply.error };
     });
     document.dispatchEvent(new CustomEvent("tellora-invoke", { detail: JSON.stringify({ id, cmd: command, args }) }));`,
    id,
    command,
    args,
  );
  return id;
}

function heldReply(driver: RunningApp["driver"], id: number): Promise<unknown> {
  return driver.executeScript("return (window.__heldReplies || {})[arguments[0]] || null;", id);
}

function pageShows(driver: RunningApp["driver"], text: string): Promise<boolean> {
  return driver.executeScript("return document.body.textContent.includes(arguments[0]);", text);
}

async function blogger(fake: FakeServices): Promise<string[]> {
  return (await fake.requests())
    .filter((request) => request.path.startsWith("/blogger/"))
    .map((request) => `${request.method} ${request.path}`);
}

describe("Blogger API commands", () => {
  let fake: FakeServices;
  let app: RunningApp;
  let browser: ReturnType<typeof dataHomeWithRecordingBrowser>;
  let records: string;

  beforeAll(async () => {
    storeRefreshToken("refresh-1");
    fake = await startFakeServices([GOOGLE, BLOGGER]);
    browser = dataHomeWithRecordingBrowser();
    app = await startApp({ dataHome: browser.dataHome, env: fake.programEnv, captureErrors: true });
    records = join(app.dataFolder, "blogger-transfers.json");
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
    clearRefreshToken();
  });

  it("lists the account's blogs with a fresh access token", async () => {
    await scriptConnection(fake);
    const reply = await invokeFromPage(app.driver, "blogger_list_blogs");
    expect(reply).toEqual({
      ok: true,
      value: [{ id: "100", name: "Blog", url: "https://b.example/" }],
    });
    const [token, list] = await fake.requests();
    expect(token!.body).toContain("refresh_token=refresh-1");
    // The fake records header names as sent.
    const headers = list!.headers.map(([name, value]) => [name.toLowerCase(), value]);
    expect(headers).toContainEqual(["authorization", "Bearer at-1"]);
  });

  it("keeps the create pending in the records file while Blogger holds it", async () => {
    await fake.reset();
    await scriptConnection(fake);
    await fake.script("POST", POSTS, [{ status: 200, body: resource("DRAFT"), hold: true }]);
    const sending = invokeFromPage(app.driver, "blogger_submit", {
      post: post("doc-1"),
      publish: false,
    });
    await eventually(() => fake.held(), 1);
    const pending = JSON.parse(readFileSync(records, "utf8"));
    expect(Object.values(pending)).toEqual([
      { postId: null, localDigest: expect.stringMatching(/^[0-9a-f]{64}$/), remoteDigest: null },
    ]);
    await fake.release();
    expect(await sending).toEqual({
      ok: true,
      value: { postId: "55", status: "DRAFT", url: "https://b.example/2026/12/yazi.html" },
    });
    const text = readFileSync(records, "utf8");
    expect(text).toMatch(
      /^\{"[0-9a-f]{64}":\{"postId":"55","localDigest":"[0-9a-f]{64}","remoteDigest":"[0-9a-f]{64}"\}\}$/,
    );
  });

  it("resends an unchanged document without a write", async () => {
    await fake.reset();
    await scriptConnection(fake);
    await fake.script("GET", POST, [{ status: 200, body: resource("DRAFT") }]);
    const before = readFileSync(records, "utf8");
    const reply = await invokeFromPage(app.driver, "blogger_submit", {
      post: post("doc-1"),
      publish: false,
    });
    expect(reply).toMatchObject({ ok: true, value: { postId: "55", status: "DRAFT" } });
    expect(await blogger(fake)).toEqual([`GET ${LIST}`, `GET ${POST}`]);
    expect(readFileSync(records, "utf8")).toBe(before);
  });

  it("updates a changed document with one PATCH, merging the labels", async () => {
    await fake.reset();
    await scriptConnection(fake);
    await fake.script("GET", POST, [
      { status: 200, body: resource("DRAFT", "<p>merhaba</p>", ["A", "B"]) },
    ]);
    await fake.script("PATCH", POST, [{ status: 200, body: resource("DRAFT", "<p>yeni</p>") }]);
    const reply = await invokeFromPage(app.driver, "blogger_submit", {
      post: post("doc-1", ["b", "C", "c"], "<p>yeni</p>"),
      publish: false,
    });
    expect(reply).toMatchObject({ ok: true, value: { postId: "55", status: "DRAFT" } });
    const patches = (await fake.requests()).filter((request) => request.method === "PATCH");
    expect(patches).toHaveLength(1);
    expect(JSON.parse(patches[0]!.body)).toEqual({
      content: "<p>yeni</p>",
      labels: ["A", "B", "C"],
      title: "Başlık",
    });
  });

  it("never overwrites a draft edited on Blogger", async () => {
    await fake.reset();
    await scriptConnection(fake);
    await fake.script("GET", POST, [{ status: 200, body: resource("DRAFT", "<p>elle</p>") }]);
    const reply = await invokeFromPage(app.driver, "blogger_submit", {
      post: post("doc-1", ["b", "C", "c"], "<p>yeni</p>"),
      publish: true,
    });
    expect(reply).toEqual({
      ok: false,
      error: "Taslak Blogger’da değişmiş. Değişiklikleri korumak için taslağı Blogger’dan aç.",
    });
    expect(await blogger(fake)).toEqual([`GET ${LIST}`, `GET ${POST}`]);
  });

  it("publishes the draft and opens the post Blogger reports", async () => {
    await fake.reset();
    await scriptConnection(fake);
    await fake.script("GET", POST, [
      { status: 200, body: resource("DRAFT", "<p>yeni</p>") },
      { status: 200, body: resource("LIVE", "<p>yeni</p>") },
    ]);
    await fake.script("POST", PUBLISH, [{ status: 200, body: resource("LIVE", "<p>yeni</p>") }]);
    const reply = await invokeFromPage(app.driver, "blogger_submit", {
      post: post("doc-1", ["b", "C", "c"], "<p>yeni</p>"),
      publish: true,
    });
    expect(reply).toMatchObject({ ok: true, value: { postId: "55", status: "LIVE" } });
    const opened = await invokeFromPage(app.driver, "blogger_open_post", {
      blogId: "100",
      postId: "55",
    });
    expect(opened).toEqual({ ok: true, value: null });
    await eventually(() => browser.opened(), ["https://b.example/2026/12/yazi.html"]);
  });

  it("keeps a create answered 500 pending and stops the next send after the list", async () => {
    await fake.reset();
    await scriptConnection(fake);
    await fake.script("POST", POSTS, [{ status: 500 }]);
    const first = await invokeFromPage(app.driver, "blogger_submit", {
      post: post("doc-2"),
      publish: false,
    });
    expect(first).toEqual({ ok: false, error: UNCERTAIN });
    const second = await invokeFromPage(app.driver, "blogger_submit", {
      post: post("doc-2"),
      publish: false,
    });
    expect(second).toEqual({ ok: false, error: UNCERTAIN });
    expect(await blogger(fake)).toEqual([`GET ${LIST}`, `POST ${POSTS}`, `GET ${LIST}`]);
  });

  it("removes the pending record of a create refused 403", async () => {
    await fake.reset();
    await scriptConnection(fake);
    await fake.script("POST", POSTS, [{ status: 403 }]);
    const before = Object.keys(JSON.parse(readFileSync(records, "utf8")));
    const reply = await invokeFromPage(app.driver, "blogger_submit", {
      post: post("doc-3"),
      publish: false,
    });
    expect(reply).toEqual({
      ok: false,
      error: "Blogger taslağı kabul etmedi. Hesap erişimini ve yazıyı kontrol et.",
    });
    expect(Object.keys(JSON.parse(readFileSync(records, "utf8")))).toEqual(before);
  });

  it("reads a lone surrogate only in the texts it takes: U+FFFD in a name, a create confirmed", async () => {
    await fake.reset();
    // Before the connection's repeated list, so this one answers first.
    await fake.script(
      "GET",
      LIST,
      [
        {
          status: 200,
          body: '{"items":[{"id":"100","name":"Blog \\ud83d","description":"\\udc00","url":"http://b.example/"}]}',
        },
      ],
      BLOGGER,
    );
    await scriptConnection(fake);
    expect(await invokeFromPage(app.driver, "blogger_list_blogs")).toEqual({
      ok: true,
      value: [{ id: "100", name: "Blog \uFFFD", url: "https://b.example/" }],
    });
    const created = resource("DRAFT").replace("{", '{"author":{"displayName":"\\ud800"},');
    await fake.script("POST", POSTS, [{ status: 200, body: created }]);
    await fake.script("GET", POST, [{ status: 200, body: created }]);
    const first = await invokeFromPage(app.driver, "blogger_submit", {
      post: post("doc-4"),
      publish: false,
    });
    expect(first).toMatchObject({ ok: true, value: { postId: "55", status: "DRAFT" } });
    const key = createHash("sha256").update('["100","doc-4"]').digest("hex");
    expect(JSON.parse(readFileSync(records, "utf8"))[key]).toMatchObject({ postId: "55" });
    // Confirmed, not pending: the next send reads the post instead of stopping.
    const again = await invokeFromPage(app.driver, "blogger_submit", {
      post: post("doc-4"),
      publish: false,
    });
    expect(again).toMatchObject({ ok: true, value: { postId: "55", status: "DRAFT" } });
    expect((await blogger(fake)).slice(-2)).toEqual([`GET ${LIST}`, `GET ${POST}`]);
  });

  it("leaves a records file it cannot read as it was and sends nothing after the list", async () => {
    await fake.reset();
    await scriptConnection(fake);
    const kept = readFileSync(records);
    const hostile = "\uFEFF" + kept.toString("utf8");
    writeFileSync(records, hostile);
    const reply = await invokeFromPage(app.driver, "blogger_submit", {
      post: post("doc-1"),
      publish: false,
    });
    expect(reply).toEqual({
      ok: false,
      error: "Blogger gönderim kaydı güvenli biçimde açılamadı.",
    });
    expect(readFileSync(records, "utf8")).toBe(hostile);
    expect(await blogger(fake)).toEqual([`GET ${LIST}`]);
    writeFileSync(records, kept);
  });
});

describe("closing while Blogger holds an answer", () => {
  let fake: FakeServices;

  beforeAll(async () => {
    storeRefreshToken("refresh-1");
    fake = await startFakeServices([GOOGLE, BLOGGER]);
  });

  afterAll(() => {
    fake?.stop();
    clearRefreshToken();
  });

  it("aborts a close during a held submit", async () => {
    const app = await startApp({ env: fake.programEnv, captureErrors: true, recordOutput: true });
    try {
      await fake.reset();
      await scriptConnection(fake);
      await fake.script("POST", POSTS, [{ status: 200, body: resource("DRAFT"), hold: true }]);
      const sending = await startInvoke(app.driver, "blogger_submit", {
        post: post("doc-9"),
        publish: false,
      });
      await eventually(() => fake.held(), 1);
      await requestMainWindowClose(app.driver);
      // The close is refused at its confirmation while the submit holds the file slot.
      await eventually(
        () => pageShows(app.driver, "Kapatma veya güncelleme tamamlanamadı. Belgen açık kaldı."),
        true,
      );
      expect(app.exitStatus()).toBeNull();
      await fake.release();
      await eventually(
        async () => ((await heldReply(app.driver, sending)) as { ok?: boolean })?.ok,
        true,
      );
      expect(await heldReply(app.driver, sending)).toMatchObject({
        ok: true,
        value: { postId: "55" },
      });
      expect(app.exitStatus()).toBeNull();
    } finally {
      await app.stop();
    }
  });

  it("exits 0 during a held list", async () => {
    const app = await startApp({ env: fake.programEnv, captureErrors: true, recordOutput: true });
    try {
      await fake.reset();
      await fake.script(
        "POST",
        "/token",
        [{ status: 200, headers: [JSON_TYPE], body: '{"access_token":"at-1"}', repeat: true }],
        GOOGLE,
      );
      await fake.script("GET", LIST, [{ status: 200, body: '{"items":[]}', hold: true }], BLOGGER);
      await startInvoke(app.driver, "blogger_list_blogs", {});
      await eventually(() => fake.held(), 1);
      await requestMainWindowClose(app.driver);
      await eventually(() => app.exitStatus(), 0);
      expect(existsSync(join(app.dataFolder, "blogger-transfers.json"))).toBe(false);
    } finally {
      await app.stop();
    }
  });
});
