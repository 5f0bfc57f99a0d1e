/**
 * The Blogger dialog with the native Blogger commands behind it: connecting through the fake
 * Google consent, saving a draft, publishing after the confirmation, opening the post in the
 * recording browser and disconnecting, all through the dialog's controls over WebDriver.
 */
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key, type WebDriver } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { validateDocument } from "../web/src/model/document-codec";
import { renderBloggerDocument } from "../web/src/model/print-document";
import { makeDocument } from "../web/tests/document-fixtures";
import { eventually, textOf } from "./harness/ai-ui";
import { IDENTIFIER, startApp, waitForPageValue, type RunningApp } from "./harness/app";
import { clearRefreshToken, storedRefreshToken, storeRefreshToken } from "./harness/blogger-token";
import { startFakeServices, type FakeServices } from "./harness/fake-services";
import { SCREENSHOTS } from "./harness/help-ui";
import { requestMainWindowClose, screenshotDisplay, typeNatively } from "./harness/page";
import { dataHomeWithRecordingBrowser } from "./harness/recording-browser";

const GOOGLE_HOSTS = ["accounts.google.com", "oauth2.googleapis.com", "www.googleapis.com"];
const BLOGGER = "www.googleapis.com";
const LIST = "/blogger/v3/users/self/blogs";
const POSTS = "/blogger/v3/blogs/100/posts";
const POST = `${POSTS}/55`;
const PUBLISH = `${POST}/publish`;
const JSON_TYPE: [string, string] = ["Content-Type", "application/json"];
const POST_URL = "http://b.example/2026/12/guz.html";

const record = makeDocument("Sonbaharda yapraklar sararır.\n", { title: "Güz notları" });
const projected = renderBloggerDocument(validateDocument(record));
const secondRecord = makeDocument("İlk kar lapa lapa yağdı.\n", {
  id: "doc-2",
  title: "Kış notları",
});

/** A document's post on Blogger. */
interface BlogPost {
  id: string;
  shown: { title: string; html: string };
  url: string;
}

const FIRST: BlogPost = { id: "55", shown: projected, url: POST_URL };
const SECOND: BlogPost = {
  id: "56",
  shown: renderBloggerDocument(validateDocument(secondRecord)),
  url: "http://b.example/2026/12/kis.html",
};

/** Blogger's post resource for a document; `content` as someone may have edited it there. */
function resource(status: string, post = FIRST, content = post.shown.html): string {
  return JSON.stringify({
    id: post.id,
    blog: { id: "100" },
    status,
    title: post.shown.title,
    content,
    labels: ["Tellora"],
    url: post.url,
  });
}

/** A recording browser's data home whose workspace holds both documents, the first active. */
function browserWithDocument(): ReturnType<typeof dataHomeWithRecordingBrowser> {
  const browser = dataHomeWithRecordingBrowser();
  mkdirSync(join(browser.dataHome, IDENTIFIER), { recursive: true });
  const workspace = {
    version: 1,
    activeId: record.id,
    documents: [validateDocument(record), validateDocument(secondRecord)],
  };
  writeFileSync(join(browser.dataHome, IDENTIFIER, "workspace.json"), JSON.stringify(workspace));
  return browser;
}

async function scriptBlogs(fake: FakeServices, items: unknown[]): Promise<void> {
  await fake.script(
    "GET",
    LIST,
    [{ status: 200, headers: [JSON_TYPE], body: JSON.stringify({ items }), repeat: true }],
    BLOGGER,
  );
}

/** One blog, and a create Blogger holds until released. */
async function scriptHeldCreate(fake: FakeServices): Promise<void> {
  await scriptBlogs(fake, [{ id: "100", name: "Güz Defteri", url: "http://b.example/" }]);
  await fake.script(
    "POST",
    POSTS,
    [{ status: 200, headers: [JSON_TYPE], body: resource("DRAFT"), hold: true }],
    BLOGGER,
  );
}

async function bloggerRequests(fake: FakeServices): Promise<string[]> {
  return (await fake.requests())
    .filter((request) => request.path.startsWith("/blogger/"))
    .map((request) => `${request.method} ${request.path}`);
}

const state = (driver: WebDriver, script: string) => driver.executeScript(`return ${script}`);
const status = (driver: WebDriver) => textOf(driver, "blogger-status");
const dialogOpen = `document.querySelector(".blogger-dialog")?.open === true`;

async function click(driver: WebDriver, id: string): Promise<void> {
  await driver.findElement(By.id(id)).click();
}

/** Waits until no operation of the dialog runs: its close button is enabled again. */
async function idle(driver: WebDriver): Promise<void> {
  await waitForPageValue(driver, `return document.getElementById("blogger-close").disabled`, false);
}

async function openDialog(driver: WebDriver): Promise<void> {
  await driver.findElement(By.css('#export-format option[value="blogger"]')).click();
  await waitForPageValue(driver, `return ${dialogOpen}`, true);
  await idle(driver);
}

describe("publishing through the Blogger dialog", () => {
  let fake: FakeServices;
  let app: RunningApp;
  let browser: ReturnType<typeof dataHomeWithRecordingBrowser>;

  /** Clicks connect and plays the user's consent in the browser the program opened. */
  async function connectThroughDialog(): Promise<void> {
    const { driver } = app;
    const opened = browser.opened().length;
    await click(driver, "blogger-connect");
    expect(await status(driver)).toBe("Google hesabını açık tarayıcıda onayla.");
    expect(await textOf(driver, "blogger-connect")).toBe("Bağlanmayı iptal et");
    await eventually(() => browser.opened().length > opened, true);
    const consent = await fake.googleBrowse(browser.opened().at(-1)!, ["code"]);
    expect(consent.problems).toEqual([]);
    await waitForPageValue(
      driver,
      `return document.getElementById("blogger-disconnect").hidden`,
      false,
    );
    await idle(driver);
  }

  beforeAll(async () => {
    clearRefreshToken();
    fake = await startFakeServices(GOOGLE_HOSTS);
    browser = browserWithDocument();
    app = await startApp({ dataHome: browser.dataHome, env: fake.programEnv, captureErrors: true });
    await waitForPageValue(
      app.driver,
      `return document.body.classList.contains("is-loading")`,
      false,
    );
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
    clearRefreshToken();
  });

  it("cancels the connect wait from its own button", async () => {
    const { driver } = app;
    await openDialog(driver);
    const opened = browser.opened().length;
    await click(driver, "blogger-connect");
    expect(await textOf(driver, "blogger-connect")).toBe("Bağlanmayı iptal et");
    await eventually(() => browser.opened().length > opened, true);
    await click(driver, "blogger-connect");
    await idle(driver);
    expect(await status(driver)).toBe("Google bağlantısı iptal edildi veya süresi doldu.");
    expect(await textOf(driver, "blogger-connect")).toBe("Google hesabını bağla");
    expect(storedRefreshToken()).toBeNull();
  });

  it("connects and chooses the only blog it may post to", async () => {
    const { driver } = app;
    await scriptBlogs(fake, [
      { id: "100", name: "Güz Defteri", url: "http://b.example/" },
      { id: "101", name: "\uFEFF", url: "http://c.example/" },
      // 18 bytes as sent, past 2,048 once serialized with its letters percent-encoded.
      { id: "102", name: "Uzun", url: `http://d.example/${"ğ".repeat(400)}` },
    ]);
    await connectThroughDialog();
    expect(storedRefreshToken()).not.toBeNull();
    expect(
      await state(
        driver,
        `[...document.getElementById("blogger-target").options].map((o) => [o.value, o.text])`,
      ),
    ).toEqual([
      ["", "Blog seç"],
      ["100", "Güz Defteri"],
    ]);
    expect(await state(driver, `document.getElementById("blogger-target").value`)).toBe("100");
    expect(await textOf(driver, "blogger-hint")).toBe("b.example · Tellora etiketi");
    expect(await driver.findElement(By.id("blogger-disconnect")).getText()).toBe("Bağlantıyı kes");
    expect(await status(driver)).toBe("");
    screenshotDisplay(join(SCREENSHOTS, "tellora-blogger-connected.png"));
  });

  it("saves a draft once, and an unchanged document again without a write", async () => {
    const { driver } = app;
    await fake.reset();
    await scriptHeldCreate(fake);
    await click(driver, "blogger-save");
    expect(await status(driver)).toBe("Taslak Blogger’a kaydediliyor…");
    await eventually(() => fake.held(), 1);
    await fake.release();
    await idle(driver);
    expect(await status(driver)).toBe("Yazı Blogger’da taslak olarak kaydedildi.");
    const create = (await fake.requests()).find(
      (request) => request.method === "POST" && request.path === POSTS,
    );
    expect(JSON.parse(create!.body)).toMatchObject({
      title: projected.title,
      content: projected.html,
      labels: ["Tellora"],
    });
    const records = readFileSync(join(app.dataFolder, "blogger-transfers.json"), "utf8");
    expect(Object.values(JSON.parse(records))).toEqual([
      {
        postId: "55",
        localDigest: expect.stringMatching(/^[0-9a-f]{64}$/),
        remoteDigest: expect.stringMatching(/^[0-9a-f]{64}$/),
      },
    ]);

    await fake.reset();
    await scriptBlogs(fake, [{ id: "100", name: "Güz Defteri", url: "http://b.example/" }]);
    await fake.script("GET", POST, [{ status: 200, body: resource("DRAFT") }], BLOGGER);
    await click(driver, "blogger-save");
    await idle(driver);
    expect(await status(driver)).toBe("Yazı Blogger’da taslak olarak kaydedildi.");
    expect(await bloggerRequests(fake)).toEqual([`GET ${LIST}`, `GET ${POST}`]);
    expect(readFileSync(join(app.dataFolder, "blogger-transfers.json"), "utf8")).toBe(records);
  });

  it("publishes after the confirmation and opens the post", async () => {
    const { driver } = app;
    await fake.reset();
    await scriptBlogs(fake, [{ id: "100", name: "Güz Defteri", url: "http://b.example/" }]);
    await fake.script(
      "GET",
      POST,
      [
        { status: 200, body: resource("DRAFT") },
        { status: 200, body: resource("LIVE"), repeat: true },
      ],
      BLOGGER,
    );
    await fake.script(
      "POST",
      PUBLISH,
      [{ status: 200, body: resource("LIVE"), hold: true }],
      BLOGGER,
    );
    const focused = () => state(driver, `document.activeElement?.id ?? ""`);
    await click(driver, "blogger-publish");
    expect(await state(driver, `document.getElementById("blogger-confirm").hidden`)).toBe(false);
    expect(await textOf(driver, "blogger-confirm-text")).toBe(
      `“${projected.title}” yazısı b.example adresinde herkese açık olacak.`,
    );
    expect(await focused()).toBe("blogger-no");
    await click(driver, "blogger-no");
    expect(await state(driver, `document.getElementById("blogger-confirm").hidden`)).toBe(true);
    expect(await focused()).toBe("blogger-publish");
    await click(driver, "blogger-publish");
    screenshotDisplay(join(SCREENSHOTS, "tellora-blogger-confirming.png"));
    await click(driver, "blogger-yes");
    expect(await status(driver)).toBe("Blogger yayın durumunu doğruluyor…");
    await eventually(() => fake.held(), 1);
    await fake.release();
    await idle(driver);
    expect(await status(driver)).toBe("Yazı Blogger’da yayında.");
    expect(
      await state(
        driver,
        `["blogger-save", "blogger-publish"].map((id) => document.getElementById(id).disabled)`,
      ),
    ).toEqual([true, true]);
    expect(await driver.findElement(By.id("blogger-open-post")).getText()).toBe("Yazıyı aç ↗");
    await click(driver, "blogger-open-post");
    await eventually(() => browser.opened().at(-1), "https://b.example/2026/12/guz.html");

    // Edited after publishing: the post on Blogger is where later changes go.
    await click(driver, "blogger-close");
    await waitForPageValue(driver, `return ${dialogOpen}`, false);
    const editor = await driver.findElement(By.css("#editor .ql-editor"));
    await editor.click();
    await editor.sendKeys(Key.END, " Rüzgâr eser.");
    await openDialog(driver);
    expect(await state(driver, `document.getElementById("blogger-target").value`)).toBe("100");
    await click(driver, "blogger-save");
    await idle(driver);
    expect(await status(driver)).toBe(
      "Bu belge daha önce yayımlandı. Sonraki değişiklikleri Blogger’daki yazı üzerinde yapabilirsin.",
    );
    expect(await bloggerRequests(fake)).not.toContain(`PATCH ${POST}`);
  });

  it("keeps the second document's draft when publishing fails, and one edited on Blogger", async () => {
    const { driver } = app;
    const second = `${POSTS}/${SECOND.id}`;
    await click(driver, "blogger-close");
    await waitForPageValue(driver, `return ${dialogOpen}`, false);
    await driver.findElement(By.css(".document-item:not(.is-active)")).click();
    await waitForPageValue(
      driver,
      `return document.querySelector(".document-item.is-active strong").textContent`,
      "Kış notları",
    );
    await openDialog(driver);
    expect(await textOf(driver, "blogger-preview-title")).toBe(SECOND.shown.title);

    // Blogger creates the draft, answers the publish with 503 and still shows the draft.
    await fake.reset();
    await scriptBlogs(fake, [{ id: "100", name: "Güz Defteri", url: "http://b.example/" }]);
    await fake.script("POST", POSTS, [{ status: 200, body: resource("DRAFT", SECOND) }], BLOGGER);
    await fake.script("POST", `${second}/publish`, [{ status: 503, body: "" }], BLOGGER);
    await fake.script("GET", second, [{ status: 200, body: resource("DRAFT", SECOND) }], BLOGGER);
    const sendButtons = `["blogger-save", "blogger-publish"].map(
      (id) => document.getElementById(id).disabled)`;
    await click(driver, "blogger-publish");
    await click(driver, "blogger-yes");
    await idle(driver);
    expect(await status(driver)).toBe(
      "Blogger yazıyı taslakta bıraktı. Blogger yanıtı HTTP 503. Yeniden yayınladığında Tellora aynı taslağı kullanacak.",
    );
    expect(await state(driver, sendButtons)).toEqual([false, false]);
    expect(await driver.findElement(By.id("blogger-publish")).getText()).toBe("Yayınla…");
    expect(await bloggerRequests(fake)).toEqual([
      `GET ${LIST}`,
      `POST ${POSTS}`,
      `POST ${second}/publish`,
      `GET ${second}`,
    ]);

    // Meanwhile the draft was edited on Blogger: the next publish leaves it as it is.
    await fake.reset();
    await scriptBlogs(fake, [{ id: "100", name: "Güz Defteri", url: "http://b.example/" }]);
    const edited = `${SECOND.shown.html}<p>Blogger’da eklenen satır.</p>`;
    await fake.script(
      "GET",
      second,
      [{ status: 200, body: resource("DRAFT", SECOND, edited) }],
      BLOGGER,
    );
    await click(driver, "blogger-publish");
    await click(driver, "blogger-yes");
    await idle(driver);
    expect(await status(driver)).toBe(
      "Taslak Blogger’da değişmiş. Değişiklikleri korumak için taslağı Blogger’dan aç.",
    );
    expect(await bloggerRequests(fake)).toEqual([`GET ${LIST}`, `GET ${second}`]);
  });

  it("disconnects, and a second connect with several blogs chooses none", async () => {
    const { driver } = app;
    await click(driver, "blogger-disconnect");
    await idle(driver);
    expect(await status(driver)).toBe("Blogger bağlantısı kaldırıldı.");
    const choice = `(() => { const c = document.getElementById("blogger-target");
      return [c.value, c.options.length, c.disabled]; })()`;
    expect(await state(driver, choice)).toEqual(["", 1, true]);
    expect(storedRefreshToken()).toBeNull();
    expect(await state(driver, `document.getElementById("blogger-connect").hidden`)).toBe(false);

    await fake.reset();
    await scriptBlogs(fake, [
      { id: "100", name: "Güz Defteri", url: "http://b.example/" },
      { id: "200", name: "Kış Defteri", url: "http://k.example/" },
    ]);
    await connectThroughDialog();
    expect(await state(driver, choice)).toEqual(["", 3, false]);
    expect(
      await state(driver, `document.getElementById("blogger-target").selectedOptions[0].text`),
    ).toBe("Blog seç");
    expect(
      await state(
        driver,
        `["blogger-save", "blogger-publish"].map((id) => document.getElementById(id).disabled)`,
      ),
    ).toEqual([true, true]);
  });

  it("keeps the dialog open while the blog list is held", async () => {
    const { driver } = app;
    await click(driver, "blogger-close");
    await waitForPageValue(driver, `return ${dialogOpen}`, false);
    await fake.reset();
    await fake.script(
      "GET",
      LIST,
      [{ status: 200, headers: [JSON_TYPE], body: '{"items":[]}', hold: true }],
      BLOGGER,
    );
    await driver.findElement(By.css('#export-format option[value="blogger"]')).click();
    await eventually(() => fake.held(), 1);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await click(driver, "blogger-close");
    expect(await state(driver, dialogOpen)).toBe(true);
    await fake.release();
    await idle(driver);
    expect(await status(driver)).toBe("Bu hesapta yazı gönderebileceğin blog bulunamadı.");
    await click(driver, "blogger-close");
    await waitForPageValue(driver, `return ${dialogOpen}`, false);
  });
});

describe("closing the window while Blogger works", () => {
  let fake: FakeServices;
  let app: RunningApp | undefined;

  beforeAll(async () => {
    fake = await startFakeServices(GOOGLE_HOSTS);
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
    clearRefreshToken();
  });

  /** Starts the program over both documents with a stored Google connection. */
  async function startConnected(): Promise<RunningApp> {
    storeRefreshToken("refresh-1");
    await fake.script(
      "POST",
      "/token",
      [{ status: 200, headers: [JSON_TYPE], body: '{"access_token":"at-1"}', repeat: true }],
      "oauth2.googleapis.com",
    );
    const browser = browserWithDocument();
    app = await startApp({ dataHome: browser.dataHome, env: fake.programEnv, recordOutput: true });
    await waitForPageValue(
      app.driver,
      `return document.body.classList.contains("is-loading")`,
      false,
    );
    return app;
  }

  it("aborts the close while the submit is held, then exits 0", async () => {
    await scriptHeldCreate(fake);
    const running = await startConnected();
    const { driver } = running;
    await openDialog(driver);
    expect(await state(driver, `document.getElementById("blogger-target").value`)).toBe("100");
    await click(driver, "blogger-save");
    await eventually(() => fake.held(), 1);
    await requestMainWindowClose(driver);
    await eventually(
      () =>
        driver.executeScript(
          "return document.body.textContent.includes(arguments[0])",
          "Kapatma veya güncelleme tamamlanamadı. Belgen açık kaldı.",
        ),
      true,
    );
    expect(running.exitStatus()).toBeNull();
    await fake.release();
    await idle(driver);
    expect(await status(driver)).toBe("Yazı Blogger’da taslak olarak kaydedildi.");
    expect(
      await state(
        driver,
        `["blogger-save", "blogger-publish", "blogger-disconnect", "blogger-target"].map(
          (id) => document.getElementById(id).disabled)`,
      ),
    ).toEqual([false, false, false, false]);
    await requestMainWindowClose(driver);
    await eventually(() => app!.exitStatus(), 0);
  });

  // Blogger holds one exchange of the send: the program must end within its own close bounds
  // anyway, the typed text stored, the record as Blogger's last word left it.
  it.each([
    {
      held: "the create",
      start: async (driver: WebDriver) => {
        await fake.script(
          "POST",
          POSTS,
          [{ status: 200, headers: [JSON_TYPE], body: resource("DRAFT"), hold: true }],
          BLOGGER,
        );
        await click(driver, "blogger-save");
      },
      record: {
        postId: null,
        localDigest: expect.stringMatching(/^[0-9a-f]{64}$/),
        remoteDigest: null,
      },
    },
    {
      held: "the publish after the create was answered",
      start: async (driver: WebDriver) => {
        await fake.script(
          "POST",
          POSTS,
          [{ status: 200, headers: [JSON_TYPE], body: resource("DRAFT") }],
          BLOGGER,
        );
        await fake.script(
          "POST",
          PUBLISH,
          [{ status: 200, body: resource("LIVE"), hold: true }],
          BLOGGER,
        );
        await click(driver, "blogger-publish");
        await click(driver, "blogger-yes");
      },
      record: {
        postId: "55",
        localDigest: expect.stringMatching(/^[0-9a-f]{64}$/),
        remoteDigest: expect.stringMatching(/^[0-9a-f]{64}$/),
      },
    },
  ])("one SIGTERM while Blogger holds $held exits 0", async ({ start, record }) => {
    await app?.stop();
    await fake.reset();
    await scriptBlogs(fake, [{ id: "100", name: "Güz Defteri", url: "http://b.example/" }]);
    const running = await startConnected();
    const { driver } = running;
    // Typed into the title: the HTML sent stays the one the fake's answers carry.
    const title = await driver.findElement(By.id("document-title"));
    await title.click();
    await title.sendKeys(Key.END);
    typeNatively(" kapanmadan once");
    await waitForPageValue(
      driver,
      `return document.getElementById("document-title").value.endsWith(" kapanmadan once")`,
      true,
    );
    await openDialog(driver);
    expect(await state(driver, `document.getElementById("blogger-target").value`)).toBe("100");
    await start(driver);
    await eventually(() => fake.held(), 1);
    process.kill(running.pid(), "SIGTERM");
    // Blogger answers only after the close's own bounds (its 20 s watchdog) have passed.
    const answerAt = Date.now() + 20_000;
    while (Date.now() < answerAt && running.exitStatus() === null) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const exited = running.exitStatus();
    await fake.release();
    expect(exited).toBe(0);
    expect(readFileSync(join(running.dataFolder, "workspace.json"), "utf8")).toContain(
      "kapanmadan once",
    );
    const records = readFileSync(join(running.dataFolder, "blogger-transfers.json"), "utf8");
    expect(Object.values(JSON.parse(records))).toEqual([record]);
  });

  it("closing during the connect wait exits 0", async () => {
    await app?.stop();
    clearRefreshToken();
    await fake.reset();
    const browser = browserWithDocument();
    app = await startApp({ dataHome: browser.dataHome, env: fake.programEnv, recordOutput: true });
    const { driver } = app;
    await waitForPageValue(driver, `return document.body.classList.contains("is-loading")`, false);
    await openDialog(driver);
    await click(driver, "blogger-connect");
    expect(await status(driver)).toBe("Google hesabını açık tarayıcıda onayla.");
    // The consent page opened and the user never answers it.
    await eventually(() => browser.opened().length, 1);
    await requestMainWindowClose(driver);
    await eventually(() => app!.exitStatus(), 0);
    expect(storedRefreshToken()).toBeNull();
  });
});
