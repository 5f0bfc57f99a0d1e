/**
 * AI requests through an Anthropic connection, a gateway connection with its billing
 * records, and the maker account signed in from the settings dialog, against the fake
 * services.
 */
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MAKER_SITE_ORIGIN } from "../web/src/model/ai-types";
import { IDENTIFIER, selectEditorTab, startApp, type RunningApp } from "./harness/app";
import {
  caretAt,
  chatReply,
  choose,
  click,
  editorText,
  eventually,
  feedback,
  fill,
  generate,
  leakedSecrets,
  openAIPanel,
  openSettings,
  randomSecret,
  saveNewConnection,
  scriptWebSignIn,
  secretLookup,
  signInApproval,
  textOf,
  typeDocument,
} from "./harness/ai-ui";
import {
  startFakeServices,
  type FakeServices,
  type RecordedRequest,
} from "./harness/fake-services";
import { dataHomeWithRecordingBrowser } from "./harness/recording-browser";

const HOST = new URL(MAKER_SITE_ORIGIN).host;
const ANTHROPIC_KEY = randomSecret();
const GATEWAY_KEY = randomSecret();
const TOKEN = `tellora_${randomSecret(43)}`;
const DEVICE_CODE = randomSecret(43);
const PASSWORD = randomSecret();
const EMAIL = "ayse@example.com";
const CONNECTOR_NOTE = " Connector’da farklı model yanıtı uygulanmaz.";
const WRONG_LOGIN =
  "Giriş doğrulanamadı. E-posta ve parolanı kontrol et ya da tarayıcıdan hesabı bağla.";
const SESSION_ENDED = "Corvellan oturumu sona erdi. Profil ve ayarlar’dan yeniden giriş yap.";

const header = (request: RecordedRequest, name: string) =>
  request.headers.filter(([key]) => key.toLowerCase() === name).map(([, value]) => value);

const approved = () => signInApproval(TOKEN, EMAIL);

describe("Anthropic, gateway and account connections", () => {
  let fake: FakeServices;
  let app: RunningApp;
  let browser: ReturnType<typeof dataHomeWithRecordingBrowser>;
  let base: string;

  beforeAll(async () => {
    fake = await startFakeServices([HOST]);
    browser = dataHomeWithRecordingBrowser();
    app = await startApp({ dataHome: browser.dataHome, env: fake.programEnv, captureErrors: true });
    base = `http://127.0.0.1:${fake.httpPort}/v1`;
    await typeDocument(app.driver, "Birinci ikinci");
  });

  afterAll(async () => {
    await app?.stop();
    fake?.stop();
  });

  it("lists an Anthropic catalogue page by page and inserts its answer", async () => {
    const { driver } = app;
    await fake.script("GET", "/v1/models", [
      {
        status: 200,
        body: JSON.stringify({
          data: [{ id: "claude-deneme", display_name: "Claude Deneme" }],
          has_more: false,
        }),
        repeat: true,
      },
    ]);
    await fake.script("POST", "/v1/messages", [
      {
        status: 200,
        body: JSON.stringify({
          model: "claude-deneme",
          content: [{ type: "text", text: "claude sözü" }],
          stop_reason: "end_turn",
        }),
      },
    ]);
    await saveNewConnection(driver, {
      provider: "anthropic",
      name: "Claude",
      baseUrl: base,
      key: ANTHROPIC_KEY,
    });
    await openAIPanel(driver);
    await eventually(() => textOf(driver, "ai-catalog-status"), "Katalogda 1 uygun model");
    await choose(driver, "ai-operation", "rewrite");
    await caretAt(driver, 7);
    expect(await generate(driver)).toEqual([
      "AI metni imleç konumuna eklendi. Kullanılan model: Claude Deneme.",
      "false",
    ]);
    expect(await editorText(driver)).toBe("Birinci claude sözü ikinci\n");
    const requests = await fake.requests();
    const list = requests.find((r) => r.path === "/v1/models");
    const chat = requests.find((r) => r.path === "/v1/messages");
    expect(list!.query).toBe("limit=1000");
    for (const request of [list!, chat!]) {
      expect(header(request, "x-api-key")).toEqual([ANTHROPIC_KEY]);
      expect(header(request, "anthropic-version")).toEqual(["2023-06-01"]);
      expect(header(request, "authorization")).toEqual([]);
    }
    expect(JSON.parse(chat!.body)).toMatchObject({ model: "claude-deneme", max_tokens: 4096 });
  });

  it("reports the gateway's charge, and what became of the money when a reply fails", async () => {
    const { driver } = app;
    await fake.reset();
    await scriptGatewayCatalogue(fake);
    const operation: Array<[string, string]> = [
      ["x-corvellan-operation-id", "header:idempotency-key"],
    ];
    await fake.script("POST", "/v1/chat/completions", [
      {
        status: 200,
        headers: [
          ["x-corvellan-billing-status", "settled"],
          ["x-corvellan-charged-attach", "7"],
        ],
        echo: operation,
        body: chatReply("kapı sözü", "gw-model"),
      },
      { status: 500, body: "{}" },
      { status: 504, body: "{}" },
      {
        status: 402,
        headers: [
          ["x-corvellan-billing-status", "insufficient"],
          ["x-corvellan-charged-attach", "0"],
          ["x-corvellan-reserved-attach", "40"],
        ],
        echo: operation,
        body: "{}",
      },
    ]);
    await fake.script("GET", "/api/billing/operations/*", [
      {
        status: 200,
        headers: [
          ["x-corvellan-billing-status", "settled"],
          ["x-corvellan-charged-attach", "7"],
        ],
        echo: [["x-corvellan-operation-id", "path-tail"]],
        body: "{}",
        repeat: true,
      },
    ]);
    await saveNewConnection(driver, {
      provider: "gateway",
      name: "Kapı",
      baseUrl: base,
      key: GATEWAY_KEY,
    });
    await choose(driver, "ai-connection", await connectionIdNamed(app, "Kapı"));
    await eventually(() => textOf(driver, "ai-catalog-status"), "Katalogda 1 uygun model");
    await choose(driver, "ai-mode", "connector");
    const before = "Birinci claude sözü ikinci\n";

    await caretAt(driver, 7);
    expect(await generate(driver)).toEqual([
      "AI metni imleç konumuna eklendi. Kullanılan model: Kapı. Ücret: 7 Kredo.",
      "false",
    ]);
    expect(await editorText(driver)).toBe(before.replace("Birinci", "Birinci kapı sözü"));
    const inserted = await editorText(driver);

    const settled =
      "Gateway işlemi tamamladı; 7 Kredo tahsil edildi. Yanıt Tellora’ya ulaşmadı; aynı işi körlemesine yeniden üretmeyin.";
    const cases: Array<[string, string]> = [
      ["500", `API isteği tamamlanamadı (HTTP 500). ${settled}`],
      ["504", `AI sağlayıcısı zamanında yanıt vermedi (HTTP 504). ${settled}`],
      [
        "402",
        "Kullanılabilir Kredo bakiyesi bu istek için yetersiz. Bu istek için gereken ön ayırma: 40 Kredo. Gateway 0 Kredo tahsil edildiğini doğruladı.",
      ],
    ];
    for (const [name, message] of cases) {
      await caretAt(driver, 7);
      await click(driver, "ai-generate");
      await eventually(async () => (await feedback(driver))[1], "true");
      const chats = (await fake.requests()).filter((r) => r.path === "/v1/chat/completions");
      const key = header(chats.at(-1)!, "idempotency-key")[0];
      const [text] = await feedback(driver);
      expect([name, text]).toEqual([
        name,
        expect.stringMatching(/^Corvellan Gateway \/ .+\. Seçilen model: Kapı \(gw-model\)\. /),
      ]);
      expect([name, text.endsWith(` ${message} İşlem: ${key}.${CONNECTOR_NOTE}`)]).toEqual([
        name,
        true,
      ]);
      expect(await editorText(driver)).toBe(inserted);
    }
    const requests = await fake.requests();
    const chats = requests.filter((r) => r.path === "/v1/chat/completions");
    for (const chat of chats) {
      expect(header(chat, "x-enforce-model")).toEqual(["true"]);
      expect(header(chat, "x-corvellan-timeout-seconds")).toEqual(["75"]);
      expect(header(chat, "authorization")).toEqual([`Bearer ${GATEWAY_KEY}`]);
    }
    // A lookup follows the 500 and the 504, not the 402 that carried its record.
    const lookups = requests.filter((r) => r.path.startsWith("/api/billing/operations/"));
    expect(lookups.map((r) => r.path)).toEqual(
      [chats[1]!, chats[2]!].map(
        (c) => `/api/billing/operations/${header(c, "idempotency-key")[0]}`,
      ),
    );
  });

  it("signs in with a password, uses the account's connection and signs out", async () => {
    const { driver } = app;
    await fake.reset();
    await fake.script("POST", "/api/auth/tellora/login", [
      { status: 401, body: "{}" },
      { status: 200, body: approved() },
      { status: 200, body: approved() },
    ]);
    await fake.script("POST", "/api/auth/tellora/revoke", [{ status: 200, repeat: true }]);
    await openSettings(driver);
    const signIn = async () => {
      await fill(driver, "corvellan-email", EMAIL);
      await fill(driver, "corvellan-password", PASSWORD);
      await driver.executeScript(
        "document.getElementById('corvellan-password-form').requestSubmit()",
      );
    };
    await signIn();
    await eventually(() => textOf(driver, "corvellan-account-feedback"), WRONG_LOGIN);
    expect(
      await driver.executeScript("return document.getElementById('corvellan-password').value"),
    ).toBe("");

    // The account file cannot be written: the session is revoked, nothing stays.
    const accountFile = join(app.dataFolder, "corvellan-account.json");
    mkdirSync(accountFile);
    await signIn();
    await eventually(
      () =>
        driver.executeScript(
          "return document.getElementById('corvellan-account-feedback').dataset.error",
        ),
      "true",
    );
    expect(await textOf(driver, "corvellan-account-feedback")).toBe(
      "Bağlantı ayarları kaydedilemedi. Mevcut kayıtlar korundu.",
    );
    expect(everySecret()).not.toContain(TOKEN);
    const revokes = async () =>
      (await fake.requests()).filter((r) => r.path === "/api/auth/tellora/revoke").length;
    await eventually(revokes, 1);
    rmSync(accountFile, { recursive: true });

    await signIn();
    await eventually(
      () => driver.executeScript("return document.getElementById('settings-dialog').open"),
      false,
    );
    // A sign-in opens the news section, which asks for the account's topics.
    await selectEditorTab(driver);
    const account = JSON.parse(readFileSync(accountFile, "utf8"));
    expect(secretLookup(account.credential_ref)).toBe(TOKEN);
    await openAIPanel(driver);
    const first = await driver.executeScript<[string, string]>(
      "const o = document.querySelector('#ai-connection option'); return [o.value, o.textContent];",
    );
    expect(first).toEqual(["tellora-account", "Corvellan hesabı"]);

    // The account's connection lists and generates at the maker service with the session.
    await scriptGatewayCatalogue(fake);
    await fake.script("POST", "/v1/chat/completions", [
      { status: 200, body: chatReply("hesap sözü", "gw-model") },
      { status: 401, body: "{}" },
    ]);
    await choose(driver, "ai-connection", "tellora-account");
    await eventually(() => textOf(driver, "ai-catalog-status"), "Katalogda 1 uygun model");
    await choose(driver, "ai-mode", "connector");
    const before = await editorText(driver);
    await caretAt(driver, 7);
    await click(driver, "ai-generate");
    await eventually(async () => (await feedback(driver))[0].startsWith("AI metni imleç"), true);
    expect(await editorText(driver)).toBe(before.replace("Birinci", "Birinci hesap sözü"));
    await caretAt(driver, 7);
    await click(driver, "ai-generate");
    await eventually(async () => (await feedback(driver))[1], "true");
    expect((await feedback(driver))[0]).toContain(SESSION_ENDED);
    // The gateway connection, still there, answers on plain http with its own key.
    const makerCalls = (await fake.requests()).filter(
      (r) => r.scheme === "https" && r.path !== "/api/tellora/news/categories",
    );
    expect(new Set(makerCalls.map((r) => r.path))).toEqual(
      new Set([
        "/api/auth/tellora/login",
        "/api/auth/tellora/revoke",
        "/v1/models",
        "/v1/catalog",
        "/v1/chat/completions",
      ]),
    );
    for (const call of makerCalls.filter((r) => r.path.startsWith("/v1/"))) {
      expect([call.path, header(call, "authorization")]).toEqual([call.path, [`Bearer ${TOKEN}`]]);
    }

    await openSettings(driver);
    expect(await textOf(driver, "corvellan-account-status")).toBe(`Bağlı: ${EMAIL}`);
    await click(driver, "corvellan-sign-out");
    await eventually(
      () => textOf(driver, "corvellan-account-feedback"),
      "Bu cihazdaki Corvellan oturumu kapatıldı.",
    );
    await eventually(revokes, 2);
    expect(existsSync(accountFile)).toBe(false);
    expect(secretLookup(account.credential_ref)).toBeNull();
  });

  it("signs in through the browser: the code shows and approval closes the dialog", async () => {
    const { driver } = app;
    await fake.reset();
    await scriptWebSignIn(fake, DEVICE_CODE, approved());
    if (!(await driver.executeScript("return document.getElementById('settings-dialog').open"))) {
      await openSettings(driver);
    }
    await click(driver, "corvellan-sign-in");
    await eventually(
      () => textOf(driver, "corvellan-account-status"),
      "Tarayıcıda BCDF-2345 kodunu girip bağlantıyı onayla.",
    );
    await eventually(() => browser.opened(), [`${MAKER_SITE_ORIGIN}/tellora-connect.html`]);
    await eventually(
      () => driver.executeScript("return document.getElementById('settings-dialog').open"),
      false,
    );
    const polls = (await fake.requests()).filter((r) => r.path === "/api/auth/tellora/token");
    expect(polls.length).toBe(2);
  });

  it("leaves no secret in any file of the data home and nowhere in standard error", async () => {
    await app.stop();
    const secrets = [ANTHROPIC_KEY, GATEWAY_KEY, TOKEN, DEVICE_CODE, PASSWORD];
    // The keyring lives outside the data home (tools/with-test-session).
    expect(leakedSecrets(browser.dataHome, app.errors(), secrets)).toEqual([]);
  });
});

/** The provider list and the gateway's catalogue, one model "Kapı", for every request. */
async function scriptGatewayCatalogue(fake: FakeServices): Promise<void> {
  const model = { id: "gw-model", name: "Kapı" };
  await fake.script("GET", "/v1/models", [
    { status: 200, body: JSON.stringify({ data: [model] }), repeat: true },
  ]);
  await fake.script("GET", "/v1/catalog", [
    { status: 200, body: JSON.stringify({ models: [model] }), repeat: true },
  ]);
}

/** What the Secret Service holds for the program, every entry. */
function everySecret(): string {
  return execFileSync("secret-tool", ["search", "--all", "--unlock", "service", IDENTIFIER], {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "pipe"],
  });
}

async function connectionIdNamed(app: RunningApp, name: string): Promise<string> {
  const settings = JSON.parse(readFileSync(join(app.dataFolder, "settings.json"), "utf8"));
  return settings.connections.find((entry: { name: string }) => entry.name === name).id;
}
